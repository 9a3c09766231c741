#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_opengl.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>

#include "platform/ui/fonts.hpp"
#include "platform/ui/window_host.hpp"

namespace veltrana::ui {
namespace {

// Runs on a real X display (the test script provides Xvfb); skipped without one.
// Every case runs with both ways of drawing.
class WindowHostTest : public ::testing::TestWithParam<RenderPath> {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display";
        fonts_.add_ui_text("📈 Analyseur de Spectre & Waterfall 🎛 Double VFO & Modes");
        ASSERT_FALSE(fonts_.build().has_value());
        std::string error;
        host_ = WindowHost::create(fonts_, &error, {}, GetParam());
        ASSERT_NE(host_, nullptr) << error;
        ASSERT_EQ(host_->render_path(), GetParam());
    }
    bool gl() const { return GetParam() == RenderPath::OpenGL; }
    // Steps until no frame was drawn for 700 ms: the start-up frames, the window's
    // own events (mapping, exposure, focus), which come late on a busy machine, and
    // the rest frame drawn about half a second after them are all over.
    void settle(const WindowHost::FrameFn& frame) {
        const auto start = std::chrono::steady_clock::now();
        auto quiet_since = start;
        auto drawn = host_->frame_count();
        for (auto now = start; now - quiet_since < std::chrono::milliseconds(700) && now - start < std::chrono::seconds(20);
             now = std::chrono::steady_clock::now()) {
            host_->step(frame, 50);
            if (host_->frame_count() != drawn) {
                drawn = host_->frame_count();
                quiet_since = std::chrono::steady_clock::now();
            }
        }
    }
    void TearDown() override { host_.reset(); }

