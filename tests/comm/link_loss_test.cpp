// Losing the radio, the power-on grace period, and the bridge run by the worker.
// Loss timers follow a manual clock advanced by the test, so nothing waits seconds.
#include "comm/link_worker_fixture.hpp"
#include "platform/pty.hpp"

namespace veltrana::linktest {
namespace {

using namespace comm;

const std::string kSilent = "Liaison CAT perdue : l'émetteur ne répond plus (hors tension ou câble déconnecté)";

TEST_F(LinkWorkerTest, SilentRadioIsReportedLostAfterTwoAndAHalfSeconds) {
    ASSERT_NO_FATAL_FAILURE(start_sim());
    sim_->set_silent(true);
    ASSERT_NO_FATAL_FAILURE(start_worker(&clock_));
    ASSERT_NO_FATAL_FAILURE(confirm_running());

    clock_.advance(2459ms);  // 2.499 s after the start
    EXPECT_FALSE(wait_link_lost(Ms(300)));
    clock_.advance(1ms);
    EXPECT_EQ(wait_link_lost(Ms(3000)), kSilent);
    // The worker ends by itself and closes its queue ends.
    EXPECT_TRUE(eventually(Ms(3000), [&] { return handle_->finished(); }));
    RadioEvent e;
    EXPECT_EQ(events_.try_recv(e), RecvStatus::Closed);
}

TEST_F(LinkWorkerTest, VanishedPortIsReportedWithTheSystemsText) {
    ASSERT_NO_FATAL_FAILURE(start_sim());
    ASSERT_NO_FATAL_FAILURE(start_worker());
    ASSERT_TRUE(wait_event([](const RadioEvent& x) { return std::holds_alternative<ev::Frequency>(x); }, Ms(3000)));
    sim_->drop_port();
    const auto text = wait_link_lost(Ms(3000));
    ASSERT_TRUE(text);
    const std::string prefix = "Liaison série perdue : ";
    ASSERT_GT(text->size(), prefix.size());
    EXPECT_EQ(text->substr(0, prefix.size()), prefix);
    EXPECT_TRUE(eventually(Ms(3000), [&] { return handle_->finished(); }));
}

TEST_F(LinkWorkerTest, PowerOnGraceHoldsPollsAndLossForFiveSecondsWhenTheRadioNeverAnswers) {
    sim::SimOptions options;
    options.initial_state.powered = false;
    options.power_on_delay = 24h;
    ASSERT_NO_FATAL_FAILURE(start_sim(options));
    ASSERT_NO_FATAL_FAILURE(start_worker(&clock_));
    ASSERT_NO_FATAL_FAILURE(confirm_running());

    commands_.send(cmd::SetPower{true});
    const auto wake = wait_written({0x18, 0x01}, 3s);
    ASSERT_TRUE(wake);
    std::this_thread::sleep_for(Ms(100));  // past the command's 20 ms pause
    clock_.advance(4999ms);
    EXPECT_FALSE(wait_link_lost(Ms(300)));
    EXPECT_EQ(written(wake->sequence + 1).size(), 0u) << "polled during the grace period";

    clock_.advance(1ms);  // grace over: polling starts, the loss count starts now
    EXPECT_TRUE(sim_->wait_for_frame([](const Bytes&) { return true; }, 3s, wake->sequence + 1));
    clock_.advance(2499ms);
    EXPECT_FALSE(wait_link_lost(Ms(300)));
    clock_.advance(1ms);
    EXPECT_EQ(wait_link_lost(Ms(3000)), kSilent);
}

TEST_F(LinkWorkerTest, TheRadiosFirstFrameEndsThePowerOnGrace) {
    sim::SimOptions options;
    options.initial_state.powered = false;
    options.power_on_delay = 1500ms;  // real time, on the simulator's side
    ASSERT_NO_FATAL_FAILURE(start_sim(options));
    ASSERT_NO_FATAL_FAILURE(start_worker(&clock_));
    ASSERT_NO_FATAL_FAILURE(confirm_running());

    commands_.send(cmd::SetPower{true});
    const auto wake = wait_written({0x18, 0x01}, 3s);
    ASSERT_TRUE(wake);
    clock_.advance(3s);  // the radio takes 3 s to come up: no polls, no loss
    std::this_thread::sleep_for(Ms(300));
    EXPECT_EQ(written(wake->sequence + 1).size(), 0u) << "polled before the radio answered";

    // The simulator's greeting (FB) ends the grace period and polling starts without any further time.
    EXPECT_TRUE(sim_->wait_for_frame([](const Bytes&) { return true; }, 5s, wake->sequence + 1));
    EXPECT_TRUE(wait_event([](const RadioEvent& x) { return std::holds_alternative<ev::Value>(x); }, Ms(3000)));
    EXPECT_FALSE(wait_link_lost(Ms(0)));
}

TEST_F(LinkWorkerTest, ReadErrorsAreIgnoredDuringThePowerOnGrace) {
    sim::SimOptions options;
    options.initial_state.powered = false;
    options.power_on_delay = 24h;
    ASSERT_NO_FATAL_FAILURE(start_sim(options));
    ASSERT_NO_FATAL_FAILURE(start_worker(&clock_));
    ASSERT_NO_FATAL_FAILURE(confirm_running());
    commands_.send(cmd::SetPower{true});
    ASSERT_TRUE(wait_written({0x18, 0x01}, 3s));
    sim_->drop_port();  // the radio's USB port disappears while it boots
    EXPECT_FALSE(wait_link_lost(Ms(500)));
    clock_.advance(5s);  // grace over: the next failing read is reported
    const auto text = wait_link_lost(Ms(3000));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->rfind("Liaison série perdue : ", 0), 0u);
}

// The bridge's virtual port: the test keeps the master side as the CAT client.
class LinkWithBridgeTest : public LinkWorkerTest {
protected:
    void start_with_bridge() {
        auto pty = platform::open_pty_pair();
        ASSERT_TRUE(pty.pair) << pty.error;
        client_ = std::move(pty.pair->master);
        ASSERT_NO_FATAL_FAILURE(start_sim());
        ASSERT_NO_FATAL_FAILURE(start_worker(nullptr, pty.pair->slave_path));
        ASSERT_TRUE(eventually(Ms(3000), [&] { return handle_->bridge_tried(); }));
        ASSERT_FALSE(handle_->bridge_error()) << *handle_->bridge_error();
    }
    std::optional<Bytes> ask(std::initializer_list<std::uint8_t> body) {
        EXPECT_FALSE(client_->write_all(frame(0x94, 0xE0, body)).has_value());
        return next_frame(*client_, splitter_, Ms(3000));
    }
    std::unique_ptr<platform::SerialPort> client_;
    FrameSplitter splitter_;
};

TEST_F(LinkWithBridgeTest, ClientTunesAndKeysTheRadioThroughTheWorkerAndReadsWhatTheRadioReports) {
    ASSERT_NO_FATAL_FAILURE(start_with_bridge());
    sim_->update_state([](sim::SimState& s) { s.vfo_a.frequency = 10'136'000; });
    EXPECT_TRUE(eventually(Ms(5000), [&] { return ask({0x03}) == frame(0xE0, 0x94, {0x03, 0x00, 0x60, 0x13, 0x10, 0x00}); }));

    const auto from = sim_->next_sequence();
    EXPECT_EQ(ask({0x05, 0x00, 0x00, 0x10, 0x07, 0x00}), frame(0xE0, 0x94, {0xFB}));
    EXPECT_EQ(ask({0x03}), frame(0xE0, 0x94, {0x03, 0x00, 0x00, 0x10, 0x07, 0x00}));
    EXPECT_EQ(ask({0x1C, 0x00, 0x01}), frame(0xE0, 0x94, {0xFB}));
    EXPECT_TRUE(wait_written({0x05, 0x00, 0x00, 0x10, 0x07, 0x00}, 3s, from));
    EXPECT_TRUE(wait_written({0x1C, 0x00, 0x01}, 3s, from));
    EXPECT_TRUE(eventually(Ms(3000), [&] { return sim_->state().transmitting; }));

    // A mode the user interface sets is mirrored as soon as the worker writes it.
    commands_.send(cmd::SetMode{0x03, 2});
    EXPECT_TRUE(eventually(Ms(3000), [&] { return ask({0x04}) == frame(0xE0, 0x94, {0x04, 0x03, 0x02}); }));
}

TEST_F(LinkWithBridgeTest, AfterTheStatePushTheClientReadsTheActiveVfo) {
    ASSERT_NO_FATAL_FAILURE(start_with_bridge());
    const auto from = sim_->next_sequence();
    for (const RadioCommand& c : std::vector<RadioCommand>{
             cmd::SelectVfo{false}, cmd::SetFrequency{7'074'000}, cmd::SetMode{0x00, 2}, cmd::SetDataMode{false},
             cmd::SelectVfo{true}, cmd::SetFrequency{14'074'000}, cmd::SetMode{0x01, 1}, cmd::SetDataMode{true},
             cmd::SelectVfo{false}}) {
        commands_.send(c);
    }
    const auto data_b = wait_written({0x1A, 0x06, 0x01}, 3s, from);
    ASSERT_TRUE(data_b);
    ASSERT_TRUE(wait_written({0x07, 0x00}, 3s, data_b->sequence + 1));
    // The bridge takes the update at its next pass, long before the next frequency poll.
    EXPECT_TRUE(eventually(Ms(1000), [&] { return ask({0x03}) == frame(0xE0, 0x94, {0x03, 0x00, 0x40, 0x07, 0x07, 0x00}); }));
    EXPECT_EQ(ask({0x04}), frame(0xE0, 0x94, {0x04, 0x00, 0x02}));
}

TEST_F(LinkWithBridgeTest, AClientGoneEndsTheBridgeButNotTheLink) {
    ASSERT_NO_FATAL_FAILURE(start_with_bridge());
    ASSERT_TRUE(ask({0x03}));
    client_.reset();
    std::this_thread::sleep_for(Ms(300));
    seen_.clear();
    EXPECT_TRUE(wait_event([](const RadioEvent& x) { return std::holds_alternative<ev::Value>(x); }, Ms(3000)));
    EXPECT_FALSE(handle_->finished());
    EXPECT_FALSE(wait_link_lost(Ms(300)));
}

TEST_F(LinkWorkerTest, BridgeOpenErrorIsKeptForTheUserAndTheLinkGoesOn) {
    ASSERT_NO_FATAL_FAILURE(start_sim());
    ASSERT_NO_FATAL_FAILURE(start_worker(nullptr, std::string("/nonexistent/ttyV1")));
    ASSERT_TRUE(eventually(Ms(3000), [&] { return handle_->bridge_tried(); }));
    const auto error = handle_->bridge_error();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->rfind("Erreur d'ouverture du port proxy virtuel: ", 0), 0u);
    EXPECT_TRUE(wait_event([](const RadioEvent& x) { return std::holds_alternative<ev::Frequency>(x); }, Ms(3000)));
}

}  // namespace
}  // namespace veltrana::linktest
