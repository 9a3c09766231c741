// The link worker against the radio simulator: what it sends, when, and what it reports.
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "comm/poll_schedule.hpp"
#include "comm/link_worker_fixture.hpp"
#include "platform/pty.hpp"

namespace veltrana::linktest {
namespace {

using namespace comm;
using sim::frame_starts_with;
using sim::ReceivedFrame;

double average_gap_ms(const std::vector<ReceivedFrame>& frames) {
    if (frames.size() < 2) return 0;
    return std::chrono::duration<double, std::milli>(frames.back().at - frames.front().at).count() /
           static_cast<double>(frames.size() - 1);
}

// The command bytes of the 29 slow polls, in cycle order.
const std::vector<Bytes> kSlowPollBytes{
    {0x03},       {0x04},       {0x07},       {0x25, 0x00}, {0x26, 0x00}, {0x25, 0x01}, {0x26, 0x01}, {0x0F},       {0x14, 0x01},             {0x14, 0x02},
    {0x14, 0x03}, {0x14, 0x0A}, {0x14, 0x0B}, {0x14, 0x0E}, {0x14, 0x15},             {0x16, 0x02},
    {0x11},       {0x16, 0x12}, {0x1C, 0x01}, {0x1A, 0x05, 0x00, 0x60}, {0x1A, 0x05, 0x00, 0x65},
    {0x16, 0x22}, {0x16, 0x40}, {0x14, 0x12}, {0x14, 0x06}, {0x16, 0x41}, {0x14, 0x0C}, {0x16, 0x44}, {0x27, 0x15},
};

std::optional<std::size_t> slow_index(const Bytes& frame, std::uint8_t address) {
    // FE FE, the radio, E0, the command bytes, FD.
    if (frame.size() < 6 || frame[2] != address || frame[3] != 0xE0 || frame.back() != 0xFD) return std::nullopt;
    const Bytes command(frame.begin() + 4, frame.end() - 1);
    for (std::size_t i = 0; i < kSlowPollBytes.size(); ++i) {
        if (kSlowPollBytes[i] == command) return i;
    }
    return std::nullopt;
}

bool is_receive_meter(const Bytes& f) { return frame_starts_with(f, {0x15, 0x01}) || frame_starts_with(f, {0x15, 0x02}); }
bool is_state_read(const Bytes& f) { return f.size() == 7 && frame_starts_with(f, {0x1C, 0x00}); }

TEST_F(LinkWorkerTest, PollsOnScheduleAndReportsWhatTheRadioSays) {
    ASSERT_NO_FATAL_FAILURE(start_sim());
    // Each wake takes what was queued, as the window thread does.
    std::vector<RadioEvent> events;
    repaint_->on_wake = [&] {
        for (RadioEvent e; events_.try_recv(e) == RecvStatus::Value;) events.push_back(std::move(e));
    };
    ASSERT_NO_FATAL_FAILURE(start_worker());
    std::this_thread::sleep_for(Ms(3800));
    stop_->store(true);
    handle_->join();

    std::vector<ReceivedFrame> meters, states, slow;
    for (const auto& f : written()) {
        if (is_receive_meter(f.bytes)) {
            meters.push_back(f);
        } else if (is_state_read(f.bytes)) {
            states.push_back(f);
        } else if (slow_index(f.bytes, sim_->address())) {
            slow.push_back(f);
        } else {
            ADD_FAILURE() << "unexpected frame of " << f.bytes.size() << " bytes";
        }
    }
    ASSERT_GE(meters.size(), 30u);
    for (std::size_t i = 0; i < meters.size(); ++i) {
        EXPECT_EQ(meters[i].bytes[5], i % 2 == 0 ? 0x01 : 0x02) << "meter read " << i;
    }
    EXPECT_GT(average_gap_ms(meters), 38.0);
    EXPECT_LT(average_gap_ms(meters), 75.0);
    ASSERT_GE(states.size(), 15u);
    EXPECT_GT(average_gap_ms(states), 78.0);
    EXPECT_LT(average_gap_ms(states), 140.0);
    ASSERT_GE(slow.size(), 14u);
    for (std::size_t i = 0; i < slow.size(); ++i) {
        EXPECT_EQ(slow_index(slow[i].bytes, sim_->address()), i % kSlowPollBytes.size()) << "slow poll " << i;
    }
    EXPECT_GT(average_gap_ms(slow), 148.0);
    EXPECT_LT(average_gap_ms(slow), 230.0);

    // Every event reached the user interface and no change was left waiting for a
    // wake-up; the radio's repeats of unchanged values mostly woke nothing. A pass
    // hands on at most three replies (a meter, the state, a slow poll) with one
    // wake-up. The loop never lost the radio.
    const std::size_t taken_by_wakes = events.size();
    for (RadioEvent e; events_.try_recv(e) == RecvStatus::Value;) events.push_back(std::move(e));
    int changes = 0;
    std::size_t last_change = 0;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const auto same_kind = [&](const RadioEvent& x) {
            if (x.index() != events[i].index()) return false;
            const auto* v = std::get_if<ev::Value>(&x);
            return v == nullptr || v->id == std::get<ev::Value>(events[i]).id;
        };
        const auto previous = std::find_if(events.rbegin() + static_cast<long>(events.size() - i), events.rend(), same_kind);
        if (previous == events.rend() || !(*previous == events[i])) {
            ++changes;
            last_change = i;
        }
    }
    EXPECT_LT(last_change, taken_by_wakes);
    EXPECT_GE(repaint_->count.load() * 3, changes);
    EXPECT_LT(repaint_->count.load(), static_cast<int>(events.size()) / 2);
    EXPECT_NE(std::find(events.begin(), events.end(), RadioEvent{ev::Frequency{14'074'000}}), events.end());
    EXPECT_NE(std::find(events.begin(), events.end(), RadioEvent{ev::Mode{1, 0x01, false}}), events.end());
    EXPECT_NE(std::find(events.begin(), events.end(), RadioEvent{ev::Value{ValueId::MeterS, 60}}), events.end());
    EXPECT_TRUE(std::none_of(events.begin(), events.end(),
                             [](const RadioEvent& x) { return std::holds_alternative<ev::LinkLost>(x); }));
}

TEST_F(LinkWorkerTest, WhileTransmittingReadsOnlyTransmitMetersAndState) {
    ASSERT_NO_FATAL_FAILURE(start_sim());
    ASSERT_NO_FATAL_FAILURE(start_worker());
    ASSERT_TRUE(wait_event([](const RadioEvent& x) { return std::holds_alternative<ev::Frequency>(x); }, Ms(3000)));

    commands_.send(cmd::SetPtt{true});
    const auto keyed = wait_written({0x1C, 0x00, 0x01}, 3s);
    ASSERT_TRUE(keyed);
    ASSERT_TRUE(wait_event([](const RadioEvent& x) { return x == RadioEvent{ev::Transmitting{true}}; }, Ms(3000)));
    // A reply to a state read sent just before the key-down can still say "receive"
    // and briefly switch the polls back, as with a real radio: count from later on.
    std::this_thread::sleep_for(Ms(200));
    const auto counted_from = sim_->next_sequence();
    std::this_thread::sleep_for(Ms(1200));
    const auto unkey_from = sim_->next_sequence();
    commands_.send(cmd::SetPtt{false});
    ASSERT_TRUE(wait_written({0x1C, 0x00, 0x00}, 3s, unkey_from));

    std::vector<std::uint8_t> meters;
    std::size_t state_reads = 0;
    for (const auto& f : written(counted_from)) {
        if (f.sequence >= unkey_from) break;
        if (is_state_read(f.bytes)) {
            ++state_reads;
        } else if (f.bytes.size() == 7 && f.bytes[4] == 0x15) {
            meters.push_back(f.bytes[5]);
        } else {
            ADD_FAILURE() << "read while transmitting: command " << int(f.bytes[4]);
        }
    }
    ASSERT_GE(meters.size(), 12u);
    for (std::size_t i = 1; i < meters.size(); ++i) {
        const std::uint8_t expected = meters[i - 1] == 0x14 ? 0x11 : static_cast<std::uint8_t>(meters[i - 1] + 1);
        EXPECT_EQ(meters[i], expected) << "meter read " << i;
    }
    EXPECT_GE(state_reads, 6u);

    // Back on receive, the slow cycle goes on.
    const auto back = sim_->next_sequence();
    EXPECT_TRUE(sim_->wait_for_frame([&](const Bytes& f) { return slow_index(f, sim_->address()).has_value(); }, 3s,
                                     back));
}

TEST_F(LinkWorkerTest, DrainsCommandsInOrderWithPausesAndWritesNothingAfterDisconnect) {
    ASSERT_NO_FATAL_FAILURE(start_sim());
    ASSERT_NO_FATAL_FAILURE(start_worker());
    ASSERT_TRUE(wait_event([](const RadioEvent& x) { return std::holds_alternative<ev::Frequency>(x); }, Ms(3000)));

    // Behind the Disconnect: what a bridge client could have queued in the meantime.
    const auto from = sim_->next_sequence();
    for (const RadioCommand& c : std::vector<RadioCommand>{cmd::SetFrequency{7'100'000}, cmd::SetScope{true},
                                                           cmd::SetValue{ValueId::AfGain, 128}, cmd::Disconnect{},
                                                           cmd::SetValue{ValueId::RfGain, 200}, cmd::SetPtt{true}}) {
        commands_.send(c);
    }
    ASSERT_TRUE(wait_written({0x14, 0x01, 0x01, 0x28}, 3s, from));
    // The worker ends at the Disconnect even before the stop flag comes.
    ASSERT_TRUE(eventually(Ms(3000), [&] { return handle_->finished(); }));

    std::vector<ReceivedFrame> sent;
    for (const auto& f : written(from)) {
        if (f.bytes[4] == 0x05 || frame_starts_with(f.bytes, {0x27, 0x10}) || frame_starts_with(f.bytes, {0x27, 0x11}) ||
            frame_starts_with(f.bytes, {0x14, 0x01, 0x01})) {
            sent.push_back(f);
        } else if (!sent.empty() && sent.size() == 4) {
            ADD_FAILURE() << "written after the Disconnect: " << f.bytes.size() << " bytes, command "
                          << int(f.bytes[4]);
        }
    }
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].bytes, (Bytes{0xFE, 0xFE, 0x94, 0xE0, 0x05, 0x00, 0x00, 0x10, 0x07, 0x00, 0xFD}));
    EXPECT_TRUE(frame_starts_with(sent[1].bytes, {0x27, 0x10, 0x01}));
    EXPECT_TRUE(frame_starts_with(sent[2].bytes, {0x27, 0x11, 0x01}));
    EXPECT_TRUE(frame_starts_with(sent[3].bytes, {0x14, 0x01, 0x01, 0x28}));
    for (std::size_t i = 1; i < sent.size(); ++i) {
        EXPECT_GE(sent[i].at - sent[i - 1].at, 15ms) << "pause before frame " << i;
    }
    EXPECT_FALSE(sim_->state().transmitting);
}

