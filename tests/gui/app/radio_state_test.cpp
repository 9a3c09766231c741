/*
 * Tests how radio reports are folded into the shared radio state and how that state is turned back
 * into radio commands. The fixture keeps one state whose last user change is the manual clock's
 * current time, and each test applies events at a chosen offset from it through apply_event.
 * Events less than 500 ms after a user change are held back, except meters, and an event that is
 * not a state field changes nothing. Other tests check which VFO an event lands on, when first
 * contact begins, and the exact order of the full state push.
 */
#include "gui/app/radio_state.hpp"

#include <functional>

#include <gtest/gtest.h>

namespace veltrana::app {
namespace {

using namespace comm;

class RadioStateTest : public ::testing::Test {
protected:
    // Every offset given to apply_after is measured from this moment, so the tests do not depend
    // on where the manual clock starts.
    RadioStateTest() { state.last_user_action = clock.now(); }

    // Applies an event `after` the user's last change.
    bool apply_after(const RadioEvent& event, Duration after) {
        return apply_event(state, event, state.last_user_action + after);
    }

    ManualClock clock;
    RadioState state;
};

TEST_F(RadioStateTest, UserChangesWinOverReportsFor500Ms) {
    struct Row {
        Duration after;
        bool applied;
    };
    // The rows frame the 500 ms boundary: 499 ms is still held and exactly 500 ms is applied, so
    // the hold ends at the boundary itself.
    for (const auto& row : {Row{0ms, false}, Row{200ms, false}, Row{499ms, false}, Row{500ms, true},
                            Row{600ms, true}}) {
        SCOPED_TRACE(std::chrono::duration_cast<std::chrono::milliseconds>(row.after).count());
        // A new state per row keeps an earlier row's accepted frequency from showing in the next
        // one; 14'074'000 is the default first VFO's frequency.
        RadioState fresh;
        fresh.last_user_action = state.last_user_action;
        EXPECT_EQ(apply_event(fresh, ev::Frequency{7'100'000}, fresh.last_user_action + row.after), row.applied);
        EXPECT_EQ(fresh.vfo().frequency, row.applied ? 7'100'000u : 14'074'000u);
        // user_change_wins must always be the opposite of whether the report was applied, at the
        // same moment.
        EXPECT_EQ(user_change_wins(fresh, fresh.last_user_action + row.after), !row.applied);
    }
}

TEST_F(RadioStateTest, MetersAndSweepsAreNeverHeldBack) {
    // Only 10 ms after the user's change, well inside the 500 ms hold, the meter still lands.
    apply_after(ev::Value{ValueId::MeterS, 120}, 10ms);
    EXPECT_EQ(state.meters[comm::ValueId::MeterS], 120);
    // Neither a sweep nor a lost link is a field of the state.
    const RadioState before = state;
    // Both calls return false and, as the comparisons below check, leave the meters and the
    // frequency as they were.
    EXPECT_FALSE(apply_after(ev::ScopeData{{1, 2, 3}}, 10ms));
    EXPECT_FALSE(apply_after(ev::LinkLost{"Radio muette"}, 10ms));
    EXPECT_EQ(state.meters[comm::ValueId::MeterS], before.meters[comm::ValueId::MeterS]);
    EXPECT_EQ(state.vfo().frequency, before.vfo().frequency);
}

// With active_vfo false the first VFO gets the report and with it true the second; the other one
// keeps its frequency.
TEST_F(RadioStateTest, FrequencyGoesToTheActiveVfo) {
    // One second is past the hold, so the report is applied, and true reports that the current
    // frequency changed.
    EXPECT_TRUE(apply_after(ev::Frequency{7'050'000}, 1s));
    EXPECT_EQ(state.vfo().frequency, 7'050'000u);
    EXPECT_EQ(state.vfos[0].frequency, 7'050'000u);
    EXPECT_EQ(state.vfos[1].frequency, 14'074'000u);

    state.active_vfo = true;
    EXPECT_TRUE(apply_after(ev::Frequency{3'600'000}, 1s));
    EXPECT_EQ(state.vfo().frequency, 3'600'000u);
    EXPECT_EQ(state.vfos[0].frequency, 7'050'000u);
    EXPECT_EQ(state.vfos[1].frequency, 3'600'000u);
}

// One VFO's mode, filter and DATA flag.
auto mode_of(const database::VfoState& v) { return std::tuple(v.mode, v.filter, v.is_data_mode); }

// Both mode events are applied past the hold; each must leave the other VFO's mode, filter and
// DATA flag as they were.
TEST_F(RadioStateTest, ModeGoesToTheActiveVfoOnly) {
    state.active_vfo = true;
    apply_after(ev::Mode{0x02, 0x03, true}, 1s);
    // The tuple order is mode, filter, DATA: so ev::Mode{0x02, 0x03, true} is expected to give
    // mode 0x03 and filter 0x02.
    EXPECT_EQ(mode_of(state.vfo()), std::tuple(0x03, 0x02, true));
    EXPECT_EQ(mode_of(state.vfos[1]), std::tuple(0x03, 0x02, true));
    // (0x01, 0x01, false) is the untouched first VFO's default.
    EXPECT_EQ(mode_of(state.vfos[0]), std::tuple(0x01, 0x01, false));

    state.active_vfo = false;
    apply_after(ev::Mode{0x03, 0x00, false}, 1s);
    EXPECT_EQ(mode_of(state.vfos[0]), std::tuple(0x00, 0x03, false));
    EXPECT_EQ(mode_of(state.vfos[1]), std::tuple(0x03, 0x02, true));
}

TEST_F(RadioStateTest, ActiveVfoReloadsThatVfosValues) {
    state.vfos[0].frequency = 14'200'000;
    state.vfos[0].mode = 0x01, state.vfos[0].filter = 1, state.vfos[0].is_data_mode = false;
    state.vfos[1].frequency = 7'100'000;
    state.vfos[1].mode = 0x00, state.vfos[1].filter = 3, state.vfos[1].is_data_mode = true;

    // A change of VFO that moves the current frequency reports it (the station lists follow).
    EXPECT_TRUE(apply_after(ev::ActiveVfo{true}, 1s));
    EXPECT_TRUE(state.active_vfo);
    EXPECT_EQ(state.vfo().frequency, 7'100'000u);
    EXPECT_EQ(mode_of(state.vfo()), std::tuple(0x00, 0x03, true));

    apply_after(ev::ActiveVfo{false}, 1s);
    EXPECT_FALSE(state.active_vfo);
    EXPECT_EQ(state.vfo().frequency, 14'200'000u);
    EXPECT_EQ(mode_of(state.vfo()), std::tuple(0x01, 0x01, false));

    state.vfos[1].frequency = 14'200'000;
    // With both VFOs on 14.2 MHz the switch still happens, but no frequency change is reported, so
    // the call returns false.
    EXPECT_FALSE(apply_after(ev::ActiveVfo{true}, 1s));  // same frequency on both VFOs
    EXPECT_TRUE(state.active_vfo);
}

TEST_F(RadioStateTest, MetersLandInTheirOwnSlotAndLeaveTheStoredValues) {
    // Only rows that are not stored are meters; stored ones are skipped here and tested with the
    // field events.
    for (const auto& row : comm::value_table()) {
        if (row.stored()) continue;
        SCOPED_TRACE(std::string(row.name));
        RadioState fresh;
        // SteadyTime{} as the time is enough, since meters are never held back.
        apply_event(fresh, ev::Value{row.id, 77}, SteadyTime{});
        for (const auto& other : comm::value_table())
            if (!other.stored()) EXPECT_EQ(fresh.meters[other.id], other.id == row.id ? 77 : 0);
        // A meter must leave every stored value at its default.
        EXPECT_EQ(fresh.values, RadioState{}.values);
    }
}

// For each field, a state whose user changed something 100 ms ago must ignore the event, and a
// second new state must take it at exactly 500 ms.
TEST_F(RadioStateTest, EverySingleFieldEventSetsItsField) {
    struct Row {
        const char* name;
        RadioEvent event;
        std::function<bool(const RadioState&)> holds;
    };
    const Row rows[] = {
        {"split", ev::Split{true}, [](auto& s) { return s.split_active; }},
        {"tx", ev::Transmitting{true}, [](auto& s) { return s.transmitting; }},
        {"af", ev::Value{ValueId::AfGain, 11}, [](auto& s) { return s.values[comm::ValueId::AfGain] == 11; }},
        {"rf", ev::Value{ValueId::RfGain, 12}, [](auto& s) { return s.values[comm::ValueId::RfGain] == 12; }},
        {"sql", ev::Value{ValueId::Squelch, 13}, [](auto& s) { return s.values[comm::ValueId::Squelch] == 13; }},
        {"power", ev::Value{ValueId::RfPower, 14}, [](auto& s) { return s.values[comm::ValueId::RfPower] == 14; }},
        {"mic", ev::Value{ValueId::MicGain, 15}, [](auto& s) { return s.values[comm::ValueId::MicGain] == 15; }},
        {"comp", ev::Value{ValueId::CompLevel, 16}, [](auto& s) { return s.values[comm::ValueId::CompLevel] == 16; }},
        {"monitor", ev::Value{ValueId::MonitorLevel, 17},
         [](auto& s) { return s.values[comm::ValueId::MonitorLevel] == 17; }},
        {"preamp", ev::Value{ValueId::Preamp, 2}, [](auto& s) { return s.values[comm::ValueId::Preamp] == 2; }},
        {"att", ev::Value{ValueId::Attenuator, true}, [](auto& s) { return s.values[comm::ValueId::Attenuator]; }},
        {"agc", ev::Value{ValueId::Agc, 3}, [](auto& s) { return s.values[comm::ValueId::Agc] == 3; }},
        {"tuner", ev::Value{ValueId::Tuner, true}, [](auto& s) { return s.values[comm::ValueId::Tuner]; }},
        {"nb", ev::Value{ValueId::NoiseBlanker, true}, [](auto& s) { return s.values[comm::ValueId::NoiseBlanker]; }},
        {"nr", ev::Value{ValueId::NoiseReduction, true},
         [](auto& s) { return s.values[comm::ValueId::NoiseReduction]; }},
        {"nb level", ev::Value{ValueId::NbLevel, 18}, [](auto& s) { return s.values[comm::ValueId::NbLevel] == 18; }},
        {"nr level", ev::Value{ValueId::NrLevel, 19}, [](auto& s) { return s.values[comm::ValueId::NrLevel] == 19; }},
        {"span", ev::ScopeSpan{200'000}, [](auto& s) { return s.scope_span == 200'000; }},
        {"usb rx", ev::Value{ValueId::UsbRxLevel, 20},
         [](auto& s) { return s.values[comm::ValueId::UsbRxLevel] == 20; }},
        {"usb tx", ev::Value{ValueId::UsbTxLevel, 21},
         [](auto& s) { return s.values[comm::ValueId::UsbTxLevel] == 21; }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RadioState held;
        held.last_user_action = state.last_user_action;
        // apply_event returns false in both cases here: none of these events moves the current
        // frequency.
        EXPECT_FALSE(apply_event(held, row.event, held.last_user_action + 100ms));
        // A held event must leave the field at its default, so each holds check is false on a new
        // state.
        EXPECT_FALSE(row.holds(held)) << "applied within 500 ms";

        RadioState fresh;
        fresh.last_user_action = state.last_user_action;
        EXPECT_FALSE(apply_event(fresh, row.event, fresh.last_user_action + 500ms));
        EXPECT_TRUE(row.holds(fresh));
    }
}

// A lost link never counts as contact; the first other event sets radio_alive and returns true,
// later events return false until radio_alive is cleared again.
TEST_F(RadioStateTest, FirstContactOncePerConnectionAndNotOnLinkLost) {
    EXPECT_FALSE(begin_first_contact(state, ev::LinkLost{"Radio muette"}));
    EXPECT_FALSE(state.radio_alive);
    EXPECT_TRUE(begin_first_contact(state, ev::Value{ValueId::MeterS, 10}));
    EXPECT_TRUE(state.radio_alive);
    EXPECT_FALSE(begin_first_contact(state, ev::Frequency{7'000'000}));
    state.radio_alive = false;  // a new connection
    // Even an empty sweep counts as first contact.
    EXPECT_TRUE(begin_first_contact(state, ev::ScopeData{}));
}

TEST_F(RadioStateTest, FullStatePushIsEveryCommandInOrder) {
    // Distinct values everywhere, so that any two swapped fields show.
    RadioState s;
    // VFO 0 and VFO 1 get different frequencies, modes, filters and DATA flags, so a mix-up
    // between the two VFOs would show.
    s.vfos[0].frequency = 7'074'000, s.vfos[0].mode = 0x00, s.vfos[0].filter = 2, s.vfos[0].is_data_mode = true;
    s.vfos[1].frequency = 10'136'000, s.vfos[1].mode = 0x03, s.vfos[1].filter = 3, s.vfos[1].is_data_mode = false;
    s.active_vfo = true, s.split_active = true;
    s.values[comm::ValueId::AfGain] = 1, s.values[comm::ValueId::RfGain] = 2, s.values[comm::ValueId::Squelch] = 3,
    s.values[comm::ValueId::MicGain] = 4, s.values[comm::ValueId::RfPower] = 5, s.values[comm::ValueId::CompLevel] = 6;
    s.values[comm::ValueId::MonitorLevel] = 7, s.values[comm::ValueId::Preamp] = 1,
    s.values[comm::ValueId::Attenuator] = true, s.values[comm::ValueId::Agc] = 3, s.values[comm::ValueId::Tuner] = true;
    s.values[comm::ValueId::NoiseBlanker] = true, s.values[comm::ValueId::NoiseReduction] = false,
    s.values[comm::ValueId::NbLevel] = 8, s.values[comm::ValueId::NrLevel] = 9;
    s.scope_enabled = true, s.scope_span = 100'000, s.values[comm::ValueId::UsbRxLevel] = 10,
    s.values[comm::ValueId::UsbTxLevel] = 11, s.values[comm::ValueId::AutoNotch] = 1, s.transmitting = true;

    // Each VFO in turn is selected and given its frequency, mode with filter, and DATA flag; then
    // the active VFO, here the second, is selected again, before split and the other values.
    const std::vector<RadioCommand> expected{
        cmd::SelectVfo{false},
        cmd::SetFrequency{7'074'000},
        cmd::SetMode{0x00, 2},
        cmd::SetDataMode{true},
        cmd::SelectVfo{true},
        cmd::SetFrequency{10'136'000},
        cmd::SetMode{0x03, 3},
        cmd::SetDataMode{false},
        cmd::SelectVfo{true},
        cmd::SetSplit{true},
        cmd::SetValue{ValueId::AfGain, 1},
        cmd::SetValue{ValueId::RfGain, 2},
        cmd::SetValue{ValueId::Squelch, 3},
        cmd::SetValue{ValueId::MicGain, 4},
        cmd::SetValue{ValueId::RfPower, 5},
        cmd::SetValue{ValueId::CompLevel, 6},
        cmd::SetValue{ValueId::MonitorLevel, 7},
        cmd::SetValue{ValueId::Preamp, 1},
        cmd::SetValue{ValueId::Attenuator, true},
        cmd::SetValue{ValueId::Agc, 3},
        cmd::SetValue{ValueId::Tuner, true},
        cmd::SetValue{ValueId::NoiseBlanker, true},
        cmd::SetValue{ValueId::NoiseReduction, false},
        cmd::SetValue{ValueId::NbLevel, 8},
        cmd::SetValue{ValueId::NrLevel, 9},
        cmd::SetScope{true},
        cmd::SetScopeSpan{100'000},
        cmd::SetValue{ValueId::UsbRxLevel, 10},
        cmd::SetValue{ValueId::UsbTxLevel, 11},
        cmd::SetValue{ValueId::AutoNotch, 1},
        cmd::SetPtt{false},
    };
    const auto commands = full_state_commands(s);
    // The size check comes first, so the loop below never indexes past the end of commands; 31 is
    // 8 VFO commands, one reselect, split, 15 values, scope and span, 3 more values and PTT.
    ASSERT_EQ(commands.size(), 31u);
    // The 1-based command number in the message points at the first entry out of order.
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(commands[i], expected[i]) << "command #" << i + 1;
}

}  // namespace
}  // namespace veltrana::app
