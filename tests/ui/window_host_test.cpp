/*
 * Checks WindowHost on a real X display in four ways: named windows drawn in separate ImGui
 * contexts over one font atlas, windows closing once a frame stops drawing them, a repaint request
 * from another thread waking a blocked step, and textures created, updated and released through
 * the host. SetUp builds a FontAtlas with the test's UI strings and creates a host from it.
 * TearDown destroys the host explicitly. A frame is a callable passed to step, and step returns
 * false when the frame does.
 */
#include <gtest/gtest.h>

#include <SDL_opengl.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/ui/fonts.hpp"
#include "platform/ui/window_host.hpp"

namespace veltrana::ui {
namespace {

// Runs on a real X display (the test script provides Xvfb); skipped without one.
class WindowHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display";
        fonts_.add_ui_text("📈 Analyseur de Spectre & Waterfall 🎛 Double VFO & Modes");
        // build() returns an empty optional on success, so any value here is a failure.
        ASSERT_FALSE(fonts_.build().has_value());
        std::string error;
        host_ = WindowHost::create(fonts_, &error);
        // create reports failure as nullptr, with the reason written to error.
        ASSERT_NE(host_, nullptr) << error;
    }
    void TearDown() override { host_.reset(); }

    FontAtlas fonts_;
    std::unique_ptr<WindowHost> host_;
};

TEST_F(WindowHostTest, TwoWindowsEachDrawTheirOwnContextAndUndrawnOnesClose) {
    ImGuiContext* vfo_ctx = nullptr;
    ImGuiContext* scope_ctx = nullptr;
    WindowInfo vfo_info;
    bool draw_scope = true;
    auto frame = [&](WindowHost& host) {
        // The handle tests true only while the window is open, and ImGui calls inside the block
        // reach that window's context.
        if (auto w = host.window("vfo", {"🎛 Double VFO & Modes", ImVec2(100, 100), ImVec2(280, 420), ImVec2(460, 548)})) {
            vfo_ctx = ImGui::GetCurrentContext();
            vfo_info = w.info();
            ImGui::Button("VFO A");
        }
        if (draw_scope) {
            // Only a requested size is given here, so the inner width is expected to be exactly
            // 604.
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
    // A null IniFilename means ImGui keeps no saved layout file for the context.
    EXPECT_EQ(vfo_ctx->IO.IniFilename, nullptr);
    // The minimum wins over a smaller requested size.
    EXPECT_EQ(host_->info("vfo").inner_size.x, 460.0f);
    EXPECT_EQ(host_->info("vfo").inner_size.y, 548.0f);
    EXPECT_EQ(host_->info("scope").inner_size.x, 604.0f);

    // ImTextureID carries the GL texture name, so it is cast back to GLuint for the GL checks.
    const GLuint font_texture = static_cast<GLuint>(reinterpret_cast<intptr_t>(fonts_.atlas()->TexID));
    ASSERT_NE(font_texture, 0u);
    // Leaving a window out of a frame closes it by the end of that step.
    draw_scope = false;
    ASSERT_TRUE(host_->step(frame, 1000));
    EXPECT_FALSE(host_->is_open("scope"));
    EXPECT_TRUE(host_->is_open("vfo"));
    // Destroying a window leaves the shared font texture to the others.
    EXPECT_EQ(reinterpret_cast<intptr_t>(fonts_.atlas()->TexID), static_cast<intptr_t>(font_texture));
    // One more step draws vfo after scope's teardown, and the shared texture must still exist
    // then.
    ASSERT_TRUE(host_->step(frame, 1000));
    EXPECT_EQ(glIsTexture(font_texture), GL_TRUE);

    // A frame returning false makes step return false and closes every window.
    ASSERT_FALSE(host_->step([](WindowHost&) { return false; }, 1000));
    EXPECT_EQ(host_->open_window_count(), 0);
}

TEST_F(WindowHostTest, RepaintFromAnotherThreadWakesTheLoop) {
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
    // The worker asks for a repaint 30 ms later, while each step below may wait up to 10 s.
    std::thread worker([repainter] { repainter->request_repaint_after(std::chrono::milliseconds(30)); });
    const auto start = std::chrono::steady_clock::now();
    while (frames == settled && std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
        host_->step(frame, 10'000);
    }
    worker.join();
    EXPECT_GT(frames, settled);
    // Ten seconds is one step's full wait, so finishing sooner shows the repaint woke the loop
    // rather than the timeout.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST_F(WindowHostTest, TexturesAreSharedAndReleased) {
    // A 2×2 image at four bytes per pixel, 16 bytes in all.
    const std::uint8_t rgba[4 * 4] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    const ImTextureID tex = host_->create_texture(rgba, 2, 2);
    ASSERT_NE(tex, ImTextureID{});
    auto frame = [&](WindowHost& host) {
        if (auto w = host.window("scope", {"Spectre", {}, ImVec2(300, 200), {}})) ImGui::Image(tex, ImVec2(64, 64));
        return true;
    };
    ASSERT_TRUE(host_->step(frame, 1000));
    host_->update_texture(tex, rgba, 2, 2);
    EXPECT_EQ(glIsTexture(static_cast<GLuint>(reinterpret_cast<intptr_t>(tex))), GL_TRUE);
    host_->release_texture(tex);
    // Releasing deletes the GL texture, so the same name no longer counts as a texture.
    EXPECT_EQ(glIsTexture(static_cast<GLuint>(reinterpret_cast<intptr_t>(tex))), GL_FALSE);
}

}  // namespace
}  // namespace veltrana::ui