// Whoever keyed the transmitter through the link, the link does not leave it keyed.
TEST_F(LinkWorkerTest, AStopWhileKeyedUnkeysTheRadioLast) {
    ASSERT_NO_FATAL_FAILURE(start_sim());
    ASSERT_NO_FATAL_FAILURE(start_worker());
    ASSERT_TRUE(wait_event([](const RadioEvent& x) { return std::holds_alternative<ev::Frequency>(x); }, Ms(3000)));
    commands_.send(cmd::SetPtt{true});
    ASSERT_TRUE(eventually(Ms(3000), [&] { return sim_->state().transmitting; }));
    const auto from = sim_->next_sequence();
    commands_.send(cmd::Disconnect{});
    stop_->store(true);
    handle_->join();
    EXPECT_TRUE(wait_written({0x1C, 0x00, 0x00}, 1s, from));
    EXPECT_TRUE(eventually(Ms(1000), [&] { return !sim_->state().transmitting; }));
}

// The transmit time-out, on the manual clock: the window's SetPtt and the radio
// keyed by itself (as its state reports say) are both timed from the first pass
// that sees them, and unkeyed at the deadline, not a pass before.
TEST_F(LinkWorkerTest, TheTransmitTimeOutUnkeysWhateverKeyedTheRadio) {
    const std::pair<const char*, std::function<void()>> ways[] = {
        {"a SetPtt command", [this] { commands_.send(cmd::SetPtt{true}); }},
        {"the radio's own report", [this] { sim_->update_state([](sim::SimState& s) { s.transmitting = true; }); }},
    };
    for (const auto& [what, key] : ways) {
        SCOPED_TRACE(what);
        stop_ = std::make_shared<std::atomic<bool>>(false);
        seen_.clear();
        tx_timeout_->store(3);
        ASSERT_NO_FATAL_FAILURE(start_sim());
        ASSERT_NO_FATAL_FAILURE(start_worker(&clock_));
        ASSERT_NO_FATAL_FAILURE(confirm_running());
        const auto from = sim_->next_sequence();
        const SteadyTime keyed_at = clock_.now();
        key();
        const auto announced = wait_tx_timer([](const ev::TxTimer& t) { return t.deadline.has_value(); });
        ASSERT_TRUE(announced) << "no deadline";
        EXPECT_FALSE(announced->timed_out);
        EXPECT_GE(*announced->deadline - keyed_at, 3s);
        EXPECT_LE(*announced->deadline - keyed_at, 4s);  // from the first pass that saw it
        ASSERT_TRUE(eventually(Ms(3000), [&] { return sim_->state().transmitting; }));

        run_manual(*announced->deadline - 50ms - clock_.now(), 25ms);
        std::this_thread::sleep_for(Ms(60));
        EXPECT_FALSE(wait_written({0x1C, 0x00, 0x00}, 0s, from)) << "unkeyed before the deadline";
        EXPECT_TRUE(sim_->state().transmitting);

        run_manual(50ms, 25ms);
        EXPECT_TRUE(wait_written({0x1C, 0x00, 0x00}, 3s, from)) << "not unkeyed at the deadline";
        const auto ended = wait_tx_timer([](const ev::TxTimer& t) { return t.timed_out; }, 1s);
        ASSERT_TRUE(ended);
        EXPECT_FALSE(ended->deadline);
        EXPECT_TRUE(eventually(Ms(3000), [&] { return !sim_->state().transmitting; }));

        stop_->store(true);
        handle_.reset();
        sim_->stop();
        sim_.reset();
    }
}

