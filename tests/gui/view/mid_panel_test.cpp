// The middle window (receive settings, meters, gains toggle), the gains window
// and the connection buttons, drawn headless against a real App with no radio.
#include <gtest/gtest.h>

#include <imgui.h>

#include "gui/view/connection_buttons.hpp"
#include "gui/view/gains_panel.hpp"
#include "gui/view/reception_panel.hpp"
#include "gui/view/panel_fixture.hpp"
#include "gui/view/view_helpers.hpp"

namespace veltrana::view {
namespace {

using app::WindowId;

// Adds nothing to PanelTest. No radio is linked, so every control can change only the App's local
// state.
class MidPanelTest : public test::PanelTest {};

TEST_F(MidPanelTest, ReceiveButtonsSetTheirFields) {
    auto& r = app->radio;
    // With the second VFO active, r.vfo() returns vfos[1], so the filter button must write there.
    r.active_vfo = true;
    draw([this] { draw_mid_panel(*app); });

    ASSERT_TRUE(driver->click("FIL3"));
    EXPECT_EQ(r.vfo().filter, 3);
    EXPECT_EQ(r.vfos[1].filter, 3);  // the active VFO
    ASSERT_TRUE(driver->click("AMP2"));
    EXPECT_EQ(r.values[comm::ValueId::Preamp], 2);
    ASSERT_TRUE(driver->click("OFF"));
    EXPECT_EQ(r.values[comm::ValueId::Preamp], 0);
    ASSERT_TRUE(driver->click("SLOW"));
    EXPECT_EQ(r.values[comm::ValueId::Agc], 3);
    ASSERT_TRUE(driver->click("FAST"));
    EXPECT_EQ(r.values[comm::ValueId::Agc], 1);

    // Each switch is clicked twice. The first click must change the value and the second must
    // restore it, whatever the starting value was.
    struct Switch {
        const char* label;
        comm::ValueId field;
    };
    for (const Switch s : {Switch{"NOISE BLANKER", comm::ValueId::NoiseBlanker},
                           Switch{"NOISE REDUCTION", comm::ValueId::NoiseReduction},
                           Switch{"ATT 20dB", comm::ValueId::Attenuator}, Switch{"TUNER INT.", comm::ValueId::Tuner}}) {
        const auto before = r.values[s.field];
        ASSERT_TRUE(driver->click(s.label)) << s.label;
        EXPECT_NE(r.values[s.field], before) << s.label;
        ASSERT_TRUE(driver->click(s.label)) << s.label;
        EXPECT_EQ(r.values[s.field], before) << s.label;
    }
}

// Only the transmitting flag decides which meters are drawn: one receive meter, or four transmit
// meters.
TEST_F(MidPanelTest, TransmittingSwapsTheSMeterForTheFourTransmitMeters) {
    constexpr const char* s_meter = "##meter Indicateur Signal (S-Meter / RX)";
    constexpr const char* tx_meters[] = {"##meter Puissance Émission (PO)",
                                         "##meter Rapport d'Ondes Stationnaires (SWR)", "##meter Contrôle ALC",
                                         "##meter Taux de Compression (COMP)"};
    draw([this] { draw_mid_panel(*app); });
    EXPECT_NE(driver->find_item(s_meter), nullptr);
    for (const char* m : tx_meters) EXPECT_EQ(driver->find_item(m), nullptr) << m;

    app->radio.transmitting = true;
    driver->frame();  // the very next frame
    EXPECT_EQ(driver->find_item(s_meter), nullptr);
    for (const char* m : tx_meters) EXPECT_NE(driver->find_item(m), nullptr) << m;
}

TEST_F(MidPanelTest, TransmitAndLockButtonsShowTheirState) {
    auto& r = app->radio;
    draw([this] { draw_transmit_block(*app); });
    EXPECT_NE(driver->find_item("RX VEILLE"), nullptr);
    EXPECT_NE(driver->find_item("LOCK\nOFF"), nullptr);

    // The click sets transmitting even though nothing answers. The button's label then follows
    // that flag on the next frame.
    ASSERT_TRUE(driver->click("RX VEILLE"));  // a radio that does not answer: display only
    EXPECT_TRUE(r.transmitting);
    driver->frame();
    EXPECT_NE(driver->find_item("TX ACTIF"), nullptr);
    ASSERT_TRUE(driver->click("TX ACTIF"));
    EXPECT_FALSE(r.transmitting);

    // With radio_alive set and not transmitting, the same button reads "RX ACTIF" instead of "RX
    // VEILLE".
    r.radio_alive = true;
    driver->frame();
    EXPECT_NE(driver->find_item("RX ACTIF"), nullptr);

    // The label holds a newline, so the text looked up has to match it exactly.
    ASSERT_TRUE(driver->click("LOCK\nOFF"));
    EXPECT_TRUE(r.tx_lock);
    driver->frame();
    EXPECT_NE(driver->find_item("LOCK\nON"), nullptr);
}

// The gains window's visibility is toggled from the middle panel and cleared by Fermer inside the
// gains window itself.
TEST_F(MidPanelTest, GainsToggleAndFermerShowAndHideTheGainsWindow) {
    auto& gains = app->window(WindowId::Gains);
    gains.visible = false;
    draw([this] { draw_mid_panel(*app); });
    ASSERT_TRUE(driver->click("REGLAGES GAINS & PUISSANCE"));
    EXPECT_TRUE(gains.visible);
    ASSERT_TRUE(driver->click("REGLAGES GAINS & PUISSANCE"));
    EXPECT_FALSE(gains.visible);

    gains.visible = true;
    draw([this] { draw_gains_panel(*app); });
    ASSERT_TRUE(driver->click("Fermer"));
    EXPECT_FALSE(gains.visible);
}

TEST_F(MidPanelTest, SliderFollowsThePointerAcrossItsBar) {
    auto& r = app->radio;
    r.values[comm::ValueId::AfGain] = 0;
    draw([this] { draw_gains_panel(*app); });
    const auto& bar = item("##Volume / AF Gain");
    EXPECT_FLOAT_EQ(bar.max.y - bar.min.y, 14.0f);

    // Moves the manual clock on first, so a last_user_action equal to now() can only have been
    // stamped by the click.
    clock.advance(std::chrono::seconds(1));
    driver->click_at(bar.centre());
    // The centre of the bar is a fraction of 0.5, and 0.5 × 255 = 127.5, which rounds to 128.
    EXPECT_EQ(r.values[comm::ValueId::AfGain], 128);  // 127.5 rounded
    EXPECT_EQ(level_percent(r.values[comm::ValueId::AfGain]), 50);
    EXPECT_EQ(r.last_user_action, clock.now());

    // A drag past either end stops at the limits; disconnected, the value stays local.
    driver->drag(bar.centre(), {bar.max.x + 40, bar.centre().y});
    EXPECT_EQ(r.values[comm::ValueId::AfGain], 255);
    driver->drag(bar.centre(), {bar.min.x - 40, bar.centre().y});
    EXPECT_EQ(r.values[comm::ValueId::AfGain], 0);
    // The drags change only the bar they start on. RF gain keeps the 255 it held before.
    EXPECT_EQ(r.values[comm::ValueId::RfGain], 255);  // its neighbour did not move
}

TEST_F(MidPanelTest, ConnectionButtonsReportAPortThatWillNotOpen) {
    // The path points to a file that was never created in the temporary folder, so opening the
    // port fails.
    app->settings.port_name = (folder.path() / "no-such-port").string();
    draw([this] { draw_connection_buttons(*app); });
    EXPECT_NE(driver->find_item(" Connecter le Transceiver "), nullptr);
    EXPECT_NE(driver->find_item("Recentrer 🚨"), nullptr);
    EXPECT_FLOAT_EQ(item("Allumer").max.x - item("Allumer").min.x, 85.0f);

    ASSERT_TRUE(driver->click(" Connecter le Transceiver "));
    EXPECT_FALSE(app->radio.connected);
    // The connect error goes to the App's err stream, which the fixture has captured.
    EXPECT_NE(err.str().find("Erreur : "), std::string::npos) << err.str();

    // err is emptied so the next check sees only the power-on attempt. rfind(…, 0) == 0 then tests
    // that the message begins with the prefix.
    err.str("");
    ASSERT_TRUE(driver->click("Allumer"));
    // The power-on button sets a reconnect budget of 2, even though this attempt fails as well.
    EXPECT_EQ(app->session.reconnect_budget, 2u);
    EXPECT_FALSE(app->radio.connected);
    EXPECT_EQ(err.str().rfind("Erreur : ", 0), 0u) << err.str();
}

// Hides the VFO window and moves it away first, so the test can see Recentrer bring back both its
// visibility and its default position.
TEST_F(MidPanelTest, RecentrerRestoresTheDefaultWindows) {
    app->window(WindowId::Vfo).visible = false;
    app->window(WindowId::Vfo).position[0] = 1234;
    draw([this] { draw_connection_buttons(*app); });
    ASSERT_TRUE(driver->click("Recentrer 🚨"));
    EXPECT_TRUE(app->window(WindowId::Vfo).visible);
    EXPECT_NE(app->window(WindowId::Vfo).position[0], 1234);
}

}  // namespace
}  // namespace veltrana::view

