// The bridge on a real pseudo-terminal, with the test as the CAT client.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "comm/cat_bridge.hpp"
#include "comm/pty_helpers.hpp"
#include "platform/pty.hpp"

namespace veltrana::comm {
namespace {

using linktest::frame;
using linktest::Ms;

// The IC-7300's address, as in the model table.
constexpr std::uint8_t kRadio = 0x94;
Bytes request(std::initializer_list<std::uint8_t> body) { return frame(kRadio, 0xE0, body); }
Bytes reply(std::initializer_list<std::uint8_t> body) { return frame(0xE0, kRadio, body); }

// The test holds the pseudo-terminal's master end as the CAT client, and the bridge opens the
// slave path at 115200 baud. Commands flow out of the bridge to the test, which stands in for the
// link worker; updates flow from the test into the bridge's mirror.
class BridgeOnPty : public ::testing::Test {
protected:
    void SetUp() override {
        auto pty = platform::open_pty_pair();
        ASSERT_TRUE(pty.pair) << pty.error;
        client_ = std::move(pty.pair->master);
        // Each channel comes as a sender and receiver pair; the bridge gets the command sender and
        // the update receiver.
        auto [commands_tx, commands_rx] = make_channel<RadioCommand>();
        auto [updates_tx, updates_rx] = make_channel<BridgeUpdate>();
        commands_ = std::move(commands_rx);
        updates_ = std::move(updates_tx);
        // The ManualClock makes the bridge's silence timing move only when a test advances it.
        started_ = start_bridge({pty.pair->slave_path, 115200, kRadio, FrequencyRange{30'000, 74'800'000},
                                 std::move(commands_tx), std::move(updates_rx), stop_, &clock_});
        ASSERT_TRUE(started_.handle) << started_.error;
    }
    // Raises the stop flag before dropping the handle. The test at 437 relies on the reset letting
    // the bridge send its final commands.
    void TearDown() override {
        stop_->store(true);
        started_.handle.reset();
    }

    // Writes the bytes and waits up to 3 s for the next whole frame. splitter_ lives across calls,
    // so bytes left from one answer carry into the next.
    std::optional<Bytes> ask(const Bytes& bytes) {
        EXPECT_FALSE(client_->write_all(bytes).has_value());
        return linktest::next_frame(*client_, splitter_, Ms(3000));
    }
    // Asks until the answer is `expected`: the bridge takes updates once per pass.
    bool answered_eventually(const Bytes& bytes, const Bytes& expected) {
        // Updates sent through updates_ take effect a little later, so one ask could still see the
        // old mirror.
        return linktest::eventually(Ms(3000), [&] { return ask(bytes) == expected; });
    }
    // Drains only what is queued now; it never waits.
    std::vector<RadioCommand> commands_sent() {
        std::vector<RadioCommand> out;
        RadioCommand c;
        while (commands_.try_recv(c) == RecvStatus::Value) out.push_back(c);
        return out;
    }

    // Time moves only on advance, so kKeyedSilenceLimit can be crossed without real waiting.
    ManualClock clock_;
    // Shared with the bridge, which reads it to know when to end.
    std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<platform::SerialPort> client_;
    FrameSplitter splitter_;
    Receiver<RadioCommand> commands_;
    Sender<BridgeUpdate> updates_;
    BridgeStart started_;
};

// Raw bytes first: the answer goes to E0 from 94 and carries 14,074,000 Hz.
TEST_F(BridgeOnPty, AnswersFromItsMirrorWhichFollowsTheLinkWorker) {
    EXPECT_EQ(ask(request({0x03})), (Bytes{0xFE, 0xFE, 0xE0, 0x94, 0x03, 0x00, 0x40, 0x07, 0x14, 0x00, 0xFD}));
    EXPECT_EQ(ask(request({0x04})), reply({0x04, 0x01, 0x01}));

    updates_.send(RadioEvent{ev::Mode{1, 0x01, true}});
    updates_.send(RadioEvent{ev::Frequency{7'074'000}});
    EXPECT_TRUE(answered_eventually(request({0x04}), reply({0x04, 0x01, 0x01, 0x01})));
    EXPECT_EQ(ask(request({0x03})), reply({0x03, 0x00, 0x40, 0x07, 0x07, 0x00}));

    // A command update moves the mirror too: 3,573,000 Hz reads back as 00 30 57 03 00.
    updates_.send(RadioCommand{cmd::SetFrequency{3'573'000}});
    EXPECT_TRUE(answered_eventually(request({0x25, 0x00}), reply({0x25, 0x00, 0x00, 0x30, 0x57, 0x03, 0x00})));
    // FB acks a client's set-mode, but 387 shows the mode unchanged.
    EXPECT_EQ(ask(request({0x06, 0x03, 0x01})), reply({0xFB}));
    EXPECT_EQ(ask(request({0x04})), reply({0x04, 0x01, 0x01, 0x01}));  // a client's mode change is not carried out
}

// Only the in-window frequency and the two complete PTT requests reach the worker. PTT without a
// data byte and 144.3 MHz are acked and dropped.
TEST_F(BridgeOnPty, PassesFrequencyInsideTheWindowAndPttToTheLinkWorker) {
    EXPECT_EQ(ask(request({0x05, 0x00, 0x00, 0x10, 0x07, 0x00})), reply({0xFB}));
    // The mirror takes the client's own in-window frequency at once.
    EXPECT_EQ(ask(request({0x03})), reply({0x03, 0x00, 0x00, 0x10, 0x07, 0x00}));  // read back what it set
    EXPECT_EQ(ask(request({0x05, 0x00, 0x00, 0x30, 0x44, 0x01})), reply({0xFB}));   // 144.3 MHz: not passed on
    EXPECT_EQ(ask(request({0x1C, 0x00, 0x01})), reply({0xFB}));
    EXPECT_EQ(ask(request({0x1C, 0x00})), reply({0xFB}));
    EXPECT_EQ(ask(request({0x1C, 0x00, 0x00})), reply({0xFB}));
    EXPECT_EQ(commands_sent(), (std::vector<RadioCommand>{cmd::SetFrequency{7'100'000}, cmd::SetPtt{true},
                                                          cmd::SetPtt{false}}));
}

// Junk, a frame for another radio, one from another controller, a reply, and a frame with no
// command come before one real request. Only that request is answered, and 408 confirms nothing
// else follows within 200 ms.
TEST_F(BridgeOnPty, IgnoresJunkAndFramesNotMeantForTheRadio) {
    Bytes bytes{0x12, 0xFD, 0x00};
    for (const Bytes& b : {frame(0xA4, 0xE0, {0x03}), frame(kRadio, 0xE1, {0x03}), reply({0x03}),
                           Bytes{0xFE, 0xFE, kRadio, 0xE0, 0xFD}, request({0x04})}) {
        bytes.insert(bytes.end(), b.begin(), b.end());
    }
    EXPECT_EQ(ask(bytes), reply({0x04, 0x01, 0x01}));  // the first answer is the last frame's
    EXPECT_FALSE(linktest::next_frame(*client_, splitter_, Ms(200)));
}

// Losing the client ends the bridge, which drops its command sender, so the receiver reports
// Closed. The shared stop flag stays false.
TEST_F(BridgeOnPty, AClientReadErrorEndsTheBridgeAlone) {
    EXPECT_EQ(ask(request({0x03})).has_value(), true);
    client_.reset();  // the other end of the virtual port goes away
    RadioCommand c;
    EXPECT_TRUE(linktest::eventually(Ms(3000), [&] { return commands_.try_recv(c) == RecvStatus::Closed; }));
    EXPECT_FALSE(stop_->load());
}

// Before its command sender closes, the bridge sends SetPtt false for a client that left while
// keyed.
TEST_F(BridgeOnPty, AClientThatKeyedAndWentAwayIsUnkeyed) {
    EXPECT_EQ(ask(request({0x1C, 0x00, 0x01})), reply({0xFB}));
    client_.reset();
    std::vector<RadioCommand> sent;
    RadioCommand c;
    EXPECT_TRUE(linktest::eventually(Ms(3000), [&] {
        const auto status = commands_.try_recv(c);
        if (status == RecvStatus::Value) sent.push_back(c);
        return status == RecvStatus::Closed;
    }));
    EXPECT_EQ(sent, (std::vector<RadioCommand>{cmd::SetPtt{true}, cmd::SetPtt{false}}));
}

// Stopping while keyed adds one SetPtt false after the client's own on, off, on.
TEST_F(BridgeOnPty, TheBridgeEndingWhileItsClientKeysUnkeysAndAnUnkeyedClientCostsNothing) {
    EXPECT_EQ(ask(request({0x1C, 0x00, 0x01})), reply({0xFB}));
    EXPECT_EQ(ask(request({0x1C, 0x00, 0x00})), reply({0xFB}));
    EXPECT_EQ(ask(request({0x1C, 0x00, 0x01})), reply({0xFB}));
    stop_->store(true);
    started_.handle.reset();
    EXPECT_EQ(commands_sent(), (std::vector<RadioCommand>{cmd::SetPtt{true}, cmd::SetPtt{false}, cmd::SetPtt{true},
                                                          cmd::SetPtt{false}}));
}

// A port pair (com0com) tells no close: a keyed client that falls silent is all there is to see.
TEST_F(BridgeOnPty, AKeyedClientSilentPastTheLimitIsUnkeyedAndOnlyWholeRequestsCount) {
    // A whole request at limit minus 1 s starts the silence count again. The chatter after the
    // second advance is junk, a frame for A4, and a frame with no FD, so none of it resets the
    // count.
    EXPECT_EQ(ask(request({0x1C, 0x00, 0x01})), reply({0xFB}));
    EXPECT_EQ(commands_sent(), (std::vector<RadioCommand>{cmd::SetPtt{true}}));
    clock_.advance(kKeyedSilenceLimit - 1s);
    EXPECT_TRUE(ask(request({0x03})));  // heard: the limit starts again
    clock_.advance(kKeyedSilenceLimit - 1s);
    // Bytes that make no request: junk, a frame for another radio, a frame cut short.
    Bytes chatter{0x12, 0x34};
    for (const Bytes& b : {frame(0xA4, 0xE0, {0x03}), Bytes{0xFE, 0xFE, kRadio, 0xE0, 0x03}}) {
        chatter.insert(chatter.end(), b.begin(), b.end());
    }
    ASSERT_FALSE(client_->write_all(chatter).has_value());
    RadioCommand c;
    // Silence is still 1 s short of the limit, so nothing is sent.
    EXPECT_EQ(commands_.recv_for(c, Ms(300)), RecvStatus::Empty);
    // Silence since the last whole request now equals kKeyedSilenceLimit, which is enough to
    // unkey.
    clock_.advance(1s);
    ASSERT_EQ(commands_.recv_for(c, Ms(3000)), RecvStatus::Value);
    EXPECT_EQ(c, RadioCommand{cmd::SetPtt{false}});

    // Once unkeyed it stays so: neither more silence nor the bridge's end sends another.
    clock_.advance(10 * kKeyedSilenceLimit);
    // The cut frame, once ended, is a request like any other.
    EXPECT_EQ(ask(Bytes{0xFD}), reply({0x03, 0x00, 0x40, 0x07, 0x14, 0x00}));
    // The client was already unkeyed, so stopping adds no second SetPtt false and the queue is
    // empty.
    stop_->store(true);
    started_.handle.reset();
    EXPECT_EQ(commands_sent(), std::vector<RadioCommand>{});
}

// The preamble and 3000 filler bytes never end, so nothing is answered. The splitter drops the
// bytes once more than 1024 are held, and a later request is still found.
TEST_F(BridgeOnPty, AnUnendedPreambleIsDroppedOnceOver1024BytesAndLaterRequestsAreAnswered) {
    Bytes noise{0xFE, 0xFE};
    noise.insert(noise.end(), 3000, 0x42);
    ASSERT_FALSE(client_->write_all(noise).has_value());
    EXPECT_FALSE(linktest::next_frame(*client_, splitter_, Ms(300)));
    EXPECT_EQ(ask(request({0x04})), reply({0x04, 0x01, 0x01}));
}

// The path cannot open, so no handle comes back.
TEST(BridgeStart, OpenErrorNamesTheVirtualPort) {
    auto [commands_tx, commands_rx] = make_channel<RadioCommand>();
    auto [updates_tx, updates_rx] = make_channel<BridgeUpdate>();
    const BridgeStart started =
        start_bridge({"/nonexistent/ttyV0", 115200, kRadio, FrequencyRange{30'000, 74'800'000},
                      std::move(commands_tx), std::move(updates_rx), std::make_shared<std::atomic<bool>>(false)});
    EXPECT_FALSE(started.handle);
    // The error must begin with this fixed prefix and carry more text after it.
    const std::string prefix = "Erreur d'ouverture du port proxy virtuel: ";
    ASSERT_GT(started.error.size(), prefix.size());
    EXPECT_EQ(started.error.substr(0, prefix.size()), prefix);
}

}  // namespace
}  // namespace veltrana::comm
