// The radio's scope controls in the scope window against the simulated radio:
// fixed mode chosen in the window reaches the radio, its sweeps bring the edges,
// and a click then tunes to the edges' frequency (the 05 frame the radio gets).
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include "gui/view/counting_textures.hpp"
#include "gui/view/panel_fixture.hpp"
#include "gui/view/scope_radio_controls.hpp"
#include "gui/view/scope_view.hpp"
#include "sim/radio_logic.hpp"

namespace veltrana::view {
namespace {

using namespace std::chrono_literals;

class ScopeFixedModeTest : public test::PanelTest {
protected:
    void SetUp() override {
        PanelTest::SetUp();
        driver->set_draw([this] { draw_scope_view(*app, &sink); });
        driver->frame();
    }
    void choose(const char* combo_id, const char* choice) {
        driver->make_current();
        const ImGuiID id = ImHashStr(combo_id, 0, ImGui::FindWindowByName("##content")->ID);
        const ui::ItemRecord* combo = nullptr;
        for (const auto& record : driver->items().last_frame())
            if (record.id == id) combo = &record;
        ASSERT_NE(combo, nullptr) << combo_id;
        driver->click_at(combo->centre());
        driver->frame();
        ASSERT_TRUE(driver->click(choice)) << choice;
    }
    ImVec2 at(const char* plot, float x) {
        const auto& r = item(plot);
        return {r.min.x + x * (r.max.x - r.min.x), (r.min.y + r.max.y) * 0.5f};
    }
    test::CountingTextures sink;
};

TEST_F(ScopeFixedModeTest, FixedModeFromTheWindowThenAClickTunesBetweenTheEdges) {
    sim::SimOptions options;
    options.sweeps_per_second = 20;
    start_sim(options);
    app->radio.scope_enabled = true;
    connect_and_settle();
    // The read-back on contact: the controls of the IC-7300 and the edges of 11-15 MHz, set 1.
    ASSERT_TRUE(wait_frame({0x27, 0x1E, 0x06, 0x01}, 0)) << "no read-back of the fixed edges";
    ASSERT_TRUE(pump_until([&] { return app->scope.controls.edges.count({6, 1}) == 1; }));

    ASSERT_TRUE(driver->click("Commandes du scope de la radio"));
    driver->frame();
    auto from = sim->next_sequence();
    choose("##scope_mode_cb", "Fixe");
    EXPECT_TRUE(wait_frame({0x27, 0x14, 0x00, 0x01}, from));
    EXPECT_EQ(sim->state().scope_mode, 1);
    // The sweeps now carry the edges, and the axis is theirs.
    ASSERT_TRUE(pump_until([&] { return app->scope.controls.sweep_window.has_value(); }));
    const auto edges = *app->scope.controls.sweep_window;
    const auto [low, high] = sim::fixed_edges(sim::sim_radio(comm::RadioModel::Ic7300), sim->state(), 6, 1);
    EXPECT_EQ(edges, (scope::FixedEdges{low, high}));
    EXPECT_TRUE(current_plot_window(*app).fixed);

    // A click at a quarter of the trace: a quarter of the way from the lower edge, to the
    // kHz for a window this wide (11.0625 MHz -> 11.063 MHz).
    from = sim->next_sequence();
    driver->click_at(at("##spectrum_plot", 0.25f));
    const auto expected = static_cast<std::uint64_t>(
        scope::window_frequency_at(0.25f, {static_cast<std::int64_t>(low), static_cast<std::int64_t>(high), true}));
    EXPECT_EQ(expected % 1'000, 0u);
    EXPECT_NEAR(static_cast<double>(expected), static_cast<double>(low + (high - low) / 4), 500.0);
    EXPECT_EQ(app->radio.vfo().frequency, expected);
    pump_for(120ms);
    const auto bcd = comm::frequency_to_bcd(expected);
    EXPECT_TRUE(wait_frame({0x05, bcd[0], bcd[1], bcd[2], bcd[3], bcd[4]}, from)) << "no 05 frame at the radio";

    // On the edges themselves, on the waterfall: the lower edge's frequency and the upper one's.
    const auto& fall = item("##waterfall_image");
    const float middle = (fall.min.y + fall.max.y) * 0.5f;
    driver->click_at({fall.min.x + 0.5f, middle});
    EXPECT_EQ(app->radio.vfo().frequency, low);
    from = sim->next_sequence();
    driver->click_at({fall.max.x - 0.5f, middle});
    EXPECT_EQ(app->radio.vfo().frequency, high);
    pump_for(120ms);
    const auto top = comm::frequency_to_bcd(high);
    EXPECT_TRUE(wait_frame({0x05, top[0], top[1], top[2], top[3], top[4]}, from)) << "no 05 frame at the upper edge";

    // Another edge set: the radio is told, and its edges are read.
    from = sim->next_sequence();
    choose("##scope_edge_cb", "Bord 3");
    EXPECT_TRUE(wait_frame({0x27, 0x16, 0x00, 0x03}, from));
    pump_for(100ms);
    EXPECT_TRUE(wait_frame({0x27, 0x1E, 0x06, 0x03}, from));
    EXPECT_EQ(sim->state().scope_edge, 3);
}

TEST_F(ScopeFixedModeTest, TheReferenceHoldAndTheTraceOptionsWhileDisconnected) {
    ASSERT_TRUE(driver->click("Commandes du scope de la radio"));
    driver->frame();
    ASSERT_TRUE(driver->click("Maintien (HOLD)"));
    EXPECT_TRUE(app->scope.controls.hold);
    // Program side, off by default.
    EXPECT_FALSE(app->scope.extras.peak_hold);
    EXPECT_EQ(app->scope.extras.averaging, 0);
    ASSERT_TRUE(driver->click("Crêtes maintenues"));
    EXPECT_TRUE(app->scope.extras.peak_hold);
    // The IC-7300 picks no receiver: no main/sub controls.
    driver->frame();
    EXPECT_EQ(driver->find_item("Secondaire"), nullptr);
    app->select_model(comm::RadioModel::Ic9700);
    driver->frames(2);
    ASSERT_TRUE(driver->click("Secondaire"));
    EXPECT_TRUE(app->scope.controls.sub);
}

}  // namespace
}  // namespace veltrana::view
