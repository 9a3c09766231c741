// The network link against the simulator's network front on 127.0.0.1: the link
// worker, its polls and its state push run over it as over a serial port.
#include <gtest/gtest.h>

#include "comm/cat_bridge.hpp"
#include "comm/link_worker_fixture.hpp"
#include "comm/network_link.hpp"
#include "platform/tcp.hpp"
#include "platform/udp.hpp"
#include "sim/network_server.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace veltrana::linktest {
namespace {

using comm::RadioEvent;
namespace ev = comm::ev;
namespace cmd = comm::cmd;

// Test fixture that runs the link against a simulated radio behind a network server on loopback.
// It keeps the running server, a fallback port for tests with no server, and, through the base
// fixture, the stop flag, worker handle and command and event channels that each helper below
// reads or replaces.
class NetworkLinkTest : public LinkWorkerTest {
protected:
    // Teardown runs in the reverse of start-up: the worker's stop flag and handle go first, then
    // the server, then the base fixture. Either may be null when a test never started it, or when
    // it already reset it.
    void TearDown() override {
        if (stop_) stop_->store(true);
        handle_.reset();
        if (server_) server_->stop();
        LinkWorkerTest::TearDown();
    }

    // The server is built on top of `*sim_`, so the simulator must be started first. Twenty sweeps
    // a second keeps scope data arriving quickly enough for the sweep test.
    void start_radio(comm::RadioModel model, sim::NetworkServerOptions options = {}) {
        sim::SimOptions sim_options;
        sim_options.model = model;
        sim_options.sweeps_per_second = 20;
        start_sim(sim_options);
        start_server(std::move(options));
    }
    // Because this ASSERT sits in a helper, a failure only returns from the helper; `server_`
    // keeps its old value and the calling test goes on.
    void start_server(sim::NetworkServerOptions options) {
        auto started = sim::NetworkServer::start(*sim_, std::move(options));
        ASSERT_TRUE(started.server) << started.error;
        server_ = std::move(started.server);
    }

    // The control port is taken from the running server, or from `port_` when none runs, as in the
    // test that points at a port nobody listens on. The default password is the one these servers
    // accept, while "guessed" is refused.
    comm::NetworkTarget target(std::string password = "s3cret-pw") const {
        comm::NetworkTarget t;
        t.host = "127.0.0.1";
        t.control_port = server_ ? server_->control_port() : port_;
        t.user = "alice";
        t.password = std::move(password);
        t.computer = "labpc";
        return t;
    }

    // Each call builds fresh channels and clears `seen_`, so waits cannot match events left by an
    // earlier link in the same test. The bridge is handed a second sender onto the same command
    // channel the test uses.
    void start_network_worker(comm::NetworkTarget t, comm::RadioModel model, const Clock* clock = nullptr,
                              std::optional<std::string> bridge = {}, std::optional<std::uint16_t> rigctld = {}) {
        auto [commands_tx, commands_rx] = make_channel<comm::RadioCommand>();
        auto [events_tx, events_rx] = make_channel<comm::RadioEvent>();
        commands_ = commands_tx;
        events_ = std::move(events_rx);
        seen_.clear();
        comm::LinkConfig config;
        config.network = std::move(t);
        config.radio_address = comm::model_info(model).address;
        config.window = comm::frequency_range(model);
        config.model = model;
        config.commands = std::move(commands_rx);
        config.events = std::move(events_tx);
        config.bridge_commands = std::move(commands_tx);
        config.stop = stop_;
        config.clock = clock;
        config.bridge_port = std::move(bridge);
        config.rigctld_port = rigctld;
        comm::StartResult started = comm::start_link(std::move(config));
        ASSERT_TRUE(started.handle) << started.error;
        handle_ = std::move(started.handle);
    }

