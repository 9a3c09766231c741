// The scope window drawn headless against a real App on a manual clock: click
// and wheel tuning on both plots, the window's own wheel and arrow keys, the
// waterfall settings, the cursor and the paced texture upload.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "gui/scope/palette.hpp"
#include "gui/view/scope_view.hpp"
#include "gui/view/counting_textures.hpp"
#include "gui/view/panel_fixture.hpp"

namespace veltrana::view {
namespace {

using namespace std::chrono_literals;

class ScopeViewTest : public test::PanelTest {
protected:
    void SetUp() override {
        PanelTest::SetUp();
        driver->set_draw([this] {
            draw_scope_view(*app, sink_used);
            scope_window_input(*app, ImGui::GetIO().MouseWheel, ImGui::IsWindowHovered(), window_focused);
        });
        app->radio.vfos[0].frequency = 14'074'000;
        app->radio.scope_span = 50'000;
        driver->frames(2);
    }

    // A point at fraction x of a plot's width, halfway down.
    ImVec2 at(const char* plot, float x) {
        const auto& r = item(plot);
        return {r.min.x + x * (r.max.x - r.min.x), (r.min.y + r.max.y) * 0.5f};
    }
    void tune_to(std::uint64_t hz) { app->radio.vfos[0].frequency = hz; }

