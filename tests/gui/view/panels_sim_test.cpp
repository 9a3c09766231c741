// From a click on a panel to the bytes the simulated radio receives, and from
// the radio's reports back to the panels.
#include <gtest/gtest.h>

#include <imgui.h>

#include "gui/view/connection_buttons.hpp"
#include "gui/view/gains_panel.hpp"
#include "gui/view/reception_panel.hpp"
#include "gui/view/vfo_panel.hpp"
#include "gui/view/panel_fixture.hpp"

namespace veltrana::view {
namespace {

// Draws the VFO, middle, gains and connection panels in one display and checks the bytes the
// simulated radio receives after each click, drag or state change.
class PanelsOnSimTest : public test::PanelTest {
protected:
    // Lives in the fixture rather than in the draw lambda, so the VFO panel's state carries over
    // from one frame to the next.
    VfoPanelState vfo;

    void SetUp() override {
        PanelTest::SetUp();
        // Side by side, so that every control is inside the display.
        driver = std::make_unique<ui::TestDriver>(*fonts_, ImVec2{1600, 1000});
        driver->set_draw([this] {
            // Wraps one panel in a fixed-size child window, so each panel keeps its own column
            // whatever it draws.
            const auto column = [](const char* id, float width, auto draw) {
                ImGui::BeginChild(id, {width, 980});
                draw();
                ImGui::EndChild();
            };
            column("vfo", 400, [&] { draw_vfo_panel(*app, vfo); });
            // Puts the next column beside the previous one instead of below it.
            ImGui::SameLine();
            column("mid", 380, [&] { draw_mid_panel(*app); });
            ImGui::SameLine();
            column("gains", 320, [&] { draw_gains_panel(*app); });
            ImGui::SameLine();
            column("bar", 420, [&] { draw_connection_buttons(*app); });
        });
    }
};

TEST_F(PanelsOnSimTest, ModeWithDataOnSendsTheModeThenTheDataState) {
    auto& r = app->radio;
    r.vfos[0].is_data_mode = true;
    // With active_vfo false the panels work on vfos[0], the entry set up just above.
    r.active_vfo = false;
    r.vfos[0].filter = 2;
    start_sim();
    connect_and_settle();
    // Frames sent while connecting carry earlier sequence numbers, so every search below starts
    // here.
    const auto from = sim->next_sequence();

    ASSERT_TRUE(driver->click("CW"));
    const auto mode = wait_frame({0x06, 0x03, 0x02}, from);
    ASSERT_TRUE(mode) << "no SetMode CW";
    // Searching from one past the mode frame's sequence makes the data-state frame count only if
    // it came after the mode frame.
    EXPECT_TRUE(wait_frame({0x1A, 0x06, 0x01, 0x02}, mode->sequence + 1)) << "no DATA on after the mode";
}

TEST_F(PanelsOnSimTest, FilterWithDataOnGoesWithTheCurrentMode) {
    auto& r = app->radio;
    r.vfos[0].mode = 0x01;
    r.vfos[0].is_data_mode = true;
    r.active_vfo = false;
    start_sim();
    connect_and_settle();
    const auto from = sim->next_sequence();

    ASSERT_TRUE(driver->click("FIL3"));
    const auto mode = wait_frame({0x06, 0x01, 0x03}, from);
    ASSERT_TRUE(mode) << "no SetMode USB FIL3";
    EXPECT_TRUE(wait_frame({0x1A, 0x06, 0x01, 0x03}, mode->sequence + 1));
    // The simulated radio's own state must hold the new filter, not just the frame log.
    EXPECT_EQ(sim->state().vfo_a.filter, 3);
}

TEST_F(PanelsOnSimTest, TransmitButtonKeysTheRadio) {
    start_sim();
    connect_and_settle();
    const auto from = sim->next_sequence();
    ASSERT_TRUE(driver->click("RX ACTIF"));
    const auto on = wait_frame({0x1C, 0x00, 0x01}, from);
    ASSERT_TRUE(on);
    // Draws one frame so the button shows its new label before it is clicked under that label.
    driver->frame();
    ASSERT_TRUE(driver->click("TX ACTIF"));
    EXPECT_TRUE(wait_frame({0x1C, 0x00, 0x00}, on->sequence + 1));
}

TEST_F(PanelsOnSimTest, TransmitWhileTheRadioIsOffOnlyChangesTheDisplay) {
    sim::SimOptions options;
    options.initial_state.powered = false;
    start_sim(options);
    ASSERT_FALSE(app->connect().has_value());
    driver->frame();
    ASSERT_TRUE(driver->click("RX VEILLE"));
    driver->frame();
    EXPECT_NE(driver->find_item("TX ACTIF"), nullptr);
    // Searches from sequence 0 for 400 ms, so no frame starting with these bytes may have been
    // sent at all since the start.
    EXPECT_FALSE(wait_frame({0x1C, 0x00}, 0, std::chrono::milliseconds(400)));
}

TEST_F(PanelsOnSimTest, RfPowerSliderAtItsRightEndSendsFullPower) {
    app->radio.values[comm::ValueId::RfPower] = 10;  // the state push then sends 00 10
    start_sim();
    connect_and_settle();
    const auto from = sim->next_sequence();

    const auto& bar = item("##Puissance Émission RF");
    // Dragging 30 px past the bar's right end must still give the top value, 255.
    driver->drag(bar.centre(), {bar.max.x + 30, bar.centre().y});
    EXPECT_EQ(app->radio.values[comm::ValueId::RfPower], 255);
    EXPECT_TRUE(wait_frame({0x14, 0x0A, 0x02, 0x55}, from));
}

TEST_F(PanelsOnSimTest, SlidersSendBeforeTheRadioAnswers) {
    sim::SimOptions options;
    options.initial_state.powered = false;
    start_sim(options);
    // The radio is off, so it never answers, which radio_alive is checked against below.
    ASSERT_FALSE(app->connect().has_value());
    app->radio.values[comm::ValueId::Squelch] = 0;
    driver->frame();
    // A click at the slider's centre sets a mid-range value, which is sent even though the radio
    // has not answered.
    driver->click_at(item("##Squelch").centre());
    EXPECT_FALSE(app->radio.radio_alive);
    EXPECT_TRUE(wait_frame({0x14, 0x03, 0x01, 0x28}, 0));  // 128
}

TEST_F(PanelsOnSimTest, PowerButtonsSwitchTheRadioAndTheLink) {
    start_sim();
    driver->frame();
    // Sets the fixture's last-pump time to now just before the click.
    last_pump_ = std::chrono::steady_clock::now();
    ASSERT_TRUE(driver->click("Allumer"));
    EXPECT_TRUE(app->radio.connected);
    EXPECT_EQ(app->session.reconnect_budget, 2u);
    EXPECT_TRUE(wait_frame({0x18, 0x01}, 0));
    // Waits until the radio has answered over the link that was just opened.
    ASSERT_TRUE(pump_until([&] { return app->radio.radio_alive; }));

    const auto from = sim->next_sequence();
    ASSERT_TRUE(driver->click("Éteindre"));
    EXPECT_FALSE(app->radio.connected);
    EXPECT_TRUE(wait_frame({0x18, 0x00}, from));
    driver->frame();
    // Once the link is closed, the panel again offers the button that opens a connection.
    EXPECT_NE(driver->find_item(" Connecter le Transceiver "), nullptr);
}

TEST_F(PanelsOnSimTest, RadioReportsReachThePanelsOnlyAfterTheUsersWindow) {
    start_sim();
    connect_and_settle();
    pump_for(std::chrono::milliseconds(600));  // the push's own stamp is old now
    ASSERT_EQ(app->radio.vfo().frequency, 14'074'000u);

    // A step change is a user action; the radio's dial moves just after it.
    ASSERT_TRUE(driver->click("##digit3"));
    // Taken after the step click, so only frequency reads that follow the radio's change are
    // counted.
    const auto hold_from = sim->next_sequence();
    sim->update_state([](sim::SimState& s) {
        s.vfo_a.frequency = 7'050'000;
        s.preamp = 2;
    });
    // The user keeps acting while the slow cycle comes round to the frequency read.
    bool polled = false;
    // Up to 400 steps of 30 ms, stamping a user action before each one so the hold window never
    // lapses while the slow cycle comes round.
    for (int i = 0; i < 400 && !polled; ++i) {
        app->stamp_user_action();
        pump_steps(1, std::chrono::milliseconds(30));
        // A zero timeout looks only at frames already received, without waiting.
        polled = wait_frame({0x03}, hold_from, std::chrono::milliseconds(0)).has_value();
    }
    ASSERT_TRUE(polled) << "no frequency read";
    for (int i = 0; i < 10; ++i) {  // time for its answer to come back
        app->stamp_user_action();
        pump_steps(1, std::chrono::milliseconds(10));
    }
    // Only the radio's frequency is tested here; the preamp value is checked after the window has
    // passed.
    EXPECT_EQ(app->radio.vfo().frequency, 14'074'000u) << "a report within 500 ms of the user's action won";

    // 600 ms without a user action puts the last stamp beyond the 500 ms window, so the radio's
    // reports may now reach the panels.
    clock.advance(std::chrono::milliseconds(600));
    EXPECT_TRUE(pump_until([&] { return app->radio.vfo().frequency == 7'050'000u; }));
    // The first VFO's entry must hold the new frequency too, not only the active-VFO accessor.
    EXPECT_EQ(app->radio.vfos[0].frequency, 7'050'000u);
    EXPECT_TRUE(pump_until([&] { return app->radio.values[comm::ValueId::Preamp] == 2; }));  // read by the slow cycle

    // Meters are never held back, and show in the meter block.
    app->stamp_user_action();
    // Set right after a fresh user action, so the check shows that meter reports are not held back
    // by the window.
    sim->update_state([](sim::SimState& s) { s.s_meter = 160; });
    EXPECT_TRUE(pump_until([&] { return app->radio.meters[comm::ValueId::MeterS] == 160; }));
}

}  // namespace
}  // namespace veltrana::view
