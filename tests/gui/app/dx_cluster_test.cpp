// DX-cluster spots: the line parser on real node lines and garbage, the spot list's
// age and filters, and the client against a real TCP node on loopback (login,
// spots, a line too long, the node dropped and back, a silent node), on a manual clock.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "gui/app/cluster_client.hpp"
#include "gui/app/dx_cluster.hpp"
#include "platform/tcp.hpp"

namespace veltrana::app {
namespace {

using namespace std::chrono_literals;

// Each spot case checks five things. The frequency is the kHz text times 1000, so 14074.0 gives
// 14'074'000. The call is upper-cased, so vp2mdx becomes VP2MDX. The comment loses its padding.
// The time is minutes since midnight, so 1234Z gives 754, or -1 when there is no time. The mode is
// the one the parser assigns. A trailing locator such as FN32, or a trailing \r, still parses.
TEST(SpotLine, RealNodeLinesAndGarbage) {
    struct Case {
        const char* line;
        bool spot;
        std::uint64_t hz;
        const char* dx;
        const char* comment;
        int minutes;
        SpotMode mode;
    };
    const std::vector<Case> cases{
        {"DX de F4ABC:     14074.0  DL1XYZ       FT8 -12 dB                     1234Z", true, 14'074'000, "DL1XYZ",
         "FT8 -12 dB", 12 * 60 + 34, SpotMode::Digital},
        {"DX de EA5WU-#:    7012.5  R8TT         CW 22 dB 28 WPM CQ             0802Z", true, 7'012'500, "R8TT",
         "CW 22 dB 28 WPM CQ", 8 * 60 + 2, SpotMode::Cw},
        {"DX de K1TTT:     28495.0  vp2mdx       tnx qso usb                    2359Z FN32", true, 28'495'000, "VP2MDX",
         "tnx qso usb", 23 * 60 + 59, SpotMode::Ssb},
        {"DX de G4XYZ:    144300.00 PA3ABC       tropo                          1510Z\r", true, 144'300'000, "PA3ABC",
         "tropo", 15 * 60 + 10, SpotMode::Other},
        {"DX de W1AW: 3573.0 JA1ZZZ", true, 3'573'000, "JA1ZZZ", "", -1, SpotMode::Other},
        // Not spots.
        {"", false},
        {"WWV de VE7CC <18>:   SFI=150, A=5, K=1, No Storms -> No Storms", false},
        {"DX de : 14074.0 DL1XYZ FT8 1234Z", false},
        {"DX de F4ABC 14074.0 DL1XYZ FT8 1234Z", false},  // no colon
        {"DX de F4ABC:  14O74.0  DL1XYZ  FT8 1234Z", false},
        {"DX de F4ABC:  14074.0", false},
        {"DX de F4ABC:  14074.0  ?!?!  x 1234Z", false},
        {"DX de F4ABC:  99999999999999999999.0  DL1XYZ  x 1234Z", false},
        {"\xff\xfb\x01\xde\xad", false},
    };
    for (const auto& c : cases) {
        const auto spot = parse_spot_line(c.line);
        // ASSERT ends the test at the first wrong verdict; non-spot cases leave their other fields
        // zeroed, so the continue skips checking them.
        ASSERT_EQ(spot.has_value(), c.spot) << c.line;
        if (!spot) continue;
        EXPECT_EQ(spot->frequency_hz, c.hz) << c.line;
        EXPECT_EQ(spot->dx_call, c.dx);
        EXPECT_EQ(spot->comment, c.comment);
        EXPECT_EQ(spot->utc_minutes, c.minutes);
        EXPECT_EQ(spot->mode, c.mode);
    }
    // An otherwise well-formed line with a 600-character comment is rejected, so a line's length
    // alone can refuse a spot.
    EXPECT_FALSE(parse_spot_line("DX de F4ABC:  14074.0  DL1XYZ  " + std::string(600, 'x') + " 1234Z"));
}

TEST(SpotList, KeptForTheirAgeReplacedByCallFilteredByBandAndMode) {
    const SteadyTime t0 = SteadyTime{} + 100h;
    // The helper dereferences the optional unchecked, so every line given to it must parse; it
    // then stamps the spot with a time offset from t0.
    const auto spot = [&](const char* line, Duration at) {
        auto s = *parse_spot_line(line);
        s.received = t0 + at;
        return s;
    };
    SpotList list;
    list.add(spot("DX de A1AA: 14074.0 DL1XYZ FT8 1200Z", 0s));
    list.add(spot("DX de A1AA: 14025.0 JA1AAA CW 1201Z", 60s));
    list.add(spot("DX de A1AA: 7074.0 K1ABC FT8 1202Z", 120s));
    // The second DL1XYZ spot does not add a fourth entry: it replaces the first one and ends up
    // last in all(), which is why the back is now spotter B2BB.
    list.add(spot("DX de B2BB: 14074.5 DL1XYZ FT8 1203Z", 180s));  // the same station again
    ASSERT_EQ(list.all().size(), 3u);
    EXPECT_EQ(list.all().back().spotter, "B2BB");

    // The first filter field limits spots to the band holding the tuned frequency, and the second
    // to one mode. At 14.1 MHz the band filter keeps DL1XYZ (14074.5) and JA1AAA (14025.0) and
    // drops K1ABC (7074.0). It lists them newest first, so DL1XYZ at 180 s leads.
    EXPECT_EQ(list.shown({}, 14'100'000).size(), 3u);
    const auto band = list.shown({true, std::nullopt}, 14'100'000);
    ASSERT_EQ(band.size(), 2u);
    EXPECT_EQ(band[0]->dx_call, "DL1XYZ");  // newest first
    // The mode filter alone ignores the band, and only JA1AAA is CW.
    const auto cw = list.shown({false, SpotMode::Cw}, 14'100'000);
    ASSERT_EQ(cw.size(), 1u);
    EXPECT_EQ(cw[0]->dx_call, "JA1AAA");
    // Only DL1XYZ at 14.0745 MHz lies within 2 kHz of 14.075 MHz (500 Hz away); JA1AAA is 50 kHz
    // away.
    EXPECT_EQ(list.near(14'075'000, 2'000).size(), 1u);
    // A tuned frequency in no band makes the band filter show nothing, rather than fall back to
    // every spot.
    EXPECT_TRUE(list.shown({true, std::nullopt}, 9'500'000).empty());  // outside any band

    // Older than 10 minutes at 11 minutes: the first two go.
    EXPECT_TRUE(list.expire(t0 + 11min + 30s, 10min));
    EXPECT_EQ(list.all().size(), 2u);
    // expire reports whether it removed anything: at 11:30 the remaining spots are 9:30 and 8:30
    // old, so a second call drops none and returns false.
    EXPECT_FALSE(list.expire(t0 + 11min + 30s, 10min));
    // A spot at its receive time is fully opaque; 20 minutes old against a 10-minute limit it
    // gives 0.3.
    EXPECT_FLOAT_EQ(spot_opacity(list.all().back(), t0 + 180s, 10min), 1.0f);
    EXPECT_FLOAT_EQ(spot_opacity(list.all().back(), t0 + 180s + 20min, 10min), 0.3f);
}

// A cluster node on loopback: it accepts, prompts for the login and sends what it is given.
class TestNode {
public:
    // Port 0 lets the system pick a free loopback port; port() reports it so the client config can
    // point at it.
    TestNode() : listening_(platform::listen_on_loopback(0)) {}
    std::uint16_t port() const { return listening_.listener->port(); }
    // accept polls the listener every 5 ms, as a null result means no connection waits yet. A new
    // peer replaces the old one and clears text_, so received() only sees what this connection
    // wrote.
    bool accept(Duration limit = 5s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if ((peer_ = listening_.listener->accept())) {
                text_.clear();
                return true;
            }
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }
    void send(const std::string& text) {
        // send_all's result is expected to be empty on success. A peer must be set by a successful
        // accept() first, as the pointer is dereferenced unchecked.
        ASSERT_FALSE(peer_->send_all(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), 1s));
    }
    // What the client wrote, waiting until it holds `wanted`.
    bool received(const std::string& wanted, Duration limit = 5s) {
        // Bytes accumulate in text_ across calls, so a wanted text may span several reads; text_
        // is never trimmed, so a later call can match bytes an earlier call already saw.
        const auto end = std::chrono::steady_clock::now() + limit;
        std::array<std::uint8_t, 256> buffer{};
        while (std::chrono::steady_clock::now() < end) {
            const auto got = peer_->receive(buffer);
            if (got.status == platform::ReceiveStatus::Data) text_.append(reinterpret_cast<char*>(buffer.data()), got.count);
            if (text_.find(wanted) != std::string::npos) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }
    // Destroying the connection closes it, which the client sees as the node dropping it.
    void hang_up() { peer_.reset(); }

private:
    platform::Listening listening_;
    std::unique_ptr<platform::TcpConnection> peer_;
    std::string text_;
};

// The manual clock drives the client's own timers (back-off, login wait, silence), while every
// wait inside the test uses the real steady clock. The client sends on channel.first and the test
// reads channel.second.
struct ClusterClientTest : ::testing::Test {
    ManualClock clock;
    TestNode node;
    std::pair<Sender<ClusterMessage>, Receiver<ClusterMessage>> channel = make_channel<ClusterMessage>();
    std::vector<Spot> spots;
    std::vector<ClusterStatus> statuses;

    // The client connects by itself once built, so each test calls node.accept() right after
    // start().
    std::unique_ptr<ClusterClient> start() {
        ClusterConfig config;
        config.host = "127.0.0.1";
        config.port = node.port();
        config.callsign = "F4TEST";
        config.clock = &clock;
        return std::make_unique<ClusterClient>(config, channel.first);
    }
    // Collects messages until `done` or the real-time limit.
    bool collect_until(const std::function<bool()>& done, Duration limit = 5s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        ClusterMessage m;
        while (!done()) {
            if (std::chrono::steady_clock::now() >= end) return false;
            while (channel.second.try_recv(m) == RecvStatus::Value) {
                // Any message that is not a Spot is taken as a ClusterStatus; std::get throws if
                // the variant held anything else.
                if (auto* s = std::get_if<Spot>(&m)) spots.push_back(*s);
                else statuses.push_back(std::get<ClusterStatus>(m));
            }
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }
};

// The node opens with raw bytes before its welcome and prompt, and the client must still answer
// the prompt with its call and CRLF. Then come one spot, a garbage line, a spot with a letter O in
// its frequency, and a 3000-byte line ending in a well-formed spot, then a second good spot. Only
// the two good spots come out, so the overlong line is dropped whole, not parsed from its tail.
TEST_F(ClusterClientTest, LogsInTakesTheSpotsAndSkipsTheRest) {
    auto client = start();
    ASSERT_TRUE(node.accept());
    node.send("\xff\xfb\x01\xff\xfb\x03Welcome to the test node\r\nPlease enter your call: ");
    EXPECT_TRUE(node.received("F4TEST\r\n")) << "no login";
    node.send("Hello F4TEST, this is TEST-1\r\n"
              "DX de F4ABC:     14074.0  DL1XYZ       FT8 -12 dB                     1234Z\r\n"
              "garbage \x01\x02\x03 line\r\n"
              "DX de F4ABC:  14O74.0  BAD  x 1234Z\r\n" +
              std::string(3000, 'A') + " DX de X1X: 14000.0 LONG1 x 1200Z\r\n" +
              "DX de EA5WU-#:    7012.5  R8TT         CW 22 dB 28 WPM CQ             0802Z\r\n");
    ASSERT_TRUE(collect_until([&] { return spots.size() >= 2; }));
    EXPECT_EQ(spots[0].dx_call, "DL1XYZ");
    EXPECT_EQ(spots[1].dx_call, "R8TT");
    // The spot is stamped from the manual clock, which has not moved, so it equals clock.now()
    // exactly.
    EXPECT_EQ(spots[1].received, clock.now());
    collect_until([] { return false; }, 100ms);
    EXPECT_EQ(spots.size(), 2u) << "the long line or the garbage gave a spot";
    ASSERT_FALSE(statuses.empty());
    EXPECT_TRUE(statuses.front().connected);
}

// After the hang-up the client reports itself disconnected, having made one connection. 1.9 s on
// its clock is short of the 2 s back-off; another 0.2 s passes it, and it connects and logs in
// again.
TEST_F(ClusterClientTest, TheNodeDroppedAndBackIsReconnectedAfterTheBackOff) {
    auto client = start();
    ASSERT_TRUE(node.accept());
    node.send("login: ");
    ASSERT_TRUE(node.received("F4TEST"));
    node.hang_up();
    ASSERT_TRUE(collect_until([&] { return !statuses.empty() && !statuses.back().connected; }));
    EXPECT_EQ(client->connections(), 1);
    // Not before the back-off (2 s on the client's clock)...
    clock.advance(1900ms);
    // Real time for the client's thread to act: a wrongly early reconnect would show up in
    // connections() within this sleep.
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(client->connections(), 1);
    // ...then it comes back.
    clock.advance(200ms);
    ASSERT_TRUE(node.accept()) << "no reconnection";
    ASSERT_TRUE(collect_until([&] { return client->connections() == 2; }));
    node.send("login: ");
    EXPECT_TRUE(node.received("F4TEST"));
    node.send("DX de F4ABC: 21074.0 ZS1AB FT8 1300Z\r\n");
    ASSERT_TRUE(collect_until([&] { return spots.size() == 1; }));
    EXPECT_EQ(spots[0].frequency_hz, 21'074'000u);
}

// The node accepts but never prompts, and 5 s on the manual clock make the client send its call
// anyway. Ten silent minutes make it give up with a status whose text contains "muet". 3 s, past
// the 2 s back-off, bring a new connection.
TEST_F(ClusterClientTest, ANodeThatStopsAnsweringIsLeftAndTriedAgain) {
    auto client = start();
    ASSERT_TRUE(node.accept());
    // No prompt at all: it logs in anyway after the wait.
    clock.advance(5s);
    EXPECT_TRUE(node.received("F4TEST"));
    // Silent for ten minutes: dropped, then tried again after the back-off.
    clock.advance(10min);
    // The match is on a word of the client's status text, so changing that wording breaks this
    // test.
    ASSERT_TRUE(collect_until([&] { return !statuses.empty() && statuses.back().text.find("muet") != std::string::npos; }));
    clock.advance(3s);
    EXPECT_TRUE(node.accept());
}

TEST_F(ClusterClientTest, ARefusedNodeBacksOffLongerEachTime) {
    // Nobody listens on this port: each attempt fails, 2 s, 4 s, 8 s apart.
    ClusterConfig config;
    config.host = "127.0.0.1";
    // The listener in l is destroyed when the lambda returns, so the port it learned has nobody
    // listening and every connection attempt is refused.
    config.port = [] {
        auto l = platform::listen_on_loopback(0);
        return l.listener->port();
    }();
    config.callsign = "F4TEST";
    config.clock = &clock;
    ClusterClient client(config, channel.first);
    const auto failures = [&] {
        std::size_t n = 0;
        // Every status that is not connected counts as one failed attempt.
        for (const auto& s : statuses) n += s.connected ? 0 : 1;
        return n;
    };
    // The first attempt fails at once and the second after 2 s. The wait then doubles to 4 s: at 3
    // s a 150 ms real wait still shows two failures, and one more second brings the third.
    ASSERT_TRUE(collect_until([&] { return failures() == 1; }));
    clock.advance(2s);
    ASSERT_TRUE(collect_until([&] { return failures() == 2; }));
    clock.advance(3s);
    collect_until([] { return false; }, 150ms);
    EXPECT_EQ(failures(), 2u) << "tried again before 4 s";
    clock.advance(1s);
    EXPECT_TRUE(collect_until([&] { return failures() == 3; }));
}

}  // namespace
}  // namespace veltrana::app
