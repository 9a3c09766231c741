// The rigctld endpoint run by a real link worker, with the simulator as the radio:
// Hamlib's own network client (rigctl -m 2) and raw sockets as its clients.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "comm/link_worker_fixture.hpp"
#include "comm/rigctl_protocol.hpp"
#include "comm/rigctl_server.hpp"
#include "platform/tcp.hpp"

extern char** environ;

namespace veltrana::linktest {
namespace {

bool rigctl_present() { return std::system("command -v rigctl >/dev/null 2>&1") == 0; }

std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    ::pclose(pipe);
    return out;
}

// A raw client: what it sends, and what it reads back within a time limit.
class Client {
public:
    explicit Client(std::uint16_t port) : connection_(platform::connect_to_loopback(port)) {}
    bool connected() const { return connection_ != nullptr; }
    void send(std::string_view text) {
        ASSERT_FALSE(connection_->send_all(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                                           std::chrono::seconds(2)));
    }
    // Reads until `expected` bytes came, the peer closed, or the time is up.
    std::string read(std::size_t expected, Ms limit = Ms(3000)) {
        std::string out;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        std::uint8_t buffer[4096];
        while (out.size() < expected && std::chrono::steady_clock::now() < deadline) {
            const auto r = connection_->receive(buffer);
            if (r.status == platform::ReceiveStatus::Data) {
                out.append(reinterpret_cast<const char*>(buffer), r.count);
            } else if (r.status == platform::ReceiveStatus::Closed) {
                closed = true;
                break;
            } else {
                std::this_thread::sleep_for(Ms(2));
            }
        }
        return out;
    }
    std::string ask(std::string_view line, std::size_t expected) {
        send(line);
        return read(expected);
    }
    // Sends `line` over and over and reads nothing, until the server has taken
    // nothing more of it for 200 ms (or the connection broke): its buffers are full.
    void flood(std::string_view line) {
        std::string chunk;
        while (chunk.size() < 64 * 1024) chunk += line;
        const auto start = std::chrono::steady_clock::now();
        auto last_taken = start;
        while (std::chrono::steady_clock::now() - last_taken < Ms(200) &&
               std::chrono::steady_clock::now() - start < Ms(5000)) {
            const ssize_t n = ::send(static_cast<int>(connection_->handle()), chunk.data(), chunk.size(),
                                     MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0) {
                last_taken = std::chrono::steady_clock::now();
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                std::this_thread::sleep_for(Ms(2));
            } else {
                return;
            }
        }
    }
    void hang_up() { connection_.reset(); }
    // Closes with a reset (RST) rather than an orderly end.
    void reset() {
        const linger abort{1, 0};
        ::setsockopt(static_cast<int>(connection_->handle()), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        connection_.reset();
    }
    bool closed = false;

private:
    std::unique_ptr<platform::TcpConnection> connection_;
};

class RigctlServerTest : public LinkWorkerTest {
protected:
    // A worker on the simulator with the endpoint on a free port; `clock` null: the system clock.
    void start(const Clock* clock) {
        start_sim();
        auto [commands_tx, commands_rx] = make_channel<comm::RadioCommand>();
        auto [events_tx, events_rx] = make_channel<comm::RadioEvent>();
        commands_ = commands_tx;
        events_ = std::move(events_rx);
        comm::LinkConfig config;
        config.port_name = sim_->port_path();
        config.radio_address = sim_->address();
        config.window = comm::frequency_range(comm::RadioModel::Ic7300);
        config.rigctld_port = 0;
        config.rigctld_status = status_;
        config.commands = std::move(commands_rx);
        config.events = std::move(events_tx);
        config.bridge_commands = std::move(commands_tx);
        config.stop = stop_;
        config.clock = clock;
        comm::StartResult started = comm::start_link(std::move(config));
        ASSERT_TRUE(started.handle) << started.error;
        handle_ = std::move(started.handle);
        ASSERT_TRUE(eventually(Ms(3000), [&] { return status_->listening.load(); }));
        port_ = status_->port.load();
    }
    bool clients_are(int n) {
        return eventually(Ms(2000), [&] { return status_->clients.load() == n; });
    }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

