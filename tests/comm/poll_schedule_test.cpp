#include "comm/poll_schedule.hpp"
#include "comm/event_repaint.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace veltrana::comm {
namespace {

using P = PollRequest;

struct Sent {
    long ms;
    PollRequest request;
};

// Runs one pass per millisecond, as a worker that is never late would.
std::vector<Sent> run(PollSchedule& schedule, SteadyTime start, long from_ms, long to_ms, bool transmitting) {
    std::vector<Sent> sent;
    for (long ms = from_ms; ms <= to_ms; ++ms) {
        for (P r : schedule.due(start + std::chrono::milliseconds(ms), transmitting)) sent.push_back({ms, r});
    }
    return sent;
}

// The slow cycle, written out once.
const std::vector<P> kSlowCycle{
    P::Frequency,
    P::Mode,
    P::Vfo,
    P::SelectedFrequency,
    P::SelectedMode,
    P::OtherFrequency,
    P::OtherMode,
    P::Split,
    ValueId::AfGain,
    ValueId::RfGain,
    ValueId::Squelch,
    ValueId::RfPower,
    ValueId::MicGain,
    ValueId::CompLevel,
    ValueId::MonitorLevel,
    ValueId::Preamp,
    ValueId::Attenuator,
    ValueId::Agc,
    ValueId::Tuner,
    ValueId::UsbRxLevel,
    ValueId::UsbTxLevel,
    ValueId::NoiseBlanker,
    ValueId::NoiseReduction,
    ValueId::NbLevel,
    ValueId::NrLevel,
    ValueId::AutoNotch, ValueId::KeySpeed, ValueId::CompSwitch,
    P::ScopeSpan,
};

std::vector<Sent> only(const std::vector<Sent>& sent, std::initializer_list<P> kinds) {
    std::vector<Sent> out;
    for (const Sent& s : sent) {
        for (P k : kinds) {
            if (s.request == k) out.push_back(s);
        }
    }
    return out;
}

TEST(PollSchedule, ReceivingReadsMetersStateAndTheSlowCycleOnTheirPeriods) {
    const SteadyTime start{};
    PollSchedule schedule(start);
    const auto sent = run(schedule, start, 0, 30 * 150, false);

    const auto meters = only(sent, {ValueId::MeterSquelch, ValueId::MeterS});
    ASSERT_EQ(meters.size(), 30u * 150 / 40);
    for (std::size_t i = 0; i < meters.size(); ++i) {
        EXPECT_EQ(meters[i].ms, 40 * static_cast<long>(i + 1));
        EXPECT_EQ(meters[i].request, i % 2 == 0 ? ValueId::MeterSquelch : ValueId::MeterS);
    }

    const auto states = only(sent, {P::TransmitState});
    ASSERT_EQ(states.size(), 30u * 150 / 80);
    for (std::size_t i = 0; i < states.size(); ++i) EXPECT_EQ(states[i].ms, 80 * static_cast<long>(i + 1));

    std::vector<Sent> slow;
    for (const Sent& s : sent) {
        if (s.request != ValueId::MeterSquelch && s.request != ValueId::MeterS && s.request != P::TransmitState)
            slow.push_back(s);
    }
    ASSERT_EQ(slow.size(), 30u);  // one full cycle, then it starts over
    for (std::size_t i = 0; i < slow.size(); ++i) {
        EXPECT_EQ(slow[i].ms, 150 * static_cast<long>(i + 1));
        EXPECT_EQ(slow[i].request, kSlowCycle[i % kSlowCycle.size()]) << "poll " << i;
    }
}

TEST(PollSchedule, TransmittingReadsOnlyTransmitMetersAndStateThenReceiveResumesTheCycle) {
    const SteadyTime start{};
    PollSchedule schedule(start);
    const auto before = run(schedule, start, 0, 300, false);  // slow polls 0 and 1 done
    ASSERT_EQ(only(before, {P::Frequency, P::Mode}).size(), 2u);

    const auto keyed = run(schedule, start, 301, 1300, true);
    const std::vector<P> cycle{ValueId::MeterPo, ValueId::MeterSwr, ValueId::MeterAlc, ValueId::MeterComp};
    std::size_t meter = 0;
    for (const Sent& s : keyed) {
        if (s.request == P::TransmitState) continue;
        ASSERT_EQ(s.request, cycle[meter % 4]) << "at " << s.ms;
        ++meter;
    }
    EXPECT_EQ(meter, 25u);
    EXPECT_EQ(only(keyed, {P::TransmitState}).size(), 13u);

    // The slow cycle and the S-meter toggle (7 receive reads before: next is 15 02) kept their place.
    const auto after = run(schedule, start, 1301, 1320, false);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0].request, P::Vfo);
    EXPECT_EQ(after[0].ms, 1301);
    EXPECT_EQ(after[1].request, ValueId::MeterS);
}

