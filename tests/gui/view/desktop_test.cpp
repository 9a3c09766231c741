#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <sstream>

#include "gui/app/app_fixture.hpp"
#include "gui/view/connection_buttons.hpp"
#include "gui/view/desktop.hpp"
#include "headless_host.hpp"

namespace veltrana::testing {
namespace {

using app::WindowId;

struct DesktopFixture : ::testing::Test {
    std::filesystem::path dir = make_temp_dir();
    ManualClock clock;
    std::ostringstream out, err;
    std::unique_ptr<app::App> app;
    HeadlessHost host;
    std::unique_ptr<view::Desktop> desktop;

    void SetUp() override {
        app::AppEnvironment env;
        env.data_dir = dir;
        env.clock = &clock;
        env.list_ports = [] { return std::optional<std::vector<std::string>>(std::vector<std::string>{"/dev/ttyUSB0"}); };
        env.out = &out;
        env.err = &err;
        app = std::make_unique<app::App>(env);
        desktop = std::make_unique<view::Desktop>(*app, host, view::standard_contents());
    }
    void TearDown() override {
        desktop.reset();
        app.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    bool frame() {
        const bool keep = desktop->draw_frame();
        host.end_frame();
        return keep;
    }
};

TEST_F(DesktopFixture, FirstStartShowsTheMainBarAndThreeWindowsAtTheirDefaultPlaces) {
    frame();
    EXPECT_TRUE(host.has("root"));
    EXPECT_TRUE(host.has("vfo"));
    EXPECT_TRUE(host.has("mid"));
    EXPECT_TRUE(host.has("right"));
    EXPECT_FALSE(host.has("scope"));
    EXPECT_FALSE(host.has("menu"));
    const auto& vfo = host.windows["vfo"];
    EXPECT_EQ(vfo.first_request.title, "🎛 Double VFO & Modes");
    ASSERT_TRUE(vfo.first_request.position.has_value());
    EXPECT_EQ(vfo.first_request.position->x, 10);
    EXPECT_EQ(vfo.first_request.position->y, 100);
    EXPECT_EQ(vfo.first_request.min_size.x, 460);
    EXPECT_EQ(vfo.first_request.min_size.y, 548);
    // The minimum wins over the table's 280 x 420: the window opens at 460 x 548.
    ASSERT_TRUE(vfo.first_request.inner_size.has_value());
    EXPECT_EQ(vfo.first_request.inner_size->x, 460);
    EXPECT_EQ(vfo.first_request.inner_size->y, 548);
    EXPECT_EQ(app->window(WindowId::Vfo).size[0], 460.0f);
    // Once open, no geometry is requested any more.
    frame();
    EXPECT_FALSE(host.windows["vfo"].last_request.position.has_value());
    EXPECT_FALSE(host.windows["vfo"].last_request.inner_size.has_value());
}

// A window the host keeps as it is gets no content drawn (no ImGui frame is open
// for it), and its bookkeeping goes on: a close request is still honoured.
TEST_F(DesktopFixture, KeptWindowsDrawNothingAndStillClose) {
    auto contents = view::standard_contents();
    int mid_drawn = 0;
    auto& mid = contents.windows[app::index_of(WindowId::Mid)];
    mid = [inner = mid, &mid_drawn](app::App& a, const view::NativeWindowInfo& i) {
        ++mid_drawn;
        inner(a, i);
    };
    desktop = std::make_unique<view::Desktop>(*app, host, std::move(contents));
    frame();
    host.keep = {"root", "vfo", "mid"};
    host.windows["vfo"].info.close_requested = true;
    EXPECT_TRUE(frame());
    EXPECT_FALSE(app->window(WindowId::Vfo).visible);
    EXPECT_TRUE(host.has("root"));
    EXPECT_TRUE(host.has("mid"));
    EXPECT_EQ(host.windows["root"].built, 1);
    EXPECT_EQ(mid_drawn, 1);
    EXPECT_EQ(host.windows["right"].built, 2);
    host.keep.clear();
    frame();
    EXPECT_EQ(mid_drawn, 2);
}

TEST_F(DesktopFixture, ResizeTraceIgnoresTwoPixelsAndRecordsThree) {
    frame();
    out.str("");
    auto& info = host.windows["vfo"].info;
    info.inner_size = {462, 548};
    frame();
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(app->window(WindowId::Vfo).size[0], 460.0f);
    info.inner_size = {463, 548};
    frame();
    EXPECT_EQ(out.str(), "Resize VFO -> L: 463.0, H: 548.0\n");
    EXPECT_EQ(app->window(WindowId::Vfo).size[0], 463.0f);
}

TEST_F(DesktopFixture, CloseButtonRecordsGeometryAndHidesTheWindow) {
    frame();
    auto& info = host.windows["mid"].info;
    info.outer_position = {420, 130};
    info.close_requested = true;
    frame();
    const auto& mid = app->window(WindowId::Mid);
    EXPECT_FALSE(mid.visible);
    EXPECT_FALSE(mid.open);
    EXPECT_EQ(mid.position[0], 420.0f);
    EXPECT_EQ(mid.position[1], 130.0f);
    frame();
    EXPECT_FALSE(host.has("mid"));
    // Shown again from the menu, it returns where it was closed.
    app->window(WindowId::Mid).visible = true;
    frame();
    ASSERT_TRUE(host.windows["mid"].first_request.position.has_value());
    EXPECT_EQ(host.windows["mid"].first_request.position->x, 420);
}

TEST_F(DesktopFixture, HidingThroughTheMenuDoesNotRecordAMove) {
    frame();
    host.windows["right"].info.outer_position = {777, 111};
    app->window(WindowId::Right).visible = false;
    frame();
    EXPECT_EQ(app->window(WindowId::Right).position[0], 790.0f);
    EXPECT_TRUE(app->window(WindowId::Right).open);
}

TEST_F(DesktopFixture, ClosingTheMainWindowRecordsEveryWindowAndEndsTheLoop) {
    frame();
    host.windows["vfo"].info.outer_position = {150, 160};
    host.windows["root"].info.close_requested = true;
    EXPECT_FALSE(frame());
    EXPECT_EQ(app->window(WindowId::Vfo).position[0], 150.0f);
    EXPECT_EQ(app->window(WindowId::Vfo).position[1], 160.0f);
}

TEST_F(DesktopFixture, ClickingTheMainBarRaisesTheVisibleWindowsThenItself) {
    app->window(WindowId::Scope).visible = true;
    frame();
    host.windows["root"].info.focused = true;
    frame();
    const std::vector<std::string> expected = {"vfo", "mid", "right", "scope", "root"};
    EXPECT_EQ(host.focused, expected);
    // Staying on the main bar raises nothing more; moving between floating windows neither.
    host.focused.clear();
    frame();
    host.windows["root"].info.focused = false;
    host.windows["vfo"].info.focused = true;
    frame();
    host.windows["vfo"].info.focused = false;
    host.windows["scope"].info.focused = true;
    frame();
    EXPECT_TRUE(host.focused.empty());
}

// The gains window has no minimum and no recorded geometry: it is asked for
// 320 x 540 when it opens, then left at the size the user gives it.
TEST_F(DesktopFixture, GainsWindowKeepsTheUsersSizeAndReopensAtItsInitialSize) {
    auto& gains = app->window(WindowId::Gains);
    gains.visible = true;
    frame();
    ASSERT_TRUE(host.windows["gains"].first_request.inner_size.has_value());
    EXPECT_EQ(host.windows["gains"].first_request.inner_size->x, 320);
    EXPECT_EQ(host.windows["gains"].first_request.inner_size->y, 540);
    EXPECT_EQ(host.windows["gains"].first_request.min_size.x, 0);
    host.windows["gains"].info.inner_size = {250, 300};
    frame();
    frame();
    EXPECT_FALSE(host.windows["gains"].last_request.inner_size.has_value());

    // Hidden by its toggle, or closed with its close button: 320 x 540 again.
    gains.visible = false;
    frame();
    gains.visible = true;
    frame();
    ASSERT_TRUE(host.windows["gains"].first_request.inner_size.has_value());
    EXPECT_EQ(host.windows["gains"].first_request.inner_size->x, 320);
    host.windows["gains"].info.close_requested = true;
    frame();
    EXPECT_FALSE(gains.visible);
    frame();
    gains.visible = true;
    frame();
    ASSERT_TRUE(host.windows["gains"].first_request.inner_size.has_value());
    EXPECT_EQ(host.windows["gains"].first_request.inner_size->y, 540);
}

// The lost-link text is long: the notice gives way, the buttons stay in the bar.
TEST_F(DesktopFixture, ALongNoticeLeavesTheConnectionButtonsAtTheBarsRightEdge) {
    frame();
    frame();
    auto& root = host.windows["root"];
    const ui::ItemRecord* quiet = root.driver->find_item("Allumer");
    ASSERT_NE(quiet, nullptr);
    const float right_edge = root.driver->draw_data()->DisplaySize.x - 8;
    EXPECT_NEAR(quiet->max.x, right_edge, 1.0f);

    app->session.status_text = std::string(comm::kRadioSilentText) + " (" + std::string(comm::kRadioSilentText) + ")";
    frame();
    frame();
    const ui::ItemRecord* noisy = root.driver->find_item("Allumer");
    ASSERT_NE(noisy, nullptr);
    EXPECT_NEAR(noisy->max.x, right_edge, 1.0f);
    const ui::ItemRecord* connect = root.driver->find_item(" Connecter le Transceiver ");
    ASSERT_NE(connect, nullptr);
    EXPECT_LT(connect->max.x, noisy->min.x);
}

// The LED's halo is premultiplied (0, 99, 47, 40) or (98, 19, 17, 40) over the
// bar's fill (20, 20, 25): drawn as the opaque colour of the result.
TEST_F(DesktopFixture, StatusLedHaloIsComposedOntoTheBarsFill) {
    const auto painted = [&](ImU32 colour) {
        const ImDrawData* data = host.windows["root"].driver->draw_data();
        for (int i = 0; i < data->CmdListsCount; ++i)
            for (const ImDrawVert& v : data->CmdLists[i]->VtxBuffer)
                if (v.col == colour) return true;
        return false;
    };
    frame();
    EXPECT_TRUE(painted(IM_COL32(115, 36, 38, 255)));
    app->radio.connected = app->radio.radio_alive = true;
    frame();
    EXPECT_TRUE(painted(IM_COL32(17, 116, 68, 255)));
    EXPECT_FALSE(painted(IM_COL32(115, 36, 38, 255)));
    app->radio.connected = app->radio.radio_alive = false;
}

// Space-bar push-to-talk across the native windows: each has its own ImGui
// context, so the release may land where the press did not.
struct SpaceBarFixture : DesktopFixture {
    void SetUp() override {
        DesktopFixture::SetUp();
        app->radio.radio_alive = true;
        app->radio.tx_lock = false;
        app->window(WindowId::Gains).visible = true;
        frame();
        focus_only("right");
        frame();
    }
    void focus_only(const std::string& key) {
        for (auto& [k, w] : host.windows) w.info.focused = k == key;
    }
    // Draws until every queued event reached its window.
    void settle() {
        for (int i = 0; i < 4; ++i) frame();
    }
    void press_in(const std::string& key) {
        host.space_key(key, true);
        settle();
        ASSERT_TRUE(app->radio.transmitting) << "the press in " << key << " did not key the radio";
    }
};

TEST_F(SpaceBarFixture, AReleaseInAnotherWindowEndsTheTransmission) {
    press_in("right");
    // A click, the raise cascade or a new window moved the focus meanwhile.
    focus_only("mid");
    frame();
    EXPECT_TRUE(app->radio.transmitting);
    host.space_key("mid", false);
    settle();
    EXPECT_FALSE(app->radio.transmitting);
}

TEST_F(SpaceBarFixture, LosingTheFocusToAnotherProgramEndsTheTransmission) {
    press_in("right");
    host.lose_focus();  // Alt-Tab: no window of the program sees the key come up
    settle();
    EXPECT_FALSE(app->radio.transmitting);

    // With the lock on, a transmission toggled on stays on.
    app->radio.tx_lock = true;
    focus_only("right");
    frame();
    press_in("right");
    host.lose_focus();
    settle();
    EXPECT_TRUE(app->radio.transmitting);
}

TEST_F(SpaceBarFixture, AReleaseDuringASliderDragEndsTheTransmission) {
    focus_only("gains");
    frame();
    press_in("gains");
    auto& gains = host.windows.at("gains");
    const ui::ItemRecord* slider = gains.driver->find_item("##Volume / AF Gain");
    ASSERT_NE(slider, nullptr);
    const ImVec2 at = slider->centre();
    gains.driver->queue([at](ImGuiIO& io) { io.AddMousePosEvent(at.x, at.y); });
    gains.driver->queue([](ImGuiIO& io) { io.AddMouseButtonEvent(ImGuiMouseButton_Left, true); });
    gains.driver->queue([at](ImGuiIO& io) { io.AddMousePosEvent(at.x + 20, at.y); });
    settle();
    ASSERT_NE(gains.driver->context()->ActiveId, 0u) << "the slider is not being dragged";
    host.space_key("gains", false);
    settle();
    EXPECT_NE(gains.driver->context()->ActiveId, 0u);
    EXPECT_FALSE(app->radio.transmitting);
    // While dragging, a press does not key the radio.
    host.space_key("gains", true);
    settle();
    EXPECT_FALSE(app->radio.transmitting);
}

TEST_F(DesktopFixture, StatusLineFollowsTheConnectionState) {
    app->settings.port_name = "COM4";
    auto s = view::status_line(*app);
    EXPECT_FALSE(s.led_on);
    EXPECT_EQ(s.text, "OFFLINE (Prêt sur COM4)");
    EXPECT_EQ(s.colour, IM_COL32(220, 220, 220, 255));
    app->radio.connected = true;
    s = view::status_line(*app);
    EXPECT_EQ(s.text, "ONLINE (COM4 Connecté - Poste OFF)");
    EXPECT_EQ(s.colour, IM_COL32(255, 145, 0, 255));
    app->radio.radio_alive = true;
    s = view::status_line(*app);
    EXPECT_TRUE(s.led_on);
    EXPECT_EQ(s.text, "ONLINE (Icom IC-7300 : COM4 @ 115200 bauds)");
    EXPECT_EQ(s.colour, IM_COL32(0, 255, 0, 255));
    // Over the network the address stands for the port; a model without a
    // network port keeps its serial port whatever the choice.
    app->settings.link_type = "network";
    app->settings.network_host = "192.168.1.20";
    EXPECT_EQ(view::status_line(*app).text, "ONLINE (Icom IC-7300 : COM4 @ 115200 bauds)");
    app->settings.selected_radio = comm::RadioModel::Ic705;
    EXPECT_EQ(view::status_line(*app).text, "ONLINE (Icom IC-705 : 192.168.1.20:50001 réseau)");
    app->radio.radio_alive = false;
    EXPECT_EQ(view::status_line(*app).text, "ONLINE (192.168.1.20:50001 Connecté - Poste OFF)");
    app->radio.radio_alive = true;
    app->settings.selected_radio = comm::RadioModel::Ic7300;

    // The transmit time-out's last 10 s, then its notice for 15 s, in its place.
    app->radio.transmitting = true;
    app->session.tx_deadline = clock.now() + 10500ms;
    EXPECT_EQ(view::status_line(*app).text, "ONLINE (Icom IC-7300 : COM4 @ 115200 bauds)");
    clock.advance(1s);
    s = view::status_line(*app);
    EXPECT_EQ(s.text, "⏱ Coupure TX dans 10 s");
    EXPECT_EQ(s.colour, IM_COL32(239, 83, 80, 255));
    clock.advance(9400ms);
    EXPECT_EQ(view::status_line(*app).text, "⏱ Coupure TX dans 1 s");
    app->radio.transmitting = false;
    app->session.tx_deadline.reset();
    app->session.tx_timed_out_at = clock.now();
    app->session.status_text = app::tx_timeout_notice(180);
    s = view::status_line(*app);
    EXPECT_EQ(s.text, "⏱ Émission coupée : durée maximale de 180 s atteinte");
    EXPECT_TRUE(s.led_on);
    clock.advance(15s);
    EXPECT_EQ(view::status_line(*app).text, "ONLINE (Icom IC-7300 : COM4 @ 115200 bauds)");
    app->radio.connected = app->radio.radio_alive = false;
}

// A connection that fails is told in the bar, in French, not only on the error stream.
TEST_F(DesktopFixture, AFailedConnectionIsToldInTheMainBar) {
    host.log_text = true;
    app->settings.port_name = "/dev/veltrana-absent";
    frame();
    view::connect_button(*app);
    frame();
    frame();
    const std::string& bar = host.windows["root"].text;
    EXPECT_NE(bar.find("OFFLINE (Prêt sur " + app->settings.port_name + ")"), std::string::npos) << bar;
    EXPECT_NE(bar.find("Erreur d'ouverture"), std::string::npos) << bar;
#ifndef _WIN32
    EXPECT_NE(bar.find("fichier ou dossier introuvable"), std::string::npos) << bar;
#endif
    EXPECT_EQ(bar.find("No such file"), std::string::npos) << bar;
    EXPECT_NE(err.str().find("Erreur : "), std::string::npos);
    EXPECT_FALSE(app->radio.connected);
    // Too long for the room beside the state at 900 px: a line below the bar, the
    // window taller by it, and back to the bar once the notice no longer holds.
    EXPECT_EQ(host.windows["root"].asked_size.y, 45 + 26);
    app->session.status_text = std::string(app::kReadyText);
    frame();
    frame();
    EXPECT_EQ(host.windows["root"].asked_size.y, 45);
    EXPECT_EQ(host.windows["root"].text.find("Erreur"), std::string::npos);
}

TEST_F(DesktopFixture, DemoModeNamesTheBuiltInSimulatorAsThePort) {
    app->demo_port = "/dev/pts/7";
    EXPECT_EQ(view::status_line(*app).text, "OFFLINE (Prêt sur simulateur intégré)");
    app->radio.connected = app->radio.radio_alive = true;
    EXPECT_EQ(view::status_line(*app).text, "ONLINE (Icom IC-7300 : simulateur intégré @ 115200 bauds)");
    app->radio.connected = app->radio.radio_alive = false;
}

// What a window holds is seen at its default size, or a scroll bar says there is
// more: every ImGui window of every shown window, the panels' own lists included.
TEST_F(DesktopFixture, AtDefaultAndMinimumSizesNoContentIsHiddenWithoutAScrollBar) {
    host.sized_contexts = true;
    app->reset_window_layout();
    for (auto id : {WindowId::Config, WindowId::Csv, WindowId::Wiki}) app->window(id).visible = true;
    app->radio.connected = true;  // the communication window's notice to disconnect
    const auto check = [&](const char* when, bool all_shown) {
        for (int i = 0; i < 3; ++i) frame();
        for (auto& [key, w] : host.windows) {
            if (!w.driver || key == "root" || key == "gains") continue;
            w.driver->make_current();
            for (ImGuiWindow* win : GImGui->Windows) {
                if (!win->WasActive || (win->Flags & (ImGuiWindowFlags_Popup | ImGuiWindowFlags_Tooltip))) continue;
                const bool hidden = win->ScrollMax.y > 0.5f;
                EXPECT_TRUE(!hidden || win->ScrollbarY) << when << ": " << key << " / " << win->Name << " hides "
                                                        << win->ScrollMax.y << " px without a scroll bar";
                // Lists scroll by design; everything else shows whole.
                const std::string name = win->Name;
                const bool list = name.find("##keyer_memories") != std::string::npos ||
                                  name.find("##memory_list") != std::string::npos ||
                                  name.find("##wiki_scroll") != std::string::npos;
                if (all_shown && !list)
                    EXPECT_FALSE(hidden) << when << ": " << key << " / " << win->Name << " hides " << win->ScrollMax.y
                                         << " px at its default size";
            }
        }
    };
    check("default sizes", true);
    // The scope's settings open: the waterfall below them is reached by the scroll bar.
    auto& scope = host.windows["scope"];
    ASSERT_TRUE(scope.driver);
    scope.driver->make_current();
    const ui::ItemRecord* header = scope.driver->find_item("⚙ Réglages Cascade & Couleurs");
    ASSERT_NE(header, nullptr);
    scope.driver->queue([at = header->centre()](ImGuiIO& io) { io.AddMousePosEvent(at.x, at.y); });
    scope.driver->queue([](ImGuiIO& io) { io.AddMouseButtonEvent(0, true); });
    scope.driver->queue([](ImGuiIO& io) { io.AddMouseButtonEvent(0, false); });
    check("scope settings open", false);
    scope.driver->make_current();
    header = scope.driver->find_item("⚙ Réglages Cascade & Couleurs");
    ASSERT_NE(header, nullptr);
    EXPECT_TRUE(header->status & ImGuiItemStatusFlags_Opened) << "the settings did not open";
    // At the minimum size (the next frames create every window again).
    for (auto id : kStoredWindows) {
        app->window(id).size[0] = app->window(id).size[1] = 1;
        app->window(id).open = false;
    }
    host.windows.clear();
    check("minimum sizes", false);
}

}  // namespace
}  // namespace veltrana::testing