    std::shared_ptr<comm::RigctlStatus> status_ = std::make_shared<comm::RigctlStatus>();
    std::uint16_t port_ = 0;
};

TEST_F(RigctlServerTest, HamlibNetClientReadsSetsFrequencyAndModeAndKeys) {
    if (!rigctl_present()) GTEST_SKIP() << "rigctl is not installed";
    start(&clock_);
    const auto from = sim_->next_sequence();
    const std::string out = run("timeout 60 rigctl -m 2 -r " + address() +
                                " f m F 7100000 f M PKTUSB 2400 m M CW 500 m T 1 t T 0 l STRENGTH 2>&1");
    SCOPED_TRACE(out);
    EXPECT_EQ(out.rfind("14074000\nUSB\n3000\n7100000\nPKTUSB\n2400\nCW\n500\n1\n", 0), 0u);

    auto at = wait_written({0x05, 0x00, 0x00, 0x10, 0x07, 0x00}, 3s, from);
    ASSERT_TRUE(at) << "no 05 for 7.1 MHz";
    at = wait_written({0x06, 0x01, 0x02}, 3s, at->sequence);
    ASSERT_TRUE(at) << "no USB, FIL2";
    at = wait_written({0x1A, 0x06, 0x01, 0x02}, 3s, at->sequence);
    ASSERT_TRUE(at) << "no DATA on";
    at = wait_written({0x06, 0x03, 0x02}, 3s, at->sequence);
    ASSERT_TRUE(at) << "no CW, FIL2";
    at = wait_written({0x1C, 0x00, 0x01}, 3s, at->sequence);
    ASSERT_TRUE(at) << "not keyed";
    EXPECT_TRUE(wait_written({0x1C, 0x00, 0x00}, 3s, at->sequence)) << "not unkeyed";
}

// Loggers send their CW memories this way: the text reaches the radio's keyer, which keys.
TEST_F(RigctlServerTest, HamlibNetClientSendsAndStopsMorseThroughTheRadiosKeyer) {
    if (!rigctl_present()) GTEST_SKIP() << "rigctl is not installed";
    start(&clock_);
    const auto from = sim_->next_sequence();
    const std::string out = run("timeout 60 rigctl -m 2 -r " + address() + " b 'cq test de f4abc' 2>&1");
    EXPECT_EQ(out, "");
    const auto sent = wait_written(
        {0x17, 'C', 'Q', ' ', 'T', 'E', 'S', 'T', ' ', 'D', 'E', ' ', 'F', '4', 'A', 'B', 'C'}, 3s, from);
    ASSERT_TRUE(sent) << "no 17 with the text";
    EXPECT_TRUE(eventually(Ms(2000), [&] { return sim_->state().transmitting; })) << "the keyer did not key";
    // Hamlib 4.5's rigctl has no stop_morse of its own; its network backend sends this line.
    Client client(port_);
    EXPECT_EQ(client.ask("\\stop_morse\n", 7), "RPRT 0\n");
    EXPECT_TRUE(wait_written({0x17, 0xFF}, 3s, sent->sequence)) << "no 17 FF";
    EXPECT_TRUE(eventually(Ms(2000), [&] { return !sim_->state().transmitting; }));
    EXPECT_EQ(sim_->state().cw_received, "CQ TEST DE F4ABC");
}

// On the system clock the worker polls: what the radio reports reaches the client.
TEST_F(RigctlServerTest, TheRadiosReportsReachTheHamlibClient) {
    if (!rigctl_present()) GTEST_SKIP() << "rigctl is not installed";
    start(nullptr);
    sim_->update_state([](sim::SimState& s) {
        s.vfo_a.frequency = 21'074'000;
        s.s_meter = 120;  // S9
    });
    Client client(port_);
    ASSERT_TRUE(eventually(Ms(5000), [&] { return client.ask("f\n", 9) == "21074000\n"; }));
    const std::string out = run("timeout 60 rigctl -m 2 -r " + address() + " f l STRENGTH 2>&1");
    EXPECT_EQ(out, "21074000\n0\n");
}

// Levels and functions through Hamlib's client: set, read back, the radio's bytes; a
// bad value is refused and nothing reaches the radio for it.
TEST_F(RigctlServerTest, HamlibNetClientSetsAndReadsLevelsAndFunctions) {
    if (!rigctl_present()) GTEST_SKIP() << "rigctl is not installed";
    start(nullptr);
    const auto from = sim_->next_sequence();
    const std::string out = run("timeout 60 rigctl -m 2 -r " + address() +
                                " L AF 0.5 l AF L RFPOWER 0.2 l RFPOWER L KEYSPD 25 l KEYSPD L MONITOR_GAIN 1"
                                " U NB 1 u NB U ANF 1 u ANF U TUNER 1 u TUNER U COMP 1 u COMP 2>&1");
    SCOPED_TRACE(out);
    EXPECT_EQ(out, "0.501961\n0.200000\n25\n1\n1\n1\n1\n");
    EXPECT_TRUE(wait_written({0x14, 0x01, 0x01, 0x28}, 3s, from)) << "AF";
    EXPECT_TRUE(wait_written({0x14, 0x0A, 0x00, 0x51}, 3s, from)) << "RFPOWER";
    EXPECT_TRUE(wait_written({0x14, 0x0C, 0x01, 0x15}, 3s, from)) << "KEYSPD";
    EXPECT_TRUE(wait_written({0x14, 0x15, 0x02, 0x55}, 3s, from)) << "MONITOR_GAIN";
    EXPECT_TRUE(wait_written({0x16, 0x22, 0x01}, 3s, from)) << "NB";
    EXPECT_TRUE(wait_written({0x16, 0x41, 0x01}, 3s, from)) << "ANF";
    EXPECT_TRUE(wait_written({0x1C, 0x01, 0x01}, 3s, from)) << "TUNER";
    EXPECT_TRUE(wait_written({0x16, 0x44, 0x01}, 3s, from)) << "COMP";
    EXPECT_TRUE(eventually(Ms(3000), [&] { return sim_->state().key_speed == 115 && sim_->state().compressor; }));

    const auto bad_from = sim_->next_sequence();
    const std::string bad = run("timeout 60 rigctl -m 2 -r " + address() +
                                " L AF 1.5 L KEYSPD 60 U NB 2 L SWR 0.5 l AF 2>&1");
    SCOPED_TRACE(bad);
    EXPECT_NE(bad.find("0.501961"), std::string::npos);
    std::this_thread::sleep_for(Ms(300));
    for (const auto& f : sim_->received_frames()) {
        if (f.sequence < bad_from || f.bytes.size() < 8) continue;
        const bool set = (f.bytes[4] == 0x14 && f.bytes.size() == 9) || (f.bytes[4] == 0x16 && f.bytes.size() == 8);
        EXPECT_FALSE(set) << "a refused value reached the radio";
    }
}

// WSJT-X reads power and SWR while it transmits.
TEST_F(RigctlServerTest, HamlibNetClientReadsTheTransmitMetersWhileKeyed) {
    if (!rigctl_present()) GTEST_SKIP() << "rigctl is not installed";
    start(nullptr);
    sim_->update_state(
        [](sim::SimState& s) { s.po_meter = 213, s.swr_meter = 48, s.alc_meter = 60, s.comp_meter = 130; });
    // Keyed by a client that stays: the endpoint unkeys for a client that leaves.
    Client keyer(port_);
    ASSERT_EQ(keyer.ask("T 1\n", 7), "RPRT 0\n");
    ASSERT_TRUE(wait_written({0x15, 0x14}, 3s)) << "the transmit meters are not read";
    ASSERT_TRUE(eventually(Ms(3000), [&] { return keyer.ask("l COMP_METER\n", 10) == "15.000000\n"; }));
    const std::string out = run("timeout 60 rigctl -m 2 -r " + address() +
                                " l RFPOWER_METER l SWR l ALC l COMP_METER 2>/dev/null");
    EXPECT_EQ(out, "1.000000\n1.500000\n0.500000\n15.000000\n");
    EXPECT_EQ(keyer.ask("T 0\n", 7), "RPRT 0\n");
}

// WSJT-X's "Rig" split: the transmitting VFO set through the receiving one.
TEST_F(RigctlServerTest, HamlibNetClientSetsTheTransmittingVfo) {
    if (!rigctl_present()) GTEST_SKIP() << "rigctl is not installed";
    start(&clock_);
    const std::string out = run("timeout 60 rigctl -m 2 -r " + address() +
                                " S 1 VFOB I 14076000 X PKTUSB 2400 s i x f v 2>&1");
    EXPECT_EQ(out, "1\nVFOB\n14076000\nPKTUSB\n2400\n14074000\nVFOA\n");
    auto at = wait_written({0x0F, 0x01}, 3s);
    ASSERT_TRUE(at) << "split not on";
    at = wait_written({0x07, 0x01}, 3s, at->sequence);
    ASSERT_TRUE(at);
    at = wait_written({0x05, 0x00, 0x60, 0x07, 0x14, 0x00}, 3s, at->sequence);
    ASSERT_TRUE(at) << "VFO B not set";
    EXPECT_TRUE(wait_written({0x07, 0x00}, 3s, at->sequence)) << "VFO A not selected again";
}

// Each client's opening selects VFO B and back (as Hamlib's client does with any
// rigctld), so which VFO the other's requests meet is not fixed: only that every
// request of both gets its whole answer.
TEST_F(RigctlServerTest, TwoHamlibClientsAtOnceAndTheStatusCountsThem) {
    if (!rigctl_present()) GTEST_SKIP() << "rigctl is not installed";
    start(&clock_);
    Client idle(port_);
    ASSERT_TRUE(idle.connected());
    ASSERT_TRUE(clients_are(1));
    const auto from = sim_->next_sequence();
    std::string out[2];
    std::thread a([&] { out[0] = run("timeout 60 rigctl -m 2 -r " + address() + " F 7074000 f f f m 2>&1"); });
    std::thread b([&] { out[1] = run("timeout 60 rigctl -m 2 -r " + address() + " f m f m v s 2>&1"); });
    a.join();
    b.join();
    const std::regex frequency("[0-9]+"), mode("USB|LSB|CW|AM|FM|PKTUSB"), vfo("VFO[AB]");
    const std::vector<std::regex> shape_a{frequency, frequency, frequency, mode, frequency};
    const std::vector<std::regex> shape_b{frequency, mode, frequency, frequency, mode, frequency, vfo, std::regex("0"), vfo};
    for (auto [output, shape] : {std::pair{&out[0], &shape_a}, std::pair{&out[1], &shape_b}}) {
        std::istringstream lines(*output);
        std::string line;
        std::size_t n = 0;
        while (std::getline(lines, line)) {
            ASSERT_LT(n, shape->size()) << *output;
            EXPECT_TRUE(std::regex_match(line, (*shape)[n++])) << *output;
        }
        EXPECT_EQ(n, shape->size()) << *output;
    }
    EXPECT_TRUE(wait_written({0x05, 0x00, 0x40, 0x07, 0x07, 0x00}, 3s, from)) << "the set did not reach the radio";
    EXPECT_EQ(idle.ask("v\n", 5).rfind("VFO", 0), 0u);
    EXPECT_TRUE(clients_are(1));
}

// The client side of `rigctl` run with its commands on a pipe, killed while keyed.
TEST_F(RigctlServerTest, HamlibClientKilledWhileKeyedUnkeysTheRadio) {
    if (!rigctl_present()) GTEST_SKIP() << "rigctl is not installed";
    start(&clock_);
    int in[2];
    ASSERT_EQ(::pipe(in), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const std::string r = address();
    char* argv[] = {const_cast<char*>("rigctl"),
                    const_cast<char*>("-m"),
                    const_cast<char*>("2"),
                    const_cast<char*>("-r"),
                    const_cast<char*>(r.c_str()),
                    const_cast<char*>("-"),
                    nullptr};
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawnp(&pid, "rigctl", &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    const auto from = sim_->next_sequence();
    ASSERT_EQ(::write(in[1], "T 1\n", 4), 4);
    const auto keyed = wait_written({0x1C, 0x00, 0x01}, 10s, from);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ::close(in[1]);
    ASSERT_TRUE(keyed) << "not keyed";
    EXPECT_TRUE(wait_written({0x1C, 0x00, 0x00}, 3s, keyed->sequence)) << "left on the air";
    EXPECT_TRUE(clients_are(0));
}

TEST_F(RigctlServerTest, AKeyedClientThatHangsUpMidLineOrResetsIsUnkeyed) {
    start(&clock_);
    for (bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "reset" : "hang-up");
        const auto from = sim_->next_sequence();
        Client client(port_);
        EXPECT_EQ(client.ask("T 1\n", 7), "RPRT 0\n");
        const auto keyed = wait_written({0x1C, 0x00, 0x01}, 3s, from);
        ASSERT_TRUE(keyed);
        client.send("F 710");
        if (reset) {
            client.reset();
        } else {
            client.hang_up();
        }
        EXPECT_TRUE(wait_written({0x1C, 0x00, 0x00}, 3s, keyed->sequence)) << "left on the air";
        EXPECT_TRUE(clients_are(0));
    }
    // The half line was dropped with its connection: nothing of it reached the radio.
    EXPECT_EQ(sim_->wait_for_frame([](const Bytes& f) { return sim::frame_starts_with(f, {0x05}); }, Ms(0)),
              std::nullopt);
}

// The server alone, on a clock of its own: the worker's loss rule must not see the time jump.
class RigctlSilenceTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto [commands_tx, commands_rx] = make_channel<comm::RadioCommand>();
        auto [updates_tx, updates_rx] = make_channel<comm::BridgeUpdate>();
        commands_ = std::move(commands_rx);
        updates_ = std::move(updates_tx);
        comm::RigctlStart started = comm::start_rigctl_server(
            {0, {30'000, 74'800'000}, std::move(commands_tx), std::move(updates_rx), stop_, status_, &clock_});
        ASSERT_TRUE(started.handle) << started.error;
        handle_ = std::move(started.handle);
    }
    void TearDown() override {
        stop_->store(true);
        handle_.reset();
    }
    std::optional<comm::RadioCommand> next_command(Ms limit = Ms(2000)) {
        comm::RadioCommand c;
        if (commands_.recv_for(c, limit) != RecvStatus::Value) return std::nullopt;
        return c;
    }

    ManualClock clock_;
    std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<comm::RigctlStatus> status_ = std::make_shared<comm::RigctlStatus>();
    Receiver<comm::RadioCommand> commands_;
    Sender<comm::BridgeUpdate> updates_;
    std::unique_ptr<comm::RigctlHandle> handle_;
};

TEST_F(RigctlSilenceTest, AKeyedClientSilentPastTheLimitIsDroppedAndUnkeyed) {
    Client keyer(status_->port.load());
    Client other(status_->port.load());
    EXPECT_EQ(keyer.ask("T 1\n", 7), "RPRT 0\n");
    EXPECT_EQ(next_command(), comm::RadioCommand{comm::cmd::SetPtt{true}});
    // Another client goes on talking; only the keying client's silence counts.
    clock_.advance(comm::kKeyedSilenceLimit - 1s);
    EXPECT_EQ(other.ask("t\n", 2), "1\n");
    EXPECT_EQ(next_command(Ms(200)), std::nullopt);
    clock_.advance(1s);
    EXPECT_EQ(next_command(), comm::RadioCommand{comm::cmd::SetPtt{false}});
    EXPECT_EQ(other.ask("t\n", 2), "0\n");
    EXPECT_EQ(keyer.read(1), "");
    EXPECT_TRUE(keyer.closed);

    // A client that is not keyed may stay silent.
    clock_.advance(10 * comm::kKeyedSilenceLimit);
    EXPECT_EQ(other.ask("f\n", 9), "14074000\n");
}

TEST_F(RigctlSilenceTest, OnlyWholeRequestsKeepAKeyedClientHeard) {
    Client keyer(status_->port.load());
    Client other(status_->port.load());
    EXPECT_EQ(keyer.ask("T 1\n", 7), "RPRT 0\n");
    EXPECT_EQ(next_command(), comm::RadioCommand{comm::cmd::SetPtt{true}});
    clock_.advance(20s);
    EXPECT_EQ(keyer.ask("t\n", 2), "1\n");  // heard
    clock_.advance(20s);
    // An over-long line is refused before its end comes: that is no request either.
    EXPECT_EQ(keyer.ask(std::string(comm::rigctl::kMaxLineLength + 100, '7'), 8), "RPRT -8\n");
    clock_.advance(5s);
    keyer.send("\nF 70");                   // ends the refused line, then starts one it never ends
    EXPECT_EQ(other.ask("t\n", 2), "1\n");  // the keyer's bytes were taken before this
    EXPECT_EQ(next_command(Ms(200)), std::nullopt);
    clock_.advance(5s);  // 30 s since its last whole request
    EXPECT_EQ(next_command(), comm::RadioCommand{comm::cmd::SetPtt{false}});
    EXPECT_EQ(keyer.read(1), "");
    EXPECT_TRUE(keyer.closed);
}

TEST_F(RigctlSilenceTest, WholeLinesSentJustBeforeAHangUpAreCarriedOutAndHalfALineIsNot) {
    Client client(status_->port.load());
    client.send("F 7100000\nT 1\nF 3573");
    client.hang_up();
    EXPECT_EQ(next_command(), comm::RadioCommand{comm::cmd::SetFrequency{7'100'000}});
    EXPECT_EQ(next_command(), comm::RadioCommand{comm::cmd::SetPtt{true}});
    EXPECT_EQ(next_command(), comm::RadioCommand{comm::cmd::SetPtt{false}});  // it keyed and went
    EXPECT_EQ(next_command(Ms(200)), std::nullopt);
}

// Clients that send and never read: replies wait for them, the keyer does not.
// They go once the stall limit has passed on the clock, which stands still here.
TEST_F(RigctlSilenceTest, ClientsThatDoNotReadHoldUpNoOtherUntilTheyStallOut) {
    const std::uint16_t port = status_->port.load();
    std::vector<std::unique_ptr<Client>> floods;
    for (int i = 0; i < 6; ++i) floods.push_back(std::make_unique<Client>(port));
    Client keyer(port);  // served after them in each pass
    EXPECT_EQ(keyer.ask("T 1\n", 7), "RPRT 0\n");
    EXPECT_EQ(next_command(), comm::RadioCommand{comm::cmd::SetPtt{true}});
    ASSERT_TRUE(eventually(Ms(2000), [&] { return status_->clients.load() == 7; }));
    for (auto& f : floods) f->flood("\\dump_state\n");

    const auto asked = std::chrono::steady_clock::now();
    keyer.send("T 0\n");
    EXPECT_EQ(next_command(Ms(3000)), comm::RadioCommand{comm::cmd::SetPtt{false}});
    const auto late = std::chrono::steady_clock::now() - asked;
    std::printf("T 0 carried out after %.1f ms\n", std::chrono::duration<double, std::milli>(late).count());
    EXPECT_LT(late, Ms(1000));
    EXPECT_EQ(keyer.read(7), "RPRT 0\n");
    EXPECT_FALSE(eventually(Ms(700), [&] { return status_->clients.load() != 7; })) << "dropped on real time";

    // One still taking the last of what fits in the system's buffers stalls a step later.
    // The server thread may be slow to run on a loaded machine: each step waits for it.
    for (int step = 0; step < 20 && status_->clients.load() != 1; ++step) {
        clock_.advance(500ms);
        eventually(Ms(1000), [&] { return status_->clients.load() == 1; });
    }
    EXPECT_EQ(status_->clients.load(), 1);
    EXPECT_EQ(keyer.ask("t\n", 2), "0\n");
    // A client that asks to end gets the replies before, then the close.
    EXPECT_EQ(keyer.ask("f\nq\nf\n", 100), "14074000\n");
    EXPECT_TRUE(keyer.closed);
}

TEST_F(RigctlSilenceTest, AClientKeyedWhenTheServerEndsIsUnkeyed) {
    Client keyer(status_->port.load());
    EXPECT_EQ(keyer.ask("T 1\n", 7), "RPRT 0\n");
    EXPECT_EQ(next_command(), comm::RadioCommand{comm::cmd::SetPtt{true}});
    stop_->store(true);
    handle_.reset();
    EXPECT_EQ(next_command(), comm::RadioCommand{comm::cmd::SetPtt{false}});
    EXPECT_FALSE(status_->listening.load());
}

TEST_F(RigctlServerTest, BadInputGetsAnErrorAndLeavesConnectionAndRadioAsTheyWere) {
    start(&clock_);
    Client client(port_);
    const auto from = sim_->next_sequence();
    // Over 1 kB without an end of line, then more of it, then the end.
    client.send(std::string(3000, '7'));
    client.send(std::string(3000, '7') + "\n");
    EXPECT_EQ(client.read(8), "RPRT -8\n");
    // Binary garbage, with bytes that look like line ends and NULs.
    client.send(std::string("\x00\xfe\xfe\x94\xe0\x1c\x00\x01\xfd\r\n", 11));
    EXPECT_EQ(client.read(8), "RPRT -4\n");
    client.send("F 999999999999\nT 7\nM XYZ 0\n");
    EXPECT_EQ(client.read(24), "RPRT -1\nRPRT -1\nRPRT -1\n");
    EXPECT_EQ(client.ask("f\n", 9), "14074000\n");
    std::this_thread::sleep_for(Ms(200));
    EXPECT_TRUE(written(from).empty()) << "bad input reached the radio";
}

TEST_F(RigctlServerTest, ConnectionsBeyondTheLimitAreClosed) {
    start(&clock_);
    std::vector<std::unique_ptr<Client>> clients;
    for (std::size_t i = 0; i < comm::kMaxRigctlClients; ++i) {
        clients.push_back(std::make_unique<Client>(port_));
        ASSERT_TRUE(clients.back()->connected());
    }
    ASSERT_TRUE(clients_are(static_cast<int>(comm::kMaxRigctlClients)));
    Client extra(port_);
    EXPECT_EQ(extra.read(1), "");
    EXPECT_TRUE(extra.closed);
    clients.front()->hang_up();
    ASSERT_TRUE(clients_are(static_cast<int>(comm::kMaxRigctlClients) - 1));
    Client late(port_);
    EXPECT_EQ(late.ask("v\n", 5), "VFOA\n");
}

TEST(RigctlServerStart, APortInUseIsReportedAndNothingStarts) {
    auto taken = platform::listen_on_loopback(0);
    ASSERT_TRUE(taken.listener) << taken.error;
    auto status = std::make_shared<comm::RigctlStatus>();
    auto [commands_tx, commands_rx] = make_channel<comm::RadioCommand>();
    auto [updates_tx, updates_rx] = make_channel<comm::BridgeUpdate>();
    const std::uint16_t port = taken.listener->port();
    comm::RigctlStart started = comm::start_rigctl_server(
        {port, {30'000, 74'800'000}, commands_tx, updates_rx, std::make_shared<std::atomic<bool>>(false), status});
    EXPECT_FALSE(started.handle);
    EXPECT_EQ(started.error.rfind("Serveur rigctld indisponible sur le port " + std::to_string(port) + " : ", 0), 0u)
        << started.error;
    EXPECT_EQ(status->error_text(), started.error);
    EXPECT_FALSE(status->listening.load());
}

}  // namespace
}  // namespace veltrana::linktest
