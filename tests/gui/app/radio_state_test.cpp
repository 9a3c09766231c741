#include "gui/app/radio_state.hpp"

#include <functional>

#include <gtest/gtest.h>

namespace veltrana::app {
namespace {

using namespace comm;

class RadioStateTest : public ::testing::Test {
protected:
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
    for (const auto& row : {Row{0ms, false}, Row{200ms, false}, Row{499ms, false}, Row{500ms, true},
                            Row{600ms, true}}) {
        SCOPED_TRACE(std::chrono::duration_cast<std::chrono::milliseconds>(row.after).count());
        RadioState fresh;
        fresh.last_user_action = state.last_user_action;
        EXPECT_EQ(apply_event(fresh, ev::Frequency{7'100'000}, fresh.last_user_action + row.after), row.applied);
        EXPECT_EQ(fresh.vfo().frequency, row.applied ? 7'100'000u : 14'074'000u);
        EXPECT_EQ(user_change_wins(fresh, fresh.last_user_action + row.after), !row.applied);
    }
}

TEST_F(RadioStateTest, MetersAndSweepsAreNeverHeldBack) {
    apply_after(ev::Meter{0x02, 120}, 10ms);
    EXPECT_EQ(state.s_meter, 120);
    // Neither a sweep nor a lost link is a field of the state.
    const RadioState before = state;
    EXPECT_FALSE(apply_after(ev::ScopeData{{1, 2, 3}}, 10ms));
    EXPECT_FALSE(apply_after(ev::LinkLost{"Radio muette"}, 10ms));
    EXPECT_EQ(state.s_meter, before.s_meter);
    EXPECT_EQ(state.vfo().frequency, before.vfo().frequency);
}

TEST_F(RadioStateTest, FrequencyGoesToTheActiveVfo) {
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

TEST_F(RadioStateTest, ModeGoesToTheActiveVfoOnly) {
    state.active_vfo = true;
    apply_after(ev::Mode{0x02, 0x03, true}, 1s);
    EXPECT_EQ(mode_of(state.vfo()), std::tuple(0x03, 0x02, true));
    EXPECT_EQ(mode_of(state.vfos[1]), std::tuple(0x03, 0x02, true));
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
    EXPECT_FALSE(apply_after(ev::ActiveVfo{true}, 1s));  // same frequency on both VFOs
    EXPECT_TRUE(state.active_vfo);
}

TEST_F(RadioStateTest, MeterKindsPickTheirMeter) {
    struct Row {
        std::uint8_t kind;
        std::uint8_t RadioState::*meter;
    };
    const Row rows[] = {{0x02, &RadioState::s_meter},   {0x11, &RadioState::po_meter},
                        {0x12, &RadioState::swr_meter}, {0x13, &RadioState::alc_meter},
                        {0x14, &RadioState::comp_meter}};
    std::uint8_t RadioState::*all[] = {&RadioState::s_meter, &RadioState::po_meter, &RadioState::swr_meter,
                                        &RadioState::alc_meter, &RadioState::comp_meter};
    for (const auto& row : rows) {
        SCOPED_TRACE(int{row.kind});
        RadioState fresh;
        apply_event(fresh, ev::Meter{row.kind, 77}, SteadyTime{});
        for (auto meter : all) EXPECT_EQ(fresh.*meter, meter == row.meter ? 77 : 0);
    }
    for (std::uint8_t kind : {0x01, 0x00, 0x15}) {
        RadioState fresh;
        apply_event(fresh, ev::Meter{kind, 77}, SteadyTime{});
        for (auto meter : all) EXPECT_EQ(fresh.*meter, 0) << "kind " << int{kind};
    }
}

TEST_F(RadioStateTest, EverySingleFieldEventSetsItsField) {
    struct Row {
        const char* name;
        RadioEvent event;
        std::function<bool(const RadioState&)> holds;
    };
    const Row rows[] = {
        {"split", ev::Split{true}, [](auto& s) { return s.split_active; }},
        {"tx", ev::Transmitting{true}, [](auto& s) { return s.transmitting; }},
        {"af", ev::AfGain{11}, [](auto& s) { return s.af_gain == 11; }},
        {"rf", ev::RfGain{12}, [](auto& s) { return s.rf_gain == 12; }},
        {"sql", ev::Squelch{13}, [](auto& s) { return s.squelch == 13; }},
        {"power", ev::RfPower{14}, [](auto& s) { return s.rf_power == 14; }},
        {"mic", ev::MicGain{15}, [](auto& s) { return s.mic_gain == 15; }},
        {"comp", ev::CompLevel{16}, [](auto& s) { return s.comp_level == 16; }},
        {"monitor", ev::MonitorLevel{17}, [](auto& s) { return s.monitor_level == 17; }},
        {"preamp", ev::Preamp{2}, [](auto& s) { return s.preamp == 2; }},
        {"att", ev::Attenuator{true}, [](auto& s) { return s.attenuator; }},
        {"agc", ev::Agc{3}, [](auto& s) { return s.agc == 3; }},
        {"tuner", ev::Tuner{true}, [](auto& s) { return s.tuner; }},
        {"nb", ev::NoiseBlanker{true}, [](auto& s) { return s.noise_blanker; }},
        {"nr", ev::NoiseReduction{true}, [](auto& s) { return s.noise_reduction; }},
        {"nb level", ev::NoiseBlankerLevel{18}, [](auto& s) { return s.noise_blanker_level == 18; }},
        {"nr level", ev::NoiseReductionLevel{19}, [](auto& s) { return s.noise_reduction_level == 19; }},
        {"span", ev::ScopeSpan{200'000}, [](auto& s) { return s.scope_span == 200'000; }},
        {"usb rx", ev::UsbRxLevel{20}, [](auto& s) { return s.usb_rx_level == 20; }},
        {"usb tx", ev::UsbTxLevel{21}, [](auto& s) { return s.usb_tx_level == 21; }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RadioState held;
        held.last_user_action = state.last_user_action;
        EXPECT_FALSE(apply_event(held, row.event, held.last_user_action + 100ms));
        EXPECT_FALSE(row.holds(held)) << "applied within 500 ms";

        RadioState fresh;
        fresh.last_user_action = state.last_user_action;
        EXPECT_FALSE(apply_event(fresh, row.event, fresh.last_user_action + 500ms));
        EXPECT_TRUE(row.holds(fresh));
    }
}

TEST_F(RadioStateTest, FirstContactOncePerConnectionAndNotOnLinkLost) {
    EXPECT_FALSE(begin_first_contact(state, ev::LinkLost{"Radio muette"}));
    EXPECT_FALSE(state.radio_alive);
    EXPECT_TRUE(begin_first_contact(state, ev::Meter{0x02, 10}));
    EXPECT_TRUE(state.radio_alive);
    EXPECT_FALSE(begin_first_contact(state, ev::Frequency{7'000'000}));
    state.radio_alive = false;  // a new connection
    EXPECT_TRUE(begin_first_contact(state, ev::ScopeData{}));
}

TEST_F(RadioStateTest, FullStatePushIsThirtyCommandsInOrder) {
    // Distinct values everywhere, so that any two swapped fields show.
    RadioState s;
    s.vfos[0].frequency = 7'074'000, s.vfos[0].mode = 0x00, s.vfos[0].filter = 2, s.vfos[0].is_data_mode = true;
    s.vfos[1].frequency = 10'136'000, s.vfos[1].mode = 0x03, s.vfos[1].filter = 3, s.vfos[1].is_data_mode = false;
    s.active_vfo = true, s.split_active = true;
    s.af_gain = 1, s.rf_gain = 2, s.squelch = 3, s.mic_gain = 4, s.rf_power = 5, s.comp_level = 6;
    s.monitor_level = 7, s.preamp = 1, s.attenuator = true, s.agc = 3, s.tuner = true;
    s.noise_blanker = true, s.noise_reduction = false, s.noise_blanker_level = 8, s.noise_reduction_level = 9;
    s.scope_enabled = true, s.scope_span = 100'000, s.usb_rx_level = 10, s.usb_tx_level = 11, s.transmitting = true;

    const std::vector<RadioCommand> expected{
        cmd::SelectVfo{false},          cmd::SetFrequency{7'074'000},     cmd::SetMode{0x00, 2},
        cmd::SetDataMode{true},         cmd::SelectVfo{true},             cmd::SetFrequency{10'136'000},
        cmd::SetMode{0x03, 3},          cmd::SetDataMode{false},          cmd::SelectVfo{true},
        cmd::SetSplit{true},            cmd::SetAfGain{1},                cmd::SetRfGain{2},
        cmd::SetSquelch{3},             cmd::SetMicGain{4},               cmd::SetRfPower{5},
        cmd::SetCompLevel{6},           cmd::SetMonitorLevel{7},          cmd::SetPreamp{1},
        cmd::SetAttenuator{true},       cmd::SetAgc{3},                   cmd::SetTuner{true},
        cmd::SetNoiseBlanker{true},     cmd::SetNoiseReduction{false},    cmd::SetNoiseBlankerLevel{8},
        cmd::SetNoiseReductionLevel{9}, cmd::SetScope{true},              cmd::SetScopeSpan{100'000},
        cmd::SetUsbRxLevel{10},         cmd::SetUsbTxLevel{11},           cmd::SetPtt{false},
    };
    const auto commands = full_state_commands(s);
    ASSERT_EQ(commands.size(), 30u);
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(commands[i], expected[i]) << "command #" << i + 1;
}

}  // namespace
}  // namespace veltrana::app
