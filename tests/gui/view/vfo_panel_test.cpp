// The VFO window drawn headless against a real App: digits, knob, wheel, arrow
// keys and the VFO buttons, without a radio (the radio is marked as answering
// where a rule needs it; with no link nothing can be sent).
#include <gtest/gtest.h>

#include <imgui.h>

#include <fstream>

#include "database/csv_backup.hpp"
#include "database/database.hpp"
#include "gui/view/panel_logic.hpp"
#include "gui/view/vfo_panel.hpp"
#include "gui/view/panel_fixture.hpp"

namespace veltrana::view {
namespace {

// Draws the VFO panel inside a child region like the desktop's scrolling region. Window input is
// handled in the same frame, after drawing, with that frame's wheel delta. One frame is drawn in
// SetUp so that items can be found at once.
class VfoPanelTest : public test::PanelTest {
protected:
    VfoPanelState vfo;

    void SetUp() override {
        PanelTest::SetUp();
        driver->set_draw([this] {
            // Inside the scrolling region the desktop gives every window's content.
            ImGui::BeginChild("##window_scroll", {0, 0}, ImGuiChildFlags_None,
                              ImGuiWindowFlags_NavFlattened | ImGuiWindowFlags_NoScrollWithMouse);
            draw_vfo_panel(*app, vfo);
            vfo_window_input(*app, vfo, ImGui::GetIO().MouseWheel);
            ImGui::EndChild();
        });
        driver->frame();
    }
    // Sets VFO A, which is the VFO that vfo() returns in these tests, together with the tuning
    // step.
    void tune_to(std::uint64_t hz, std::uint64_t step) {
        app->radio.vfos[0].frequency = hz;
        app->settings.vfo_step = step;
    }
    // The pointer over the readout: the wheel and the arrow keys apply.
    void hover_readout() { driver->move_to(item("##digit0").centre()); }
};

// Up adds one step: 7,100,000 + 1,000 = 7,101,000. The clock is moved forward first, so
// last_user_action must equal the new time. At 74.8 MHz another step up is refused, and 30 kHz
// minus a 1 MHz step stays at 30 kHz.
TEST_F(VfoPanelTest, ArrowKeysTuneByTheStepWithinTheModelsRange) {
    app->radio.radio_alive = true;
    hover_readout();
    ASSERT_TRUE(vfo.frequency_display_hovered);

    tune_to(7'100'000, 1'000);
    clock.advance(std::chrono::seconds(1));
    driver->key_tap(ImGuiKey_UpArrow);
    EXPECT_EQ(app->radio.vfo().frequency, 7'101'000u);
    EXPECT_EQ(app->radio.vfos[0].frequency, 7'101'000u);
    EXPECT_EQ(app->radio.last_user_action, clock.now());

    tune_to(74'800'000, 1'000);  // the IC-7300's top
    driver->key_tap(ImGuiKey_UpArrow);
    EXPECT_EQ(app->radio.vfo().frequency, 74'800'000u);

    tune_to(30'000, 1'000'000);
    driver->key_tap(ImGuiKey_DownArrow);
    EXPECT_EQ(app->radio.vfo().frequency, 30'000u);

    // A radio that does not answer takes no keys.
    app->radio.radio_alive = false;
    tune_to(7'100'000, 1'000);
    driver->key_tap(ImGuiKey_UpArrow);
    EXPECT_EQ(app->radio.vfo().frequency, 7'100'000u);
}

// Left multiplies the step by ten and Right divides it by ten. 1 MHz is the top and 1 Hz the
// bottom, and a step of 2,500, which is not a power of ten, is left as it is.
TEST_F(VfoPanelTest, LeftAndRightWalkTheStandardStepsOnly) {
    app->radio.radio_alive = true;
    hover_readout();
    struct Case {
        std::uint64_t step;
        ImGuiKey key;
        std::uint64_t expected;
    };
    const Case cases[] = {
        {1'000'000, ImGuiKey_LeftArrow, 1'000'000}, {1'000'000, ImGuiKey_RightArrow, 100'000},
        {1, ImGuiKey_RightArrow, 1},                {10, ImGuiKey_LeftArrow, 100},
        {2'500, ImGuiKey_LeftArrow, 2'500},         {2'500, ImGuiKey_RightArrow, 2'500},
    };
    for (const auto& c : cases) {
        app->settings.vfo_step = c.step;
        driver->key_tap(c.key);
        EXPECT_EQ(app->settings.vfo_step, c.expected) << c.step;
    }
    // Up and Down still use a custom step.
    tune_to(7'100'000, 2'500);
    driver->key_tap(ImGuiKey_UpArrow);
    EXPECT_EQ(app->radio.vfo().frequency, 7'102'500u);
}

// A wheel movement counts as a single step per frame whatever its size, so +3 gives one step up
// and −2 one step down. Over the transmit block, hovered is false and the frequency stays.
TEST_F(VfoPanelTest, OneWheelMovementPerFrameIsOneStepAndOnlyOverTheDisplay) {
    app->radio.radio_alive = true;
    tune_to(7'100'000, 1'000);
    const ImVec2 readout = item("##digit3").centre();
    driver->wheel(readout, 1.0f);
    EXPECT_EQ(app->radio.vfo().frequency, 7'101'000u);
    driver->wheel(readout, 3.0f);  // three notches in one frame
    EXPECT_EQ(app->radio.vfo().frequency, 7'102'000u);
    driver->wheel(readout, -2.0f);
    EXPECT_EQ(app->radio.vfo().frequency, 7'101'000u);

    // Below the double-VFO display (the transmit block) the wheel does nothing.
    driver->wheel(item("RX ACTIF").centre(), 1.0f);
    EXPECT_FALSE(vfo.frequency_display_hovered);
    EXPECT_EQ(app->radio.vfo().frequency, 7'101'000u);
}

TEST_F(VfoPanelTest, WheelOverTheDisplayTunesWithoutScrollingAShortWindow) {
    // A 300-pixel-high driver makes the window shorter than its content. The scroll value is
    // recorded each frame and must stay 0 while the wheel tunes down 1 kHz.
    driver = std::make_unique<ui::TestDriver>(*fonts_, ImVec2{420, 300});
    float scroll = 0;
    driver->set_draw([&] {
        draw_vfo_panel(*app, vfo);
        vfo_window_input(*app, vfo, ImGui::GetIO().MouseWheel);
        scroll = ImGui::GetScrollY();
    });
    driver->frame();
    app->radio.radio_alive = true;
    tune_to(7'100'000, 1'000);
    const ImVec2 readout = item("##digit3").centre();
    driver->wheel(readout, -1.0f);
    driver->frames(2);
    EXPECT_EQ(app->radio.vfo().frequency, 7'099'000u);
    EXPECT_EQ(scroll, 0.0f);
}

TEST_F(VfoPanelTest, SpaceBarKeysAnywhereInTheWindowWhileTheRadioAnswers) {
    auto& r = app->radio;
    r.radio_alive = true;
    driver->frame();
    driver->move_to(item("RX ACTIF").centre());  // outside the double-VFO display

    // With the lock off, Space is push-to-talk and transmits only while held. With the lock on,
    // each tap toggles transmission. When the radio does not answer, Space does nothing.
    r.tx_lock = false;  // push-to-talk
    driver->key_press(ImGuiKey_Space);
    EXPECT_TRUE(r.transmitting);
    driver->key_release(ImGuiKey_Space);
    EXPECT_FALSE(r.transmitting);

    r.tx_lock = true;  // each press toggles
    driver->key_tap(ImGuiKey_Space);
    EXPECT_TRUE(r.transmitting);
    driver->key_tap(ImGuiKey_Space);
    EXPECT_FALSE(r.transmitting);

    r.radio_alive = false;
    driver->key_tap(ImGuiKey_Space);
    EXPECT_FALSE(r.transmitting);
}

TEST_F(VfoPanelTest, ClickingADigitChoosesItsPlaceValueAsTheStep) {
    tune_to(14'074'000, 10);
    driver->frame();
    // Digits are counted from the first one shown. 14.074.000 has eight digits, so digit2 is 100
    // kHz and digit7 is 1 Hz. 144.300.000 has nine, so digit0 is 100 MHz.
    ASSERT_TRUE(driver->click("##digit2"));  // 14.074.000: the 100 kHz digit
    EXPECT_EQ(app->settings.vfo_step, 100'000u);
    EXPECT_EQ(step_name(app->settings.vfo_step), "100 kHz");
    ASSERT_TRUE(driver->click("##digit7"));
    EXPECT_EQ(app->settings.vfo_step, 1u);

    tune_to(144'300'000, 10);  // nine digits from 100 MHz on
    driver->frame();
    ASSERT_TRUE(driver->click("##digit0"));
    EXPECT_EQ(app->settings.vfo_step, 100'000'000u);
}

// Typed text is read in MHz, with a comma or a dot as the decimal mark: "7,074" tunes to 7,074,000
// Hz. "450" is outside the IC-7300's range, so the entry stays open with the error shown, and
// letters are dropped from it.
TEST_F(VfoPanelTest, ADigitTypedOpensTheEntryReturnTunesEscapeCancels) {
    tune_to(14'074'000, 1'000);
    driver->text("7");
    driver->frame();
    ASSERT_TRUE(vfo.typed_frequency.has_value()) << "a digit did not open the entry";
    EXPECT_EQ(*vfo.typed_frequency, "7");
    driver->text(",074");
    driver->frame();
    EXPECT_EQ(*vfo.typed_frequency, "7,074");
    driver->key_tap(ImGuiKey_Enter);
    driver->frame();
    EXPECT_EQ(app->radio.vfo().frequency, 7'074'000u);
    EXPECT_FALSE(vfo.typed_frequency.has_value());

    // Escape tunes nothing.
    driver->text("3");
    driver->frame();
    driver->text(".5");
    driver->frame();
    ASSERT_TRUE(vfo.typed_frequency.has_value());
    driver->key_tap(ImGuiKey_Escape);
    driver->frame();
    EXPECT_FALSE(vfo.typed_frequency.has_value());
    EXPECT_EQ(app->radio.vfo().frequency, 7'074'000u);

    // A frequency the model cannot tune is said, and the entry stays.
    driver->text("450");
    driver->frame();
    driver->key_tap(ImGuiKey_Enter);
    driver->frame();
    EXPECT_EQ(app->radio.vfo().frequency, 7'074'000u);
    ASSERT_TRUE(vfo.typed_frequency.has_value());
    EXPECT_EQ(vfo.typed_frequency_error, "⚠️ 450.000.000 MHz : hors des gammes de l'IC-7300");
    // Letters never enter it.
    driver->text("x");
    driver->frame();
    EXPECT_EQ(*vfo.typed_frequency, "450");
}

TEST_F(VfoPanelTest, ADoubleClickOnTheReadoutOpensTheEntryWithTheFrequency) {
    tune_to(14'074'500, 1'000);
    driver->frame();
    const ImVec2 at = item("##digit3").centre();
    // On 14.074.500, digit3 is the 10 kHz place, so a single click sets the step. A second click
    // at the same spot is a double click, which opens the entry with the frequency in MHz and no
    // trailing zeros.
    driver->click_at(at);
    EXPECT_FALSE(vfo.typed_frequency.has_value()) << "a single click opened the entry";
    EXPECT_EQ(app->settings.vfo_step, 10'000u) << "a single click no longer sets the step";
    driver->click_at(at);
    driver->frame();
    ASSERT_TRUE(vfo.typed_frequency.has_value());
    EXPECT_EQ(*vfo.typed_frequency, "14.0745");
}

TEST_F(VfoPanelTest, KnobDragRightOrUpRaisesDownLowers) {
    tune_to(7'100'000, 10);
    const ImVec2 c = item("##knob").centre();
    // Dragging 12 pixels to the right in four moves counts two steps of 10 Hz, giving 7,100,020.
    // The accumulator reads 2 and the knob angle 0.6. The accumulator is reset before the downward
    // drag, which takes the frequency back two steps.
    driver->drag(c, {c.x + 12, c.y}, 4);
    EXPECT_EQ(app->radio.vfo().frequency, 7'100'020u);
    EXPECT_FLOAT_EQ(vfo.knob_accumulator, 2.0f);
    EXPECT_FLOAT_EQ(vfo.knob_angle, 0.6f);

    vfo.knob_accumulator = 0;
    driver->drag(c, {c.x, c.y + 12}, 4);
    EXPECT_EQ(app->radio.vfo().frequency, 7'100'000u);
    EXPECT_FLOAT_EQ(vfo.knob_accumulator, -2.0f);
}

TEST_F(VfoPanelTest, VfoButtonsShowTheSelectedVfosValues) {
    auto& r = app->radio;
    r.vfos[0].frequency = 7'100'000, r.vfos[0].mode = 0x01, r.vfos[0].filter = 1, r.vfos[0].is_data_mode = false;
    r.vfos[1].frequency = 14'074'000, r.vfos[1].mode = 0x01, r.vfos[1].filter = 2, r.vfos[1].is_data_mode = true;
    r.active_vfo = false;
    driver->frame();

    // A / B makes VFO B active, so vfo() now returns B's frequency, data flag and filter.
    // "Activer" on A's row switches back. A = B copies A's frequency, data flag and filter into B.
    ASSERT_TRUE(driver->click("A / B"));
    EXPECT_TRUE(r.active_vfo);
    EXPECT_EQ(dotted_frequency(r.vfo().frequency), "14.074.000");
    EXPECT_TRUE(r.vfo().is_data_mode);
    EXPECT_EQ(r.vfo().filter, 2);

    // VFO A's row now offers "Activer".
    driver->frame();
    ASSERT_TRUE(driver->click("Activer"));
    EXPECT_FALSE(r.active_vfo);
    EXPECT_EQ(r.vfo().frequency, 7'100'000u);
    EXPECT_FALSE(r.vfo().is_data_mode);

    ASSERT_TRUE(driver->click("A = B"));
    EXPECT_EQ(r.vfos[1].frequency, 7'100'000u);
    EXPECT_FALSE(r.vfos[1].is_data_mode);
    EXPECT_EQ(r.vfos[1].filter, 1);

    ASSERT_TRUE(driver->click("SPLIT"));
    EXPECT_TRUE(r.split_active);
}

// Changing VFO is a change of the current frequency: the nearby stations follow.
TEST_F(VfoPanelTest, ChangingVfoRefreshesTheStationLists) {
    // The one-row schedule has a station on 7.1 MHz. VFO A on 14.074 MHz has none nearby.
    // Switching to B lists that station, and going back to A empties the list again.
    const auto file = folder.path() / "schedule.csv";
    std::ofstream(file) << "frequency;station;time;language;target\n7100000;Night Owl;0000-2400;E;Eu\n";
    ASSERT_TRUE(database::import_eibi_csv(app->path(database::kDatabaseFile), file).ok());
    auto& r = app->radio;
    r.vfos[0].frequency = 14'074'000;
    r.vfos[1].frequency = 7'100'000;
    r.active_vfo = false;
    app->refresh_station_lists();
    ASSERT_TRUE(app->stations.nearby_stations.empty());
    driver->frame();

    ASSERT_TRUE(driver->click("A / B"));
    ASSERT_EQ(app->stations.nearby_stations.size(), 1u);
    EXPECT_EQ(app->stations.nearby_stations[0].station, "Night Owl");
    driver->frame();
    ASSERT_TRUE(driver->click("Activer"));
    EXPECT_EQ(r.vfo().frequency, 14'074'000u);
    EXPECT_TRUE(app->stations.nearby_stations.empty());
}

TEST_F(VfoPanelTest, ModeAndDataButtonsChangeTheActiveVfoOnly) {
    auto& r = app->radio;
    r.active_vfo = true;
    // B is active, so CW sets only vfos[1] to mode 0x03 while A keeps 0x01. Likewise, DATA sets
    // the data flag on B only.
    ASSERT_TRUE(driver->click("CW"));
    EXPECT_EQ(r.vfo().mode, 0x03);
    EXPECT_EQ(r.vfos[1].mode, 0x03);
    EXPECT_EQ(r.vfos[0].mode, 0x01);
    ASSERT_TRUE(driver->click("DATA (D)"));
    EXPECT_TRUE(r.vfo().is_data_mode);
    EXPECT_TRUE(r.vfos[1].is_data_mode);
    EXPECT_FALSE(r.vfos[0].is_data_mode);
}

}  // namespace
}  // namespace veltrana::view