    test::CountingTextures sink;
    TextureSink* sink_used = &sink;
    bool window_focused = false;
};

TEST_F(ScopeViewTest, AClickOnEitherPlotTunesToTheFrequencyUnderThePointer) {
    struct Case {
        const char* plot;
        std::uint64_t frequency;
        std::uint32_t span;
        float x;
        std::uint64_t expected;
    };
    const Case cases[] = {
        {"##spectrum_plot", 14'074'000, 50'000, 0.25f, 14'061'500},
        {"##waterfall_image", 14'074'000, 50'000, 0.25f, 14'061'500},
        // Above 50 kHz clicks land on whole kHz: 14 074 000 - 16 700 rounds to 14 057 000.
        {"##spectrum_plot", 14'074'000, 100'000, 0.333f, 14'057'000},
        // Beyond the IC-7300's range: the nearest limit, not the computed frequency.
        {"##waterfall_image", 74'790'000, 1'000'000, 0.99f, 74'800'000},
        {"##spectrum_plot", 100'000, 1'000'000, 0.01f, 30'000},
    };
    for (const auto& c : cases) {
        tune_to(c.frequency);
        app->radio.scope_span = c.span;
        driver->frame();
        driver->click_at(at(c.plot, c.x));
        EXPECT_EQ(app->radio.vfo().frequency, c.expected) << c.plot << " " << c.frequency << " " << c.x;
        EXPECT_EQ(app->radio.last_user_action, clock.now());
    }
}

TEST_F(ScopeViewTest, TheWheelOverAPlotStepsByTheVfoStepThenTheWindowAddsItsOwnStep) {
    app->settings.vfo_step = 1'000;
    app->radio.radio_alive = true;
    driver->wheel(at("##waterfall_image", 0.5f), 1.0f);
    EXPECT_EQ(app->radio.vfo().frequency, 14'075'100u);
    driver->wheel(at("##spectrum_plot", 0.5f), -1.0f);
    EXPECT_EQ(app->radio.vfo().frequency, 14'074'000u);

    // With the radio silent the plots still tune, the window does not.
    app->radio.radio_alive = false;
    driver->wheel(at("##spectrum_plot", 0.5f), 1.0f);
    EXPECT_EQ(app->radio.vfo().frequency, 14'075'000u);
}

TEST_F(ScopeViewTest, TheWheelElsewhereInTheWindowTunesBySpanResolutionWhileTheRadioAnswers) {
    struct Case {
        bool alive;
        std::uint32_t span;
        float wheel;
        std::uint64_t expected;
    };
    const Case cases[] = {
        {true, 50'000, 1.0f, 14'074'100},
        {true, 50'000, -2.0f, 14'073'900},  // only the sign counts
        {true, 100'000, 1.0f, 14'075'000},
        {false, 50'000, 1.0f, 14'074'000},
    };
    for (const auto& c : cases) {
        tune_to(14'074'000);
        app->radio.radio_alive = c.alive;
        app->radio.scope_span = c.span;
        driver->frame();
        // Over the heading just above the spectrum plot.
        const auto& plot = item("##spectrum_plot");
        driver->wheel({plot.min.x + 20, plot.min.y - 5}, c.wheel);
        EXPECT_EQ(app->radio.vfo().frequency, c.expected) << c.span << " " << c.wheel;
    }
}

TEST_F(ScopeViewTest, ArrowKeysActAsInTheVfoWindowOnlyWhileTheWindowIsFocused) {
    app->radio.radio_alive = true;
    app->settings.vfo_step = 1'000;
    driver->key_tap(ImGuiKey_UpArrow);
    EXPECT_EQ(app->radio.vfo().frequency, 14'074'000u) << "not focused";

    window_focused = true;
    driver->key_tap(ImGuiKey_UpArrow);
    EXPECT_EQ(app->radio.vfo().frequency, 14'075'000u);
    driver->key_tap(ImGuiKey_LeftArrow);
    EXPECT_EQ(app->settings.vfo_step, 10'000u);
    driver->key_tap(ImGuiKey_DownArrow);
    EXPECT_EQ(app->radio.vfo().frequency, 14'065'000u);
    driver->key_tap(ImGuiKey_RightArrow);
    EXPECT_EQ(app->settings.vfo_step, 1'000u);

    app->radio.radio_alive = false;
    driver->key_tap(ImGuiKey_UpArrow);
    EXPECT_EQ(app->radio.vfo().frequency, 14'065'000u);
}

TEST_F(ScopeViewTest, TheCursorFollowsThePointerOverEitherPlotAndGoesInactiveElsewhere) {
    auto& m = app->scope;
    driver->move_to(at("##spectrum_plot", 0.75f));
    EXPECT_TRUE(m.cursor_active);
    EXPECT_NEAR(m.cursor_x, 0.75f, 0.01f);
    driver->move_to(at("##waterfall_image", 0.2f));
    EXPECT_TRUE(m.cursor_active);
    EXPECT_NEAR(m.cursor_x, 0.2f, 0.01f);
    const auto& plot = item("##spectrum_plot");
    driver->move_to({plot.min.x + 20, plot.min.y - 5});
    EXPECT_FALSE(m.cursor_active);
}

TEST_F(ScopeViewTest, TheImageIsUploadedAtMostOncePer33Milliseconds) {
    ASSERT_EQ(sink.created.size(), 1u) << "the start image is uploaded in the first frame";
    const std::vector<std::uint8_t> sweep(475, 185);  // full level: rainbow red
    clock.advance(40ms);
    scope::push_sweep(app->scope, sweep);
    driver->frame();
    // The same texture takes the new pixels.
    ASSERT_EQ(sink.updated.size(), 1u);
    EXPECT_EQ(sink.updated[0].id, sink.created[0].id);
    EXPECT_EQ(sink.created.size(), 1u);
    EXPECT_TRUE(sink.released.empty());

    clock.advance(10ms);
    scope::push_sweep(app->scope, sweep);
    driver->frame();
    clock.advance(22ms);
    driver->frame();
    EXPECT_EQ(sink.updated.size(), 1u) << "32 ms after the last upload";

    clock.advance(1ms);
    driver->frame();
    ASSERT_EQ(sink.updated.size(), 2u);
    EXPECT_EQ(app->scope.texture_id, sink.created[0].id);
    // The image as it stood then: two red rows on top, black below.
    const auto& image = sink.updated[1];
    EXPECT_EQ(image.width, 475);
    EXPECT_EQ(image.height, 100);
    EXPECT_EQ(image.pixel(0, 474), (scope::Rgba{255, 0, 0, 255}));
    EXPECT_EQ(image.pixel(1, 0), (scope::Rgba{255, 0, 0, 255}));
    EXPECT_EQ(image.pixel(2, 0), scope::opaque_black);

    // Nothing new: no upload however long it waits.
    clock.advance(1s);
    driver->frame();
    EXPECT_EQ(sink.updated.size(), 2u);
    EXPECT_EQ(sink.created.size(), 1u);
}

TEST_F(ScopeViewTest, ANewSweepWidthAndAOnePointSpectrumStillDraw) {
    clock.advance(40ms);
    scope::push_sweep(app->scope, std::vector<std::uint8_t>{90});
    driver->frames(2);
    // Another size: a new texture, the old one released.
    ASSERT_EQ(sink.created.size(), 2u);
    EXPECT_EQ(sink.created[1].width, 1);
    EXPECT_EQ(sink.created[1].pixels.size(), 100u * 4u);
    EXPECT_EQ(sink.released, std::vector<std::uint64_t>{sink.created[0].id});
    driver->click_at(at("##spectrum_plot", 0.25f));
    EXPECT_EQ(app->radio.vfo().frequency, 14'061'500u);
}

TEST_F(ScopeViewTest, TheTraceIsSolidInEveryPixelColumnAtTheSweepsHeight) {
    // A ramp, then a cliff from the top to the bottom: steep and shallow slopes.
    scope::ScopeRow ramp(475);
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<std::uint8_t>(i < 400 ? i * 160 / 400 : 0);
    app->scope.spectrum = ramp;
    driver->frames(2);
    const auto& plot = item("##spectrum_plot");
    const float bottom = plot.max.y, width = plot.max.x - plot.min.x, height = bottom - plot.min.y;
    const float step = width / static_cast<float>(ramp.size());
    // The opaque one-colour rectangles in the plot: the line's.
    std::vector<ImVec4> solid;
    const ImDrawData* dd = driver->draw_data();
    for (int n = 0; n < dd->CmdListsCount; ++n) {
        const ImDrawList* list = dd->CmdLists[n];
        for (int v = 0; v + 3 < list->VtxBuffer.Size; ++v) {
            const ImDrawVert* q = &list->VtxBuffer[v];
            if ((q[0].col >> IM_COL32_A_SHIFT) != 255 || q[0].col != q[2].col || q[0].pos.y != q[1].pos.y ||
                q[1].pos.x != q[2].pos.x || q[2].pos.y != q[3].pos.y || q[0].pos.x != q[3].pos.x ||
                q[2].pos.x - q[0].pos.x != 1.0f || q[0].pos.x < plot.min.x - 1 || q[2].pos.x > plot.max.x + 1)
                continue;
            solid.push_back({q[0].pos.x, q[0].pos.y, q[2].pos.x, q[2].pos.y});
        }
    }
    const float last = plot.min.x + static_cast<float>(ramp.size() - 1) * step;
    int columns = 0;
    for (float x = std::ceil(plot.min.x); x + 1.0f <= last; x += 1.0f, ++columns) {
        // The sweep's height at the column's centre, between its two points.
        const float at = (x + 0.5f - plot.min.x) / step;
        const auto i = static_cast<std::size_t>(at);
        const float level = ramp[i] + (ramp[i + 1] - ramp[i]) * (at - static_cast<float>(i));
        const float y = bottom - std::min(1.0f, level / 160.0f) * height;
        const bool covered = std::any_of(solid.begin(), solid.end(), [&](const ImVec4& r) {
            return r.x == x && r.y <= y + 0.5f && r.w >= y - 0.5f;
        });
        EXPECT_TRUE(covered) << "column " << x << ", trace at " << y;
    }
    EXPECT_GT(columns, 400);
}

TEST_F(ScopeViewTest, WithoutATextureTheWaterfallIsNotDrawn) {
    sink_used = nullptr;
    app->scope.texture_id = 0;
    driver->frames(2);
    EXPECT_EQ(driver->find_item("##waterfall_image"), nullptr);
    EXPECT_NE(driver->find_item("##spectrum_plot"), nullptr);
}

TEST_F(ScopeViewTest, PaletteAndThresholdChangesRebuildTheWholeImage) {
    auto& m = app->scope;
    m.waterfall_palette = 7;  // read as grey
    scope::push_sweep(m, std::vector<std::uint8_t>(475, 105));
    ASSERT_TRUE(driver->click("⚙ Réglages Cascade & Couleurs"));
    driver->frame();

    driver->make_current();
    const ImGuiID combo = ImHashStr("##palette_inline_cb", 0, ImGui::FindWindowByName("##content")->ID);
    const ui::ItemRecord* found = nullptr;
    for (const auto& record : driver->items().last_frame())
        if (record.id == combo) found = &record;
    ASSERT_NE(found, nullptr);
    driver->click_at(found->centre());
    driver->frame();
    ASSERT_TRUE(driver->click("Magma (Feu)"));
    EXPECT_EQ(m.waterfall_palette, 3);
    // (105 - 25) / 160 = 0.5 in the new palette, on the whole history row.
    EXPECT_EQ(m.pixels[0], (scope::Rgba{117, 31, 114, 255}));
    EXPECT_EQ(m.pixels[474], (scope::Rgba{117, 31, 114, 255}));

    // The threshold slider at its left end: level (105 - 0) / 160.
    const auto& slider = item("dB##scope_offset");
    driver->drag(slider.centre(), {slider.min.x - 40, slider.centre().y});
    EXPECT_EQ(m.waterfall_offset, 0.0f);
    EXPECT_EQ(m.pixels[0], (scope::Rgba{168, 63, 73, 255}));
    EXPECT_TRUE(m.texture_dirty);
}

// Ctrl+click turns a slider into a text field: what is typed there stays within
// the slider's range too (it is saved and cuts the waterfall's levels).
TEST_F(ScopeViewTest, TypedThresholdAndContrastAreKeptWithinTheSliders) {
    auto& m = app->scope;
    ASSERT_TRUE(driver->click("⚙ Réglages Cascade & Couleurs"));
    driver->frame();
    const struct {
        const char* slider;
        const char* typed;
        float expected_offset, expected_gain;
    } cases[] = {{"dB##scope_offset", "500", 150.0f, 1.0f},
                 {"x##scope_gain", "-3", 150.0f, 0.5f},
                 {"x##scope_gain", "80", 150.0f, 5.0f},
                 {"dB##scope_offset", "-1e9", 0.0f, 5.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.slider) + " " + c.typed);
        driver->key_press(ImGuiMod_Ctrl);
        driver->click_at(item(c.slider).centre());
        driver->key_release(ImGuiMod_Ctrl);
        driver->text(c.typed);
        driver->key_tap(ImGuiKey_Enter);
        driver->frames(2);
        EXPECT_EQ(m.waterfall_offset, c.expected_offset);
        EXPECT_EQ(m.waterfall_gain, c.expected_gain);
    }
}

}  // namespace
}  // namespace veltrana::view