    // Returns the first Frequency event whose value is exactly `hz`. Returns nullopt if none
    // arrives within `limit`, so reports of other frequencies are passed over.
    std::optional<std::uint64_t> wait_frequency(std::uint64_t hz, Ms limit) {
        auto e = wait_event(
            [hz](const RadioEvent& e) {
                const auto* f = std::get_if<ev::Frequency>(&e);
                return f && f->hz == hz;
            },
            limit);
        if (!e) return std::nullopt;
        return std::get<ev::Frequency>(*e).hz;
    }

    // A new stop flag replaces the one just set. Without it, the next `start_network_worker` in
    // the same test would hand its worker a flag that already reads true.
    void stop_link() {
        commands_.send(cmd::Disconnect{});
        stop_->store(true);
        handle_.reset();
        stop_ = std::make_shared<std::atomic<bool>>(false);
    }

    // Null before `start_server` and after tests reset it between cases.
    std::unique_ptr<sim::NetworkServer> server_;
    // Read by `target()` only while `server_` is null.
    std::uint16_t port_ = 0;
};

TEST_F(NetworkLinkTest, PollsStatePushAndTeardownRunOverTheNetwork) {
    start_radio(comm::RadioModel::Ic705);
    start_network_worker(target(), comm::RadioModel::Ic705);
    // 14.074 MHz is the simulated IC-705's starting frequency. Seeing it proves the login, the
    // stream set-up and the first poll all went through the server.
    ASSERT_TRUE(wait_frequency(14'074'000, Ms(5000))) << "the radio's frequency read over the network";
    EXPECT_EQ(server_->counts().logins, 1);
    EXPECT_EQ(server_->counts().last_computer, "labpc");

    // A command reaches the radio through the CI-V stream, and its report comes back.
    commands_.send(cmd::SetFrequency{7'074'000});
    // The simulator's state shows the command arrived. The later Frequency event shows the radio's
    // report made it back to the link.
    ASSERT_TRUE(eventually(Ms(3000), [&] { return sim_->state().active().frequency == 7'074'000u; }))
        << sim_->state().active().frequency;
    ASSERT_TRUE(wait_frequency(7'074'000, Ms(8000)));
    commands_.send(cmd::SetPtt{true});
    ASSERT_TRUE(eventually(Ms(3000), [&] { return sim_->state().transmitting; }));

    // Closing: PTT off first, then CI-V close, token remove and disconnect.
    const auto from = sim_->next_sequence();
    stop_link();
    EXPECT_FALSE(sim_->state().transmitting) << "nothing left keyed behind";
    const auto off = sim_->wait_for_frame(
        [](const Bytes& f) {
            return sim::frame_starts_with(f, {0x1C, 0x00, 0x00});
        },
        Ms(100), from);
    EXPECT_TRUE(off);
    // The disconnect is counted asynchronously on the server's side, so the test waits for it
    // before reading the other teardown counters.
    ASSERT_TRUE(eventually(Ms(2000), [&] { return server_->counts().disconnects == 1; }));
    const auto counts = server_->counts();
    EXPECT_EQ(counts.civ_closes, 1) << counts.civ_opens << " " << counts.token_removes << " " << counts.disconnects;
    EXPECT_EQ(counts.token_removes, 1);
    EXPECT_EQ(counts.active_sessions, 0);
}

// One simulator serves every case, but each case gets its own server options, worker and expected
// French message. The message is the lost-link prefix joined to the refusal text.
TEST_F(NetworkLinkTest, RefusalsAreToldInFrench) {
    struct Case {
        const char* name;
        sim::NetworkServerOptions options;
        std::string password;
        std::string text;
    };
    sim::NetworkServerOptions busy;
    busy.busy_with = "shack-pc";
    sim::NetworkServerOptions held;
    held.held_requests = 1;
    const std::vector<Case> cases{
        {"wrong password", {}, "guessed", std::string(comm::kNetworkLostPrefix) + comm::kNetworkRefusedText},
        {"busy", busy, "s3cret-pw",
         std::string(comm::kNetworkLostPrefix) + "radio utilisée par un autre ordinateur : shack-pc (192.168.1.10)"},
        {"held", held, "s3cret-pw", std::string(comm::kNetworkLostPrefix) + comm::kNetworkHeldText},
    };
    start_sim({});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start_server(c.options);
        start_network_worker(target(c.password), comm::RadioModel::Ic705);
        EXPECT_EQ(wait_link_lost(Ms(5000)), c.text);
        stop_link();
        // Even a refused session is given back.
        if (std::string(c.name) != "wrong password") {
            EXPECT_TRUE(eventually(Ms(2000), [&] { return server_->counts().token_removes == 1; }));
        }
        // The server is stopped and dropped so that the next case's `start_server` creates a new
        // one, and `target()` picks up its port.
        server_->stop();
        server_.reset();
    }
}

