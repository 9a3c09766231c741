/*
 * Checks that themes set ImGui's style and that toggle buttons take their colours from them, all
 * drawn headless. One font atlas is built for the whole suite and shared by every TestDriver. Each
 * test either makes a driver's context current and calls apply_theme directly, or installs a draw
 * callback that applies a theme and draws, then reads the result after d.frame(). Results are read
 * in two ways: from the style slots through style_colour, or from the vertex colours in the last
 * frame's draw data, counted by vertex_colours.
 */
#include <gtest/gtest.h>

#include <imgui.h>

#include <algorithm>
#include <set>

#include "gui/view/theme.hpp"
#include "gui/view/toggle_button.hpp"
#include "platform/ui/fonts.hpp"
#include "platform/ui/test_driver.hpp"

namespace veltrana::view {
namespace {

using ui::FontAtlas;
using ui::TestDriver;

// Opaque colour in ImGui's packed 32-bit form, so expected values compare as exact integers with
// style_colour and vertex colours.
constexpr ImU32 rgb(int r, int g, int b) { return IM_COL32(r, g, b, 255); }

class ThemeTest : public ::testing::Test {
protected:
    // The atlas holds the glyphs of the labels drawn below, including É. The suite stops here
    // unless build() returns an empty optional.
    static void SetUpTestSuite() {
        fonts_ = new FontAtlas();
        fonts_->add_ui_text("Connecter Éteindre");
        ASSERT_FALSE(fonts_->build().has_value());
    }
    static void TearDownTestSuite() {
        delete fonts_;
        fonts_ = nullptr;
    }
    static FontAtlas* fonts_;
};
FontAtlas* ThemeTest::fonts_ = nullptr;

// Packs the current style slot the same way rgb() does, so float colours in the style compare
// exactly.
ImU32 style_colour(ImGuiCol col) { return ImGui::ColorConvertFloat4ToU32(ImGui::GetStyle().Colors[col]); }

// Vertex colours of everything drawn in the last frame.
std::multiset<ImU32> vertex_colours(const TestDriver& d) {
    // A multiset keeps counts: the toggle tests count how many vertices carry a colour, four per
    // glyph quad.
    std::multiset<ImU32> out;
    ImDrawData* data = d.draw_data();
    for (int i = 0; i < data->CmdListsCount; ++i) {
        for (const ImDrawVert& v : data->CmdLists[i]->VtxBuffer) out.insert(v.col);
    }
    return out;
}

TEST_F(ThemeTest, ThemeChosenInOneFrameStylesTheNext) {
    TestDriver d(*fonts_);
    ThemeId chosen = ThemeId::Dark;
    ImU32 window_bg = 0;
    d.set_draw([&] {
        // The button changes chosen only after this frame's theme has been applied and read. So
        // the light window colour shows only in the frame after the click, which is why d.frame()
        // follows d.click.
        apply_theme(chosen);
        window_bg = style_colour(ImGuiCol_WindowBg);
        if (ImGui::Button("Clair")) chosen = ThemeId::Light;
    });
    d.frame();
    EXPECT_EQ(window_bg, rgb(12, 12, 14));
    ASSERT_TRUE(d.click("Clair"));
    d.frame();
    EXPECT_EQ(window_bg, rgb(255, 255, 255));
    EXPECT_EQ(current_theme(), ThemeId::Light);
}

// The table's values land in the style slots, per theme and with its base.
TEST_F(ThemeTest, EachThemeInstallsItsTable) {
    TestDriver d(*fonts_);
    // There is no draw callback here: with the driver's context current, apply_theme and GetStyle
    // act on it directly between frames.
    d.make_current();
    const struct {
        ThemeId id;
        ImU32 popup, frame, hovered, active, border, text;
    } cases[] = {
        {ThemeId::Dark, rgb(18, 18, 22), rgb(45, 45, 50), rgb(55, 55, 60), rgb(0, 230, 118), rgb(45, 45, 50),
         rgb(255, 255, 255)},
        {ThemeId::MediumDark, rgb(38, 42, 47), rgb(58, 64, 72), rgb(70, 78, 88), rgb(200, 150, 20), rgb(68, 74, 82),
         rgb(255, 255, 255)},
        {ThemeId::Colorful, rgb(15, 23, 33), rgb(32, 48, 64), rgb(44, 68, 88), rgb(255, 215, 0), rgb(32, 48, 64),
         rgb(255, 255, 255)},
        {ThemeId::Light, rgb(244, 245, 247), rgb(220, 223, 228), rgb(205, 208, 215), rgb(13, 71, 161),
         rgb(200, 203, 208), rgb(30, 30, 35)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(theme_label(c.id)));
        apply_theme(c.id);
        EXPECT_EQ(current_theme(), c.id);
        EXPECT_EQ(style_colour(ImGuiCol_PopupBg), c.popup);
        EXPECT_EQ(style_colour(ImGuiCol_FrameBg), c.frame);
        EXPECT_EQ(style_colour(ImGuiCol_ButtonHovered), c.hovered);
        EXPECT_EQ(style_colour(ImGuiCol_ButtonActive), c.active);
        EXPECT_EQ(style_colour(ImGuiCol_Border), c.border);
        EXPECT_EQ(style_colour(ImGuiCol_Text), c.text);
        // Rounding and border size are checked in every case, so all four themes must set them
        // alike.
        EXPECT_FLOAT_EQ(ImGui::GetStyle().WindowRounding, 8.0f);
        EXPECT_FLOAT_EQ(ImGui::GetStyle().WindowBorderSize, 1.5f);
    }
    // Values the table leaves alone come from the base: dark vs light.
    apply_theme(ThemeId::Colorful);
    const ImU32 dark_title = style_colour(ImGuiCol_TitleBg);
    apply_theme(ThemeId::Light);
    EXPECT_NE(style_colour(ImGuiCol_TitleBg), dark_title);
    // A colour pushed by a caller does not change which theme is current.
    ImGui::PushStyleColor(ImGuiCol_Button, rgb(1, 2, 3));
    EXPECT_EQ(current_theme(), ThemeId::Light);
    ImGui::PopStyleColor();
    EXPECT_EQ(theme_from_index(7), ThemeId::Dark);
}

TEST_F(ThemeTest, ToggleButtonColoursComeFromTheTheme) {
    const struct {
        ThemeId theme;
        bool selected;
        ImU32 body, label, absent;
    } cases[] = {
        {ThemeId::Light, true, rgb(13, 71, 161), rgb(255, 255, 255), rgb(220, 223, 228)},
        {ThemeId::Dark, true, rgb(0, 230, 118), rgb(0, 0, 0), rgb(45, 45, 50)},
        {ThemeId::Dark, false, rgb(45, 45, 50), rgb(220, 220, 220), rgb(0, 230, 118)},
        {ThemeId::Light, false, rgb(220, 223, 228), rgb(30, 30, 35), rgb(13, 71, 161)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << theme_label(c.theme) << (c.selected ? " selected" : " unselected"));
        EXPECT_EQ(toggle_colours(c.theme, c.selected).body, c.body);
        EXPECT_EQ(toggle_colours(c.theme, c.selected).label, c.label);

        // Each case uses a fresh driver, so the counted vertex colours come only from this single
        // button.
        TestDriver d(*fonts_);
        d.set_draw([&] {
            apply_theme(c.theme);
            ToggleButton("Connecter", c.selected, 130, 22);
        });
        d.frame();
        const auto colours = vertex_colours(d);
        EXPECT_GT(colours.count(c.body), 0u);
        // The absent colour is the body of the other state. This shows a selected button never
        // uses the unselected body colour, and the reverse.
        EXPECT_EQ(colours.count(c.absent), 0u);
        // Every glyph quad of the label has four vertices in the label colour;
        // a selected label is drawn twice. (Light's unselected label shares its
        // colour with the outline.)
        const size_t glyphs = std::string_view("Connecter").size();
        if (c.selected) {
            // "Connecter" has 9 glyphs, so a selected label gives 9 × 4 × 2 = 72 vertices in the
            // label colour.
            EXPECT_EQ(colours.count(c.label), glyphs * 4 * 2);
        } else {
            EXPECT_GE(colours.count(c.label), glyphs * 4);
        }
    }
}

TEST_F(ThemeTest, ToggleButtonHasItsSizeReportsClicksAndLooksAlikeWhateverItsRole) {
    TestDriver d(*fonts_);
    bool on = false;
    d.set_draw([&] {
        apply_theme(ThemeId::Dark);
        // ToggleButton only reports the click; the caller flips on, so two clicks bring it back to
        // false.
        if (ToggleButton("Connecter##link", on, 130, 22)) on = !on;
        ToggleButton("Éteindre##power", false, 130, 22);
    });
    d.frame();
    const ui::ItemRecord* item = d.find_item("Connecter");
    ASSERT_NE(item, nullptr);
    EXPECT_FLOAT_EQ(item->max.x - item->min.x, 130.0f);
    EXPECT_FLOAT_EQ(item->max.y - item->min.y, 22.0f);
    ASSERT_TRUE(d.click("Connecter"));
    EXPECT_TRUE(on);
    ASSERT_TRUE(d.click("Connecter"));
    EXPECT_FALSE(on);

    // Same size and state: the same fills at the same offsets, only the label differs.
    TestDriver a(*fonts_), b(*fonts_);
    // Both drivers draw one selected MediumDark toggle of 100×24. Removing the theme's active_text
    // colour, the label's, leaves the other vertex colours, and their counts must match between a
    // long and a short label.
    auto fills = [](TestDriver& drv, const char* label) {
        drv.set_draw([label] {
            apply_theme(ThemeId::MediumDark);
            ToggleButton(label, true, 100, 24);
        });
        drv.frame();
        std::multiset<ImU32> out = vertex_colours(drv);
        out.erase(theme_colours(ThemeId::MediumDark).active_text);  // the label's glyphs
        return out;
    };
    EXPECT_EQ(fills(a, "Allumer"), fills(b, "USB"));
}

}  // namespace
}  // namespace veltrana::view