// 0 is no limit, and a change applies to the transmission under way; an unkeyed
// radio has no deadline.
TEST_F(LinkWorkerTest, TheTransmitTimeOutFollowsItsSettingAndEndsWithTheTransmission) {
    tx_timeout_->store(3);
    ASSERT_NO_FATAL_FAILURE(start_sim());
    ASSERT_NO_FATAL_FAILURE(start_worker(&clock_));
    ASSERT_NO_FATAL_FAILURE(confirm_running());
    const auto from = sim_->next_sequence();
    commands_.send(cmd::SetPtt{true});
    const auto announced = wait_tx_timer([](const ev::TxTimer& t) { return t.deadline.has_value(); });
    ASSERT_TRUE(announced);
    const SteadyTime first_deadline = *announced->deadline;

    tx_timeout_->store(0);
    EXPECT_TRUE(wait_tx_timer([](const ev::TxTimer& t) { return !t.deadline && !t.timed_out; }));
    run_manual(10s, 100ms);
    EXPECT_FALSE(wait_written({0x1C, 0x00, 0x00}, 0s, from)) << "unkeyed with no limit";
    EXPECT_TRUE(sim_->state().transmitting);

    // A longer limit, counted from the same start.
    tx_timeout_->store(60);
    const auto longer = wait_tx_timer([](const ev::TxTimer& t) { return t.deadline.has_value(); });
    ASSERT_TRUE(longer);
    EXPECT_EQ(*longer->deadline - first_deadline, 57s);

    commands_.send(cmd::SetPtt{false});
    EXPECT_TRUE(wait_tx_timer([](const ev::TxTimer& t) { return !t.deadline && !t.timed_out; }));
    EXPECT_FALSE(wait_tx_timer([](const ev::TxTimer& t) { return t.timed_out; }, 5s));
}