// The probe socket reserves a free port and is then closed, leaving a port with nothing behind it.
TEST_F(NetworkLinkTest, ARadioThatDoesNotAnswerIsToldAfterFiveSeconds) {
    // A port nobody listens on.
    auto probe = platform::open_udp_socket(platform::kLoopbackAddress, 0);
    ASSERT_TRUE(probe.socket);
    port_ = probe.socket->local_port();
    probe.socket.reset();
    start_network_worker(target(), comm::RadioModel::Ic9700, &clock_);
    // A real pause lets the worker start sending under the manual clock before time is moved.
    std::this_thread::sleep_for(Ms(300));
    // At 4.9 s of silence the link must still hold. At 5.1 s it must be reported lost, with host
    // and port in the text.
    clock_.advance(4900ms);
    EXPECT_FALSE(wait_link_lost(Ms(200)));
    clock_.advance(200ms);
    EXPECT_EQ(wait_link_lost(Ms(2000)),
              std::string(comm::kNetworkLostPrefix) + "la radio ne répond pas à 127.0.0.1:" + std::to_string(port_));
}

// A seeded 10 % drop rate makes the loss pattern the same on every run. The silence limit is
// raised to 5 s so that gaps caused by dropped packets do not end the link.
TEST_F(NetworkLinkTest, TenPercentLostEachWayLosesNothing) {
    sim::NetworkServerOptions lossy;
    lossy.drop_rate = 0.10;
    lossy.seed = 7;
    start_radio(comm::RadioModel::Ic705, lossy);
    auto t = target();
    t.silence_limit = 5s;
    start_network_worker(t, comm::RadioModel::Ic705);
    ASSERT_TRUE(wait_frequency(14'074'000, Ms(8000)))
        << "logins " << server_->counts().logins << " streams " << server_->counts().stream_requests << " opens "
        << server_->counts().civ_opens << " in " << server_->counts().civ_frames_in << " "
        << (wait_link_lost(Ms(1)) ? *wait_link_lost(Ms(1)) : "");
    const auto from = sim_->next_sequence();
    std::vector<std::uint64_t> sent;
    // Forty distinct frequencies, from 7.000 to 7.039 MHz in 1 kHz steps (i = 39 gives 7'039'000),
    // so any lost, repeated or reordered command shows up in the list.
    for (int i = 0; i < 40; ++i) {
        sent.push_back(7'000'000 + static_cast<std::uint64_t>(i) * 1000);
        commands_.send(cmd::SetFrequency{sent.back()});
    }
    ASSERT_TRUE(wait_frequency(sent.back(), Ms(8000)));
    // Every command reached the radio once, in order.
    std::vector<std::uint64_t> arrived;
    for (const auto& f : written(from)) {
        // Only 11-byte frames starting with command 0x05 are kept; their bytes 5 to 9 hold the
        // frequency in BCD.
        if (sim::frame_starts_with(f.bytes, {0x05}) && f.bytes.size() == 11) {
            arrived.push_back(comm::bcd_to_frequency(std::span(f.bytes).subspan(5, 5)));
        }
    }
    EXPECT_EQ(arrived, sent);
    const auto counts = server_->counts();
    // More than 20 drops proves the loss really happened, so the equal lists above show that
    // retransmission repaired it.
    EXPECT_GT(counts.dropped, 20u);
    EXPECT_GT(counts.resent, 0u) << "the server answered the client's requests";
    EXPECT_GT(counts.requests, 0u) << "and asked for what it missed";
    EXPECT_FALSE(std::any_of(seen_.begin(), seen_.end(),
                             [](const RadioEvent& e) { return std::holds_alternative<ev::LinkLost>(e); }));
}