TEST(PollSchedule, ALatePassSendsEachRequestOnceWithoutCatchingUp) {
    const SteadyTime start{};
    PollSchedule schedule(start);
    const DueRequests late = schedule.due(start + 2s, false);
    ASSERT_EQ(late.count, 3u);
    EXPECT_EQ(late.items[0], ValueId::MeterSquelch);
    EXPECT_EQ(late.items[1], P::TransmitState);
    EXPECT_EQ(late.items[2], P::Frequency);
    EXPECT_EQ(schedule.due(start + 2s + 39ms, false).count, 0u);
    EXPECT_EQ(schedule.due(start + 2s + 40ms, false).count, 1u);
}

// A worker that sleeps until next_due() and then asks sends what a worker passing
// every millisecond sends, at the same instants.
TEST(PollSchedule, NextDueIsTheInstantOfTheNextRequest) {
    const SteadyTime start{};
    for (const bool transmitting : {false, true}) {
        SCOPED_TRACE(transmitting ? "transmitting" : "receiving");
        PollSchedule every_ms(start);
        const auto expected = run(every_ms, start, 0, 2 * 3300, transmitting);
        PollSchedule sleeper(start);
        std::vector<Sent> sent;
        for (SteadyTime t = start; t <= start + 2 * 3300ms;) {
            for (P r : sleeper.due(t, transmitting)) sent.push_back({static_cast<long>((t - start) / 1ms), r});
            const SteadyTime next = sleeper.next_due(transmitting);
            ASSERT_GT(next, t);
            t = next;
        }
        ASSERT_EQ(sent.size(), expected.size());
        for (std::size_t i = 0; i < sent.size(); ++i) {
            EXPECT_EQ(sent[i].ms, expected[i].ms) << "request " << i;
            EXPECT_EQ(sent[i].request, expected[i].request) << "request " << i;
        }
    }
}

// With a gathering window the requests due close together share one instant: none
// goes out before its period, none more than the window late, and the meter and
// state reads, once together, stay together.
TEST(PollSchedule, NextDueGathersRequestsDueCloseTogether) {
    const SteadyTime start{};
    PollSchedule schedule(start);
    ASSERT_EQ(schedule.due(start + 80ms, false).count, 2u);
    ASSERT_EQ(schedule.due(start + 123ms, false).count, 1u);  // the meter 3 ms behind the state from here on
    SteadyTime last_meter = start + 123ms, last_state = start + 80ms, last_slow = start;
    std::size_t instants = 0, meters = 0;
    for (SteadyTime t = schedule.next_due(false, 5ms); t <= start + 3300ms; t = schedule.next_due(false, 5ms)) {
        ++instants;
        const DueRequests due = schedule.due(t, false);
        ASSERT_GT(due.count, 0u);
        for (P r : due) {
            SteadyTime& last = r == ValueId::MeterS || r == ValueId::MeterSquelch ? last_meter
                               : r == P::TransmitState                            ? last_state
                                                                                  : last_slow;
            const Duration period = &last == &last_meter ? kMeterPeriod
                                    : &last == &last_state ? kStatePeriod
                                                           : kSlowPollPeriod;
            EXPECT_GE(t - last, period);
            EXPECT_LE(t - last, period + 5ms);
            last = t;
            if (&last == &last_meter) ++meters;
        }
    }
    EXPECT_GE(meters, 3300u / 45);
    // 3.3 s: about 80 meter reads and 22 slow polls, with the state reads riding along.
    EXPECT_LE(instants, meters + 23);
}

