// The stream switch and the span list, from a click to the bytes the simulated
// radio receives: they change the values always and send only while connected.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include "gui/view/scope_view.hpp"
#include "gui/view/counting_textures.hpp"
#include "gui/view/panel_fixture.hpp"

namespace veltrana::view {
namespace {

class ScopeControlsOnSimTest : public test::PanelTest {
protected:
    void SetUp() override {
        PanelTest::SetUp();
        driver->set_draw([this] { draw_scope_view(*app, &sink); });
        driver->frame();
    }
    // The span list records no label: it is found by the id its label hashes to.
    void choose_span(const char* choice) {
        driver->make_current();
        const ImGuiID id = ImHashStr("##scope_span_inline_cb", 0, ImGui::FindWindowByName("##content")->ID);
        const ui::ItemRecord* combo = nullptr;
        for (const auto& record : driver->items().last_frame())
            if (record.id == id) combo = &record;
        ASSERT_NE(combo, nullptr);
        driver->click_at(combo->centre());
        driver->frame();  // a new popup is measured, hidden, in its first frame
        ASSERT_TRUE(driver->click(choice)) << choice;
    }

    test::CountingTextures sink;
};

TEST_F(ScopeControlsOnSimTest, WhileDisconnectedOnlyTheValuesChange) {
    clock.advance(std::chrono::seconds(1));
    ASSERT_TRUE(driver->click("ACTIVER LE FLUX"));
    EXPECT_TRUE(app->radio.scope_enabled);
    EXPECT_EQ(app->radio.last_user_action, clock.now());
    driver->frame();
    EXPECT_NE(driver->find_item("DÉSACTIVER LE FLUX"), nullptr);

    clock.advance(std::chrono::seconds(1));
    choose_span("±10 kHz");
    EXPECT_EQ(app->radio.scope_span, 20'000u);
    EXPECT_EQ(app->radio.last_user_action, clock.now());
    // Choosing the span already shown is no change.
    clock.advance(std::chrono::seconds(1));
    driver->frame();
    choose_span("±10 kHz");
    EXPECT_NE(app->radio.last_user_action, clock.now());
}

TEST_F(ScopeControlsOnSimTest, WhileConnectedTheRadiosScopeFollows) {
    start_sim();
    connect_and_settle();
    const auto from = sim->next_sequence();

    ASSERT_TRUE(driver->click("ACTIVER LE FLUX"));
    const auto display = wait_frame({0x27, 0x10, 0x01}, from);
    ASSERT_TRUE(display) << "no scope display on";
    EXPECT_TRUE(wait_frame({0x27, 0x11, 0x01}, display->sequence + 1)) << "no scope output on";

    driver->frame();
    const auto span_from = sim->next_sequence();
    choose_span("±50 kHz");
    EXPECT_EQ(app->radio.scope_span, 100'000u);
    // The radio takes plus or minus half the span: 50 kHz in BCD.
    EXPECT_TRUE(wait_frame({0x27, 0x15, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00}, span_from));
    EXPECT_EQ(sim->state().scope_half_span, 50'000u);
    EXPECT_TRUE(sim->state().scope_output);
}

}  // namespace
}  // namespace veltrana::view
