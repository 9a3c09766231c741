// The transmit time-out for the link's other clients, on the manual clock: a CAT
// program on the bridge's virtual port and a rigctld client key the radio through
// the worker, which unkeys it once the limit has passed.
#include <string>

#include "comm/link_worker_fixture.hpp"
#include "comm/rigctl_server.hpp"
#include "platform/pty.hpp"
#include "platform/tcp.hpp"

namespace veltrana::linktest {
namespace {

using namespace comm;

// Fixture with a helper shared by both ways of keying: the bridge's virtual port and rigctld.
class TxTimeoutTest : public LinkWorkerTest {
protected:
    // After the client keyed: the deadline is the limit after that, and the worker
    // unkeys the radio there and says so.
    void expect_unkeyed_at_the_limit(std::uint64_t from, SteadyTime keyed_at) {
        // The worker announces a deadline once it has seen the radio keyed.
        const auto announced = wait_tx_timer([](const ev::TxTimer& t) { return t.deadline.has_value(); });
        ASSERT_TRUE(announced) << "no deadline";
        // Limit 3 s plus the delay until the pass that noticed the key.
        EXPECT_LE(*announced->deadline - keyed_at, 4s);  // from the first pass that saw it
        ASSERT_TRUE(eventually(Ms(3000), [&] { return sim_->state().transmitting; }));
        // Manual time is run to 50 ms before the deadline in 25 ms steps, then 60 ms of real time
        // lets the worker act on it; the radio must still be keyed.
        run_manual(*announced->deadline - 50ms - clock_.now(), 25ms);
        std::this_thread::sleep_for(Ms(60));
        EXPECT_TRUE(sim_->state().transmitting) << "unkeyed before the limit";
        // Another 100 ms crosses the deadline; the unkey must be written after sequence `from`,
        // and a timed-out event must follow.
        run_manual(100ms, 25ms);
        EXPECT_TRUE(wait_written({0x1C, 0x00, 0x00}, 3s, from));
        EXPECT_TRUE(wait_tx_timer([](const ev::TxTimer& t) { return t.timed_out; }, 1s));
        EXPECT_TRUE(eventually(Ms(3000), [&] { return !sim_->state().transmitting; }));
    }
};

TEST_F(TxTimeoutTest, ABridgeClientThatKeysIsUnkeyedAtTheLimit) {
    // The master end acts as the CAT program and the worker opens the slave path as the bridge
    // port.
    auto pty = platform::open_pty_pair();
    ASSERT_TRUE(pty.pair) << pty.error;
    auto client = std::move(pty.pair->master);
    tx_timeout_->store(3);
    ASSERT_NO_FATAL_FAILURE(start_sim());
    ASSERT_NO_FATAL_FAILURE(start_worker(&clock_, pty.pair->slave_path));
    ASSERT_NO_FATAL_FAILURE(confirm_running());
    ASSERT_TRUE(eventually(Ms(3000), [&] { return handle_->bridge_tried(); }));
    ASSERT_FALSE(handle_->bridge_error());

    // Writes before this sequence are not counted, so only the key and unkey from this test match.
    const auto from = sim_->next_sequence();
    const SteadyTime keyed_at = clock_.now();
    ASSERT_FALSE(client->write_all(frame(0x94, 0xE0, {0x1C, 0x00, 0x01})).has_value());
    FrameSplitter splitter;
    // The bridge answers the keying with FB from the radio's address.
    EXPECT_EQ(next_frame(*client, splitter, Ms(3000)), frame(0xE0, 0x94, {0xFB}));
    ASSERT_TRUE(wait_written({0x1C, 0x00, 0x01}, 3s, from));
    expect_unkeyed_at_the_limit(from, keyed_at);
}

TEST_F(TxTimeoutTest, ARigctldClientThatKeysIsUnkeyedAtTheLimit) {
    tx_timeout_->store(3);
    ASSERT_NO_FATAL_FAILURE(start_sim());
    auto [commands_tx, commands_rx] = make_channel<RadioCommand>();
    auto [events_tx, events_rx] = make_channel<RadioEvent>();
    commands_ = commands_tx;
    events_ = std::move(events_rx);
    auto status = std::make_shared<RigctlStatus>();
    LinkConfig config;
    config.port_name = sim_->port_path();
    config.radio_address = sim_->address();
    config.window = frequency_range(RadioModel::Ic7300);
    // Port 0 lets the system choose; the chosen port is read from status once listening.
    config.rigctld_port = 0;
    config.rigctld_status = status;
    config.commands = std::move(commands_rx);
    config.events = std::move(events_tx);
    config.bridge_commands = std::move(commands_tx);
    config.stop = stop_;
    config.clock = &clock_;
    config.tx_timeout_seconds = tx_timeout_;
    StartResult started = start_link(std::move(config));
    ASSERT_TRUE(started.handle) << started.error;
    handle_ = std::move(started.handle);
    ASSERT_TRUE(eventually(Ms(3000), [&] { return status->listening.load(); }));
    ASSERT_NO_FATAL_FAILURE(confirm_running());

    auto client = platform::connect_to_loopback(status->port.load());
    ASSERT_NE(client, nullptr);
    const auto from = sim_->next_sequence();
    const SteadyTime keyed_at = clock_.now();
    // The rigctld command that turns PTT on.
    const std::string request = "T 1\n";
    // An empty result means everything was sent within the 2 s.
    ASSERT_FALSE(client->send_all(std::span(reinterpret_cast<const std::uint8_t*>(request.data()), request.size()),
                                  std::chrono::seconds(2)));
    ASSERT_TRUE(wait_written({0x1C, 0x00, 0x01}, 3s, from));
    expect_unkeyed_at_the_limit(from, keyed_at);
}

}  // namespace
}  // namespace veltrana::linktest