TEST_F(NetworkLinkTest, AServerThatGoesAwayLosesTheLinkAndIsReachedAgainWhenBack) {
    start_radio(comm::RadioModel::Ic705);
    start_network_worker(target(), comm::RadioModel::Ic705);
    ASSERT_TRUE(wait_frequency(14'074'000, Ms(5000)));
    // The old ports are remembered so the restarted server listens where the link expects it. The
    // lost-link text names the control port.
    sim::NetworkServerOptions same;
    same.control_port = server_->control_port();
    same.civ_port = server_->civ_port();
    server_->stop();
    server_.reset();
    const auto lost = wait_link_lost(Ms(5000));
    ASSERT_TRUE(lost);
    EXPECT_EQ(*lost, std::string(comm::kNetworkLostPrefix) +
                         comm::network_lost_text("127.0.0.1:" + std::to_string(same.control_port)));
    stop_link();
    start_server(same);
    start_network_worker(target(), comm::RadioModel::Ic705);
    EXPECT_TRUE(wait_frequency(14'074'000, Ms(5000)));
}

// Each model gets a full set of simulator, server and worker, torn down at the end of the loop.
// The sweep sizes differ: 475 points for the IC-705 and 689 for the IC-7610.
TEST_F(NetworkLinkTest, SweepsArriveAsOneFrameAndDecode) {
    for (const auto& [model, points] :
         {std::pair{comm::RadioModel::Ic705, std::size_t{475}}, {comm::RadioModel::Ic7610, std::size_t{689}}}) {
        SCOPED_TRACE(std::string(comm::model_info(model).settings_text));
        start_radio(model);
        start_network_worker(target(), model);
        commands_.send(cmd::SetScope{true});
        const auto sweep = wait_event([](const RadioEvent& e) { return std::holds_alternative<ev::ScopeData>(e); },
                                      Ms(5000));
        ASSERT_TRUE(sweep);
        EXPECT_EQ(std::get<ev::ScopeData>(*sweep).sweep.size(), points);
        stop_link();
        server_->stop();
        server_.reset();
        sim_->stop();
        sim_.reset();
    }
}

// The protocol's timers on the port's own thread, with a clock the test moves.
TEST_F(NetworkLinkTest, TokenRenewalAndCivWatchdogFollowTheClock) {
    start_radio(comm::RadioModel::Ic705);
    auto t = target();
    // The port is opened directly, with no worker. A 24 h silence limit keeps the jumps of the
    // clock by 58 s and 60 s from ending the session.
    t.silence_limit = 24h;
    auto port = comm::open_network_port(t, &clock_);
    std::atomic<bool> stop{false};
    ASSERT_EQ(port->wait_ready(stop), std::nullopt);
    // Moves the clock, then sleeps for real so the port's thread can act on the new time.
    const auto step = [&](Duration d) {
        clock_.advance(d);
        std::this_thread::sleep_for(Ms(30));
    };
    // No CI-V data yet: open again every 100 ms.
    const int opens = server_->counts().civ_opens;
    // Each step waits for its open: two steps seen at once by a loaded thread are one silence.
    for (int i = 1; i <= 3; ++i) {
        clock_.advance(100ms);
        EXPECT_TRUE(eventually(Ms(2000), [&] { return server_->counts().civ_opens >= opens + i; })) << i;
    }
    // Data flows: no more opens until 2 s of silence.
    ASSERT_FALSE(port->write_all(comm::build_frame(sim_->address(), 0x03, std::nullopt)));
    comm::FrameSplitter splitter;
    ASSERT_TRUE(next_frame(*port, splitter, Ms(2000)));
    step(10ms);
    const int after_data = server_->counts().civ_opens;
    // The silence is 10 + 1900 = 1910 ms, under 2 s, so no new open. Adding 200 + 10 brings it to
    // 2120 ms, past 2 s, and an open follows.
    step(1900ms);
    EXPECT_EQ(server_->counts().civ_opens, after_data);
    step(200ms);
    clock_.advance(10ms);
    EXPECT_TRUE(eventually(Ms(2000), [&] { return server_->counts().civ_opens > after_data; }));

    EXPECT_EQ(server_->counts().token_renewals, 0);
    // The clock has already moved 2.42 s (300 + 10 + 1900 + 200 + 10 ms), so 58 s more reaches
    // 60.42 s and the first renewal. Another 60 s reaches 120.42 s and the second.
    clock_.advance(58s);
    EXPECT_TRUE(eventually(Ms(2000), [&] { return server_->counts().token_renewals == 1; }))
        << "60 s after the session began";
    clock_.advance(60s);
    EXPECT_TRUE(eventually(Ms(2000), [&] { return server_->counts().token_renewals == 2; }));
    step(10ms);
    EXPECT_EQ(server_->counts().token_renewals, 2);
    port.reset();
    EXPECT_TRUE(eventually(Ms(2000), [&] { return server_->counts().disconnects == 1; }));
}

