/*
 * Tests the UI test driver against ImGui widgets drawn by a callback. Each test hands the driver a
 * draw function with set_draw. The driver then runs frames, records each item's label and
 * rectangle from the last frame, and feeds clicks, text, keys, the wheel and drags to those items.
 * One font atlas is built for the whole suite and shared by every driver, so any text it must show
 * is added before build.
 */
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_stdlib.h>

#include <string>

#include "platform/ui/fonts.hpp"
#include "platform/ui/test_driver.hpp"

namespace veltrana::ui {
namespace {

class DriverTest : public ::testing::Test {
protected:
    // build returns a value only on failure, so an empty result means the shared atlas is ready
    // for every test.
    static void SetUpTestSuite() {
        fonts_ = new FontAtlas();
        // Adds the label's text, emoji included, to the atlas before build so its glyphs exist.
        fonts_->add_ui_text("📂 Menu Principal");
        ASSERT_FALSE(fonts_->build().has_value());
    }
    static void TearDownTestSuite() {
        delete fonts_;
        fonts_ = nullptr;
    }
    static FontAtlas* fonts_;
};
FontAtlas* DriverTest::fonts_ = nullptr;

TEST_F(DriverTest, ClickingAButtonFoundByItsLabelHasItsEffect) {
    TestDriver d(*fonts_);
    int menu_clicks = 0, other_clicks = 0;
    d.set_draw([&] {
        if (ImGui::Button("Autre")) ++other_clicks;
        // The ##bar suffix is hidden from the shown label, yet a click by the visible text alone
        // still reaches this button and leaves "Autre" untouched.
        if (ImGui::Button("📂 Menu Principal##bar")) ++menu_clicks;
    });
    ASSERT_TRUE(d.click("📂 Menu Principal"));
    EXPECT_EQ(menu_clicks, 1);
    EXPECT_EQ(other_clicks, 0);
    ASSERT_TRUE(d.click("📂 Menu Principal##bar"));  // full label works too
    EXPECT_EQ(menu_clicks, 2);
    EXPECT_FALSE(d.click("Inexistant"));
}

TEST_F(DriverTest, RecordsItemRectanglesOfTheLastFrame) {
    TestDriver d(*fonts_);
    bool show = true;
    d.set_draw([&] {
        if (show) ImGui::Button("Visible", ImVec2(120, 30));
    });
    d.frame();
    const ItemRecord* item = d.find_item("Visible");
    ASSERT_NE(item, nullptr);
    EXPECT_FLOAT_EQ(item->max.x - item->min.x, 120.0f);
    EXPECT_FLOAT_EQ(item->max.y - item->min.y, 30.0f);
    show = false;
    // A frame without the button leaves no record, since find_item sees only the last frame.
    d.frame();
    EXPECT_EQ(d.find_item("Visible"), nullptr);
}

TEST_F(DriverTest, KeyboardTextWheelAndDragReachWidgets) {
    TestDriver d(*fonts_);
    std::string text;
    float slider = 0.0f, scroll = 0.0f;
    bool space_down = false;
    d.set_draw([&] {
        ImGui::SetNextItemWidth(200);
        ImGui::InputText("##freq", &text);
        ImGui::SetNextItemWidth(200);
        ImGui::SliderFloat("##level", &slider, 0.0f, 100.0f);
        if (ImGui::IsWindowHovered()) scroll += ImGui::GetIO().MouseWheel;
        space_down = ImGui::IsKeyDown(ImGuiKey_Space);
    });
    d.frame();

    ASSERT_TRUE(d.click("##freq"));
    d.text("14.074");
    EXPECT_EQ(text, "14.074");
    d.key_tap(ImGuiKey_Backspace);
    EXPECT_EQ(text, "14.07");
    d.key_tap(ImGuiKey_Escape);  // leave the field so the space bar is free

    const ItemRecord* level = d.find_item("##level");
    ASSERT_NE(level, nullptr);
    // Dragging from just inside the left edge to 50 pixels past the right edge clamps the value at
    // its maximum of 100.
    d.drag({level->min.x + 2, level->centre().y}, {level->max.x + 50, level->centre().y});
    EXPECT_FLOAT_EQ(slider, 100.0f);

    // Scroll only grows while the window is hovered, so the wheel must land inside it.
    d.wheel({400, 400}, 2.0f);
    EXPECT_FLOAT_EQ(scroll, 2.0f);

    // Pressing and releasing apart, unlike key_tap, lets a frame see the key held between them.
    d.key_press(ImGuiKey_Space);
    EXPECT_TRUE(space_down);
    d.key_release(ImGuiKey_Space);
    EXPECT_FALSE(space_down);
}

}  // namespace
}  // namespace veltrana::ui