// The reads of a named VFO are the model's: none on the radios with a sub receiver,
// where 25 and 26 address the receivers.
TEST(PollSchedule, NamedVfoReadsFollowTheVfoReadWhereTheModelHasThem) {
    for (const auto& m : radio_models()) {
        SCOPED_TRACE(std::string(m.settings_text));
        const auto cycle = slow_poll_cycle(m.model);
        const std::vector<P> got(cycle.begin(), cycle.end());
        const auto vfo = std::find(got.begin(), got.end(), P::Vfo);
        ASSERT_NE(vfo, got.end());
        const std::vector<P> named{P::SelectedFrequency, P::SelectedMode, P::OtherFrequency, P::OtherMode};
        if (m.vfo_reads) {
            EXPECT_TRUE(std::equal(named.begin(), named.end(), vfo + 1));
        } else {
            for (P r : named) EXPECT_EQ(std::find(got.begin(), got.end(), r), got.end());
        }
    }
}

TEST(LinkWatch, NextDeadlineIsWhereLostChangesItsAnswer) {
    const SteadyTime t0{};
    LinkWatch watch(t0);
    watch.frame_received(t0 + 1s);
    EXPECT_EQ(watch.next_deadline(), t0 + 3500ms);
    EXPECT_FALSE(watch.lost(watch.next_deadline() - 1ms));
    EXPECT_TRUE(watch.lost(watch.next_deadline()));

    LinkWatch powering(t0);
    powering.power_on_requested(t0 + 1s);
    EXPECT_EQ(powering.next_deadline(), t0 + 6s);  // the grace ends before the 7 s limit
    EXPECT_FALSE(powering.lost(t0 + 6s));
    EXPECT_FALSE(powering.power_on_pending());
    EXPECT_EQ(powering.next_deadline(), t0 + 8500ms);
}

TEST(LinkWatch, SilentRadioIsLostAfterTheLimitCountedFromTheLastFrame) {
    const SteadyTime t0{};
    LinkWatch watch(t0);
    EXPECT_FALSE(watch.lost(t0 + 2499ms));
    watch.frame_received(t0 + 2000ms);
    EXPECT_FALSE(watch.lost(t0 + 4499ms));
    EXPECT_TRUE(watch.lost(t0 + 4500ms));
}

TEST(LinkWatch, PowerOnGraceEndsAfterFiveSecondsOrAtTheFirstFrame) {
    const SteadyTime t0{};
    {
        LinkWatch watch(t0);
        watch.power_on_requested(t0 + 1s);
        EXPECT_FALSE(watch.lost(t0 + 5999ms));
        EXPECT_TRUE(watch.power_on_pending());
        EXPECT_FALSE(watch.lost(t0 + 6s));  // grace over: the loss count starts again now
        EXPECT_FALSE(watch.power_on_pending());
        EXPECT_FALSE(watch.lost(t0 + 8499ms));
        EXPECT_TRUE(watch.lost(t0 + 8500ms));
    }
    {
        LinkWatch watch(t0);
        watch.power_on_requested(t0);
        watch.frame_received(t0 + 3s);
        EXPECT_FALSE(watch.power_on_pending());
        EXPECT_TRUE(watch.lost(t0 + 5500ms));
    }
}

TEST(EventRepaint, ChangesWakeRepeatsWaitForTheQuietPeriod) {
    const SteadyTime t0{};
    EventRepaint filter;
    struct Step {
        Duration at;
        RadioEvent event;
        bool wakes;
    };
    const Step steps[] = {
        {0ms, ev::Value{ValueId::MeterS, 60}, true},     // first of its kind
        {40ms, ev::Value{ValueId::MeterS, 60}, false},   // repeat
        {45ms, ev::Value{ValueId::MeterAlc, 10}, true},  // another meter is its own kind
        {80ms, ev::Frequency{14'074'000}, true},
        {120ms, ev::Frequency{14'074'000}, false},
        {130ms, ev::Value{ValueId::MeterS, 61}, true},  // a changed value
        {200ms, ev::ScopeData{{1, 2, 3}}, true},        // sweeps always wake
        {210ms, ev::ScopeData{{1, 2, 3}}, true},
        {300ms, ev::Value{ValueId::MeterS, 61}, false},  // 90 ms after the last wake
        {460ms, ev::Value{ValueId::MeterS, 61}, true},   // a repeat wakes once the quiet period is over
        {470ms, ev::LinkLost{"x"}, true},
    };
    for (const Step& s : steps) EXPECT_EQ(filter.wake_for(s.event, t0 + s.at), s.wakes) << s.at.count();
}

}  // namespace
}  // namespace veltrana::comm