#ifndef _WIN32
// Returns the command's standard output, or an empty string if popen fails. The callers add `2>&1`
// so that errors show up in the assertion messages.
std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    ::pclose(pipe);
    return out;
}

// Hamlib's clients through the CAT bridge and the rigctld endpoint, the radio on the network.
TEST_F(NetworkLinkTest, TheBridgeAndRigctldWorkOverTheNetworkLink) {
    // The test is skipped rather than failed on machines without Hamlib's rigctl.
    if (std::system("command -v rigctl >/dev/null 2>&1") != 0) GTEST_SKIP() << "rigctl is not installed";
    namespace fs = std::filesystem;
    // The process id keeps parallel runs apart. Any leftover link from an earlier run is removed
    // first.
    const std::string link = (fs::temp_directory_path() / ("veltrana_net_cat_" + std::to_string(::getpid()))).string();
    fs::remove(link);
    std::uint16_t rigctld_port = 0;
    {
        // A free TCP port is taken and released at the end of the block, so the rigctld endpoint
        // can bind it.
        auto probe = platform::listen_on_loopback(0);
        ASSERT_TRUE(probe.listener);
        rigctld_port = probe.listener->port();
    }
    start_radio(comm::RadioModel::Ic705);
    start_network_worker(target(), comm::RadioModel::Ic705, nullptr, std::string(comm::kPtyPortPrefix) + link,
                         rigctld_port);
    ASSERT_TRUE(wait_frequency(14'074'000, Ms(8000)));
    // The bridge is set up apart from the first poll, so the test waits until it has been tried
    // before checking that it reported no error.
    ASSERT_TRUE(eventually(Ms(3000), [&] { return handle_->bridge_tried(); }));
    ASSERT_EQ(handle_->bridge_error(), std::nullopt);

    // `rfind(..., 0) == 0` checks that the output starts with the frequency read before the set,
    // 14074000.
    std::string out = run("timeout 60 rigctl -m 3085 -r " + link + " -s 115200 f F 7100000 2>&1");
    EXPECT_EQ(out.rfind("14074000\n", 0), 0u) << out;
    EXPECT_TRUE(eventually(Ms(3000), [&] { return sim_->state().active().frequency == 7'100'000u; }));
    // Model 2 reaches the rigctld endpoint over TCP. The set frequency must reach the simulator,
    // and the `m` query must report USB.
    out = run("timeout 60 rigctl -m 2 -r 127.0.0.1:" + std::to_string(rigctld_port) + " F 7074000 m 2>&1");
    EXPECT_TRUE(eventually(Ms(3000), [&] { return sim_->state().active().frequency == 7'074'000u; })) << out;
    EXPECT_NE(out.find("USB"), std::string::npos) << out;
}
#endif

}  // namespace
}  // namespace veltrana::linktest