TEST_F(LinkWorkerTest, StopsWithinAPassOfTheStopFlag) {
    ASSERT_NO_FATAL_FAILURE(start_sim());
    ASSERT_NO_FATAL_FAILURE(start_worker());
    ASSERT_TRUE(wait_event([](const RadioEvent& x) { return std::holds_alternative<ev::Frequency>(x); }, Ms(3000)));
    const auto before = std::chrono::steady_clock::now();
    stop_->store(true);
    handle_->join();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 500ms);
    EXPECT_TRUE(handle_->finished());
    RadioEvent e;
    while (events_.try_recv(e) == RecvStatus::Value) {
    }
    EXPECT_EQ(events_.try_recv(e), RecvStatus::Closed);  // the worker let go of its queue ends
}

// The worker thread of this process, found by its name, and how often it went to
// sleep: each wait ends in one voluntary switch.
struct ThreadFigures {
    long switches = -1;
    double cpu_seconds = -1;
};
ThreadFigures link_thread_figures() {
    namespace fs = std::filesystem;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name != "link") continue;
        ThreadFigures out;
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) out.switches = std::stol(line.substr(24));
        }
        std::ifstream sched(task.path() / "schedstat");
        double ns = -1;
        if (sched >> ns) out.cpu_seconds = ns / 1e9;
        return out;
    }
    return {};
}