    FontAtlas fonts_;
    std::unique_ptr<WindowHost> host_;
};

TEST_P(WindowHostTest, TwoWindowsEachDrawTheirOwnContextAndUndrawnOnesClose) {
    ImGuiContext* vfo_ctx = nullptr;
    ImGuiContext* scope_ctx = nullptr;
    WindowInfo vfo_info;
    bool draw_scope = true;
    auto frame = [&](WindowHost& host) {
        if (auto w = host.window("vfo", {"🎛 Double VFO & Modes", ImVec2(100, 100), ImVec2(280, 420), ImVec2(460, 548)})) {
            vfo_ctx = ImGui::GetCurrentContext();
            vfo_info = w.info();
            ImGui::Button("VFO A");
        }
        if (draw_scope) {
            if (auto w = host.window("scope", {"📈 Analyseur de Spectre & Waterfall", {}, ImVec2(604, 390), {}})) {
                scope_ctx = ImGui::GetCurrentContext();
                ImGui::Button("Stream");
            }
        }
        return true;
    };
    ASSERT_TRUE(host_->step(frame, 1000));
    EXPECT_EQ(host_->open_window_count(), 2);
    ASSERT_NE(vfo_ctx, nullptr);
    ASSERT_NE(scope_ctx, nullptr);
    EXPECT_NE(vfo_ctx, scope_ctx);
    EXPECT_EQ(vfo_ctx->IO.Fonts, scope_ctx->IO.Fonts);  // one shared atlas
    EXPECT_EQ(vfo_ctx->IO.IniFilename, nullptr);
    // The minimum wins over a smaller requested size.
    EXPECT_EQ(host_->info("vfo").inner_size.x, 460.0f);
    EXPECT_EQ(host_->info("vfo").inner_size.y, 548.0f);
    EXPECT_EQ(host_->info("scope").inner_size.x, 604.0f);

    const auto font_texture = reinterpret_cast<intptr_t>(fonts_.atlas()->TexID);
    ASSERT_NE(font_texture, 0);
    draw_scope = false;
    ASSERT_TRUE(host_->step(frame, 1000));
    EXPECT_FALSE(host_->is_open("scope"));
    EXPECT_TRUE(host_->is_open("vfo"));
    // Destroying a window leaves the shared font texture to the others.
    EXPECT_EQ(reinterpret_cast<intptr_t>(fonts_.atlas()->TexID), font_texture);
    ASSERT_TRUE(host_->step(frame, 1000));
    if (gl()) EXPECT_EQ(glIsTexture(static_cast<GLuint>(font_texture)), GL_TRUE);

    ASSERT_FALSE(host_->step([](WindowHost&) { return false; }, 1000));
    EXPECT_EQ(host_->open_window_count(), 0);
}

TEST_P(WindowHostTest, RepaintFromAnotherThreadWakesTheLoop) {
    int frames = 0;
    auto frame = [&](WindowHost& host) {
        if (auto w = host.window("clock", {"⏰", {}, ImVec2(220, 120), {}})) ImGui::TextUnformatted("12:00");
        ++frames;
        return true;
    };
    // Settle: the start-up frames and the window's own events.
    for (int i = 0; i < 20 && host_->step(frame, 50); ++i) {
    }
    const int settled = frames;
    auto repainter = host_->repainter();
    std::thread worker([repainter] { repainter->request_repaint_after(std::chrono::milliseconds(30)); });
    const auto start = std::chrono::steady_clock::now();
    while (frames == settled && std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
        host_->step(frame, 10'000);
    }
    worker.join();
    EXPECT_GT(frames, settled);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST_P(WindowHostTest, WakesWithNothingNewDrawNoFrameButTimersAndChangesDo) {
    int frames = 0;
    bool changed = false;
    host_->set_update([&] { return changed; });
    auto frame = [&](WindowHost& host) {
        if (auto w = host.window("clock", {"⏰", {}, ImVec2(220, 120), {}})) ImGui::TextUnformatted("12:00");
        ++frames;
        return true;
    };
    auto repainter = host_->repainter();
    settle(frame);
    int before = frames;
    repainter->request_repaint();  // as a data source does for every report
    for (int i = 0; i < 5; ++i) host_->step(frame, 50);
    EXPECT_EQ(frames, before) << "an immediate repaint with nothing new drew a frame";

    settle(frame);
    before = frames;
    changed = true;  // the update found something new
    repainter->request_repaint();
    host_->step(frame, 1000);
    EXPECT_GT(frames, before);
    changed = false;

    settle(frame);
    before = frames;
    repainter->request_repaint_after(std::chrono::milliseconds(20));  // a view's "redraw in 20 ms"
    const auto start = std::chrono::steady_clock::now();
    while (frames == before && std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) host_->step(frame, 100);
    EXPECT_GT(frames, before);
}

// The radio reports dozens of times a second; each wake-up of a waiting loop is
// an X11 round trip, so requests made before the next update share one.
TEST_P(WindowHostTest, ABurstOfRequestsWakesOnceAndARequestDuringTheUpdateWakesAgain) {
    int updates = 0;
    bool ask_during_update = false;
    auto repainter = host_->repainter();
    host_->set_update([&] {
        ++updates;
        if (ask_during_update) {
            ask_during_update = false;
            repainter->request_repaint();  // as the update does after taking radio events
        }
        return false;
    });
    auto frame = [&](WindowHost& host) {
        if (auto w = host.window("clock", {"⏰", {}, ImVec2(220, 120), {}})) ImGui::TextUnformatted("12:00");
        return true;
    };
    for (int i = 0; i < 10; ++i) host_->step(frame, 20);
    const auto queued_wakes = [] {
        SDL_PumpEvents();
        return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_USEREVENT, SDL_LASTEVENT);
    };
    ASSERT_EQ(queued_wakes(), 0);
    std::thread source([repainter] {
        for (int i = 0; i < 50; ++i) repainter->request_repaint();
    });
    source.join();
    EXPECT_EQ(queued_wakes(), 1);

    const int before = updates;
    ask_during_update = true;
    const auto start = std::chrono::steady_clock::now();
    while (updates < before + 2 && std::chrono::steady_clock::now() - start < std::chrono::seconds(5))
        host_->step(frame, 10'000);
    EXPECT_GE(updates, before + 2) << "the request made during an update was lost";
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

// News for one window only (the scope's sweeps): on a wake for them the other
// windows keep their picture and are not built; a due timer builds them all.
TEST_P(WindowHostTest, NewsForOneWindowKeepTheOthersAsTheyAre) {
    FrameChanges next(false);
    host_->set_update([&] { return next; });
    std::map<std::string, int> built;
    auto frame = [&](WindowHost& host) {
        for (const char* id : {"scope", "vfo"}) {
            if (auto w = host.window(id, {id, {}, ImVec2(200, 100), {}})) {
                ++built[id];
                ImGui::TextUnformatted(id);
            } else {
                EXPECT_TRUE(w.info().kept) << id;
            }
        }
        return true;
    };
    auto repainter = host_->repainter();
    settle(frame);
    built.clear();
    next = FrameChanges::only("scope");
    repainter->request_repaint();  // as the radio does with each sweep
    for (int i = 0; i < 5; ++i) host_->step(frame, 50);
    next = false;
    EXPECT_GE(built["scope"], 1);
    EXPECT_EQ(built["vfo"], 0) << "the window with nothing new was built again";
    EXPECT_EQ(host_->open_window_count(), 2);  // kept, not closed

    settle(frame);
    built.clear();
    next = FrameChanges::only("scope");
    repainter->request_repaint_after(std::chrono::milliseconds(20));
    const auto start = std::chrono::steady_clock::now();
    while (built["vfo"] == 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) host_->step(frame, 100);
    EXPECT_GT(built["vfo"], 0) << "a due timer must build every window";
}

// A tooltip appears once the pointer has rested: a frame is drawn a little
// after the last input, though nothing else happens.
TEST_P(WindowHostTest, AFrameFollowsTheLastInputOnceThePointerRests) {
    int frames = 0;
    host_->set_update([] { return false; });
    auto frame = [&](WindowHost& host) {
        if (auto w = host.window("clock", {"⏰ rest", {}, ImVec2(220, 120), {}})) ImGui::TextUnformatted("12:00");
        ++frames;
        return true;
    };
    host_->step(frame, 50);
    SDL_Window* window = nullptr;
    for (Uint32 id = 1; id < 64 && window == nullptr; ++id)
        if (SDL_Window* w = SDL_GetWindowFromID(id); w != nullptr && std::string(SDL_GetWindowTitle(w)) == "⏰ rest") window = w;
    ASSERT_NE(window, nullptr);
    settle(frame);
    SDL_Event key{};  // input that changes nothing shown
    key.type = SDL_KEYUP;
    key.key.windowID = SDL_GetWindowID(window);
    key.key.keysym.scancode = SDL_SCANCODE_F13;
    key.key.keysym.sym = SDLK_F13;
    SDL_PushEvent(&key);
    for (int i = 0; i < 4; ++i) host_->step(frame, 0);  // the input's frame and the two after it
    const int before = frames;
    const auto start = std::chrono::steady_clock::now();
    host_->step(frame, 5000);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(frames, before + 1);
    EXPECT_GT(waited, std::chrono::milliseconds(150));
    EXPECT_LT(waited, std::chrono::seconds(2));
}

TEST_P(WindowHostTest, TexturesAreSharedAndReleased) {
    const std::uint8_t red[2 * 2 * 4] = {255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255};
    const std::uint8_t blue[2 * 2 * 4] = {0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255};
    const ImTextureID tex = host_->create_texture(red, 2, 2);
    ASSERT_NE(tex, ImTextureID{});
    ImVec2 image_at{};
    auto frame = [&](WindowHost& host) {
        if (auto w = host.window("scope", {"Spectre", {}, ImVec2(300, 200), {}})) {
            image_at = ImGui::GetCursorScreenPos();
            ImGui::Image(tex, ImVec2(64, 64));
        }
        return true;
    };
    ASSERT_TRUE(host_->step(frame, 1000));
    const auto pixel_at_image = [&] {
        int w = 0, h = 0;
        const auto pixels = host_->snapshot("scope", &w, &h);
        const int x = static_cast<int>(image_at.x) + 32, y = static_cast<int>(image_at.y) + 32;
        return x < w && y < h ? pixels[static_cast<std::size_t>(y) * w + x] : 0xDEADu;
    };
    if (!gl()) EXPECT_EQ(pixel_at_image(), 0xFF0000u);
    host_->update_texture(tex, blue, 2, 2);
    ASSERT_TRUE(host_->step(frame, 1000));
    if (gl()) {
        EXPECT_EQ(glIsTexture(static_cast<GLuint>(reinterpret_cast<intptr_t>(tex))), GL_TRUE);
    } else {
        EXPECT_EQ(pixel_at_image(), 0x0000FFu);  // the new pixels show in the next frame
    }
    host_->release_texture(tex);
    if (gl()) EXPECT_EQ(glIsTexture(static_cast<GLuint>(reinterpret_cast<intptr_t>(tex))), GL_FALSE);
}

// The snapshot reads software surfaces only.
class SoftwareWindowHostTest : public WindowHostTest {};

TEST_P(SoftwareWindowHostTest, WindowsShowWhatImGuiDrew) {
    ImVec2 button_min{}, button_max{};
    auto frame = [&](WindowHost& host) {
        if (auto w = host.window("vfo", {"VFO", ImVec2(50, 50), ImVec2(200, 120), {}})) {
            ImGui::Button("VFO A", ImVec2(120, 40));
            button_min = ImGui::GetItemRectMin();
            button_max = ImGui::GetItemRectMax();
        }
        return true;
    };
    ASSERT_TRUE(host_->step(frame, 1000));
    int w = 0, h = 0;
    const auto pixels = host_->snapshot("vfo", &w, &h);
    ASSERT_EQ(w, 200);
    ASSERT_EQ(h, 120);
    const auto rgb = [](const ImVec4& c) {
        const auto b = [](float v) { return static_cast<std::uint32_t>(v * 255.0f + 0.5f); };
        return (b(c.x) << 16) | (b(c.y) << 8) | b(c.z);
    };
    const ImGuiStyle& style = ImGui::GetStyle();
    // The window background in a corner; the button's own colour (blended over the
    // background when translucent) a few pixels inside it, away from its label.
    EXPECT_EQ(pixels[static_cast<std::size_t>(h - 2) * w + (w - 2)], rgb(style.Colors[ImGuiCol_WindowBg]));
    const std::uint32_t inside = pixels[static_cast<std::size_t>(button_min.y + 4) * w + (button_min.x + 4)];
    EXPECT_NE(inside, rgb(style.Colors[ImGuiCol_WindowBg]));
    EXPECT_LT(button_max.x, static_cast<float>(w));
}

INSTANTIATE_TEST_SUITE_P(Software, SoftwareWindowHostTest, ::testing::Values(RenderPath::Software));
INSTANTIATE_TEST_SUITE_P(BothPaths, WindowHostTest, ::testing::Values(RenderPath::Software, RenderPath::OpenGL),
                         [](const auto& info) { return info.param == RenderPath::Software ? "Software" : "OpenGL"; });

}  // namespace
}  // namespace veltrana::ui