namespace veltrana::view {
namespace {

// What the selected model lacks is greyed out, keeps its field and says why.
TEST_F(MidPanelTest, ControlsTheModelLacksAreDisabledAndChangeNothing) {
    auto& r = app->radio;
    // The first model has no 20 dB attenuator step. Its own, smaller step replaces that button,
    // while the tuner button is drawn but disabled.
    app->select_model(comm::RadioModel::Ic9700);
    draw([this] { draw_mid_panel(*app); });
    ASSERT_NE(driver->find_item("ATT 10dB"), nullptr);  // the IC-9700's own step
    EXPECT_EQ(driver->find_item("ATT 20dB"), nullptr);
    const bool tuner = r.values[comm::ValueId::Tuner];
    // The click result is not asserted. The test only checks that the value did not change.
    driver->click("TUNER INT.");
    EXPECT_EQ(r.values[comm::ValueId::Tuner], tuner);
    ASSERT_TRUE(driver->click("ATT 10dB"));
    EXPECT_TRUE(r.values[comm::ValueId::Attenuator]);

    app->select_model(comm::RadioModel::Ic7100);
    app->window(WindowId::Gains).visible = true;
    const auto before = r.values[comm::ValueId::UsbRxLevel];
    draw([this] { draw_gains_panel(*app); });
    const auto* usb = driver->find_item("##Volume Carte Son USB (RX)");
    ASSERT_NE(usb, nullptr);
    // Drags from 2 points inside one end of the slider to 2 points inside the other. On an enabled
    // slider this would sweep nearly the whole range.
    driver->drag({usb->min.x + 2, usb->centre().y}, {usb->max.x - 2, usb->centre().y});
    EXPECT_EQ(r.values[comm::ValueId::UsbRxLevel], before);
    const auto* mod = driver->find_item("##Modulation Carte Son USB (TX)");
    ASSERT_NE(mod, nullptr);
    driver->drag({mod->min.x + 2, mod->centre().y}, {mod->max.x - 2, mod->centre().y});
    EXPECT_NE(r.values[comm::ValueId::UsbTxLevel], before);  // the IC-7100 has that one
    // unavailable_text turns the model's settings text into the message shown on disabled
    // controls.
    EXPECT_EQ(unavailable_text(app->model().settings_text), "Non disponible sur l'IC-7100");
}

}  // namespace
}  // namespace veltrana::view