// Between polls the worker sleeps until the next one falls due or a command comes;
// what the radio sends meanwhile waits for that pass. A command does not wait for
// the next poll.
TEST_F(LinkWorkerTest, SleepsUntilThereIsSomethingToDoAndWakesForACommand) {
#ifndef __linux__
    GTEST_SKIP() << "the worker's sleeps are counted from Linux's /proc";
#endif
    ASSERT_NO_FATAL_FAILURE(start_sim());
    ASSERT_NO_FATAL_FAILURE(start_worker());
    ASSERT_TRUE(wait_event([](const RadioEvent& x) { return std::holds_alternative<ev::Frequency>(x); }, Ms(3000)));

    const auto measure = [&](const char* what, long most_per_second) {
        const ThreadFigures before = link_thread_figures();
        ASSERT_GE(before.switches, 0) << "no thread named link";
        std::this_thread::sleep_for(Ms(2000));
        const ThreadFigures after = link_thread_figures();
        const double per_second = static_cast<double>(after.switches - before.switches) / 2.0;
        std::printf("%s: %.0f waits a second, %.2f %% of a core\n", what, per_second,
                    100.0 * (after.cpu_seconds - before.cpu_seconds) / 2.0);
        EXPECT_LT(per_second, most_per_second) << what;
    };
    // About 25 passes a second (a meter read every 40 ms, the other polls riding
    // with it), each reading the replies to the one before.
    measure("idle", 45);
    commands_.send(cmd::SetScope{true});
    ASSERT_TRUE(wait_event([](const RadioEvent& x) { return std::holds_alternative<ev::ScopeData>(x); }, Ms(3000)));
    measure("scope streaming", 45);  // the 10 sweeps read by the same passes

    // A command goes out at once, not at the next poll (up to 40 ms away).
    std::vector<double> delays;
    for (int i = 0; i < 8; ++i) {
        std::this_thread::sleep_for(Ms(53));  // the phase against the polls drifts
        const auto from = sim_->next_sequence();
        const auto sent = std::chrono::steady_clock::now();
        commands_.send(cmd::SetValue{ValueId::AfGain, static_cast<std::uint8_t>(100 + i)});
        const auto frame = wait_written({0x14, 0x01}, 3s, from);
        ASSERT_TRUE(frame);
        delays.push_back(std::chrono::duration<double, std::milli>(frame->at - sent).count());
    }
    std::sort(delays.begin(), delays.end());
    std::printf("median delay from the queue to the radio: %.2f ms\n", delays[delays.size() / 2]);
    EXPECT_LT(delays[delays.size() / 2], 5.0);
}

TEST(LinkStart, OpenErrorStartsNothing) {
    auto [commands_tx, commands_rx] = make_channel<RadioCommand>();
    auto [events_tx, events_rx] = make_channel<RadioEvent>();
    StartResult r = start_link({"/nonexistent/ttyUSB9", 115200, 0x94, frequency_range(RadioModel::Ic7300), {},
                                std::move(commands_rx), std::move(events_tx), commands_tx,
                                std::make_shared<std::atomic<bool>>(false), nullptr, nullptr});
    EXPECT_FALSE(r.handle);
    const std::string prefix = "Erreur d'ouverture: ";
    ASSERT_GT(r.error.size(), prefix.size());
    EXPECT_EQ(r.error.substr(0, prefix.size()), prefix);
    RadioEvent e;
    EXPECT_EQ(events_rx.try_recv(e), RecvStatus::Closed);
}

}  // namespace
}  // namespace veltrana::linktest
