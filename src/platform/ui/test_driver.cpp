/*
 * Runs a private ImGui context one frame at a time. Each begin_frame applies at most one queued
 * input closure to IO before NewFrame, so a helper that queues several events and then calls
 * run_pending spreads them over as many frames. The registry hears about every frame boundary, so
 * find_item sees the items of the last completed frame. The constructor and destructor put back
 * whichever context was current before them.
 */
#include "test_driver.hpp"

#include <imgui_internal.h>

#include "content_window.hpp"
#include "fonts.hpp"

namespace veltrana::ui {

TestDriver::TestDriver(FontAtlas& fonts, ImVec2 display_size) {
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ctx_ = ImGui::CreateContext(fonts.atlas());
    ImGui::SetCurrentContext(ctx_);
    ImGuiIO& io = ImGui::GetIO();
    // With no ini or log file names, ImGui neither reads nor writes files during tests.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = display_size;
    // A fixed step makes timing-dependent widget behaviour repeat exactly from run to run.
    io.DeltaTime = 1.0f / 60.0f;
    io.FontDefault = fonts.default_font();
    // No renderer: any non-null id lets NewFrame run.
    if (fonts.atlas()->TexID == ImTextureID{}) fonts.atlas()->SetTexID(reinterpret_cast<ImTextureID>(intptr_t{1}));
    registry_.attach(ctx_);
    // When no context was current before, the new one stays current.
    if (previous != nullptr) ImGui::SetCurrentContext(previous);
}

TestDriver::~TestDriver() {
    ImGuiContext* previous = ImGui::GetCurrentContext();
    registry_.detach(ctx_);
    ImGui::DestroyContext(ctx_);
    // If the destroyed context was the current one, its pointer now dangles, so it is not set
    // back.
    if (previous != ctx_) ImGui::SetCurrentContext(previous);
}

void TestDriver::make_current() const { ImGui::SetCurrentContext(ctx_); }

void TestDriver::begin_frame() {
    make_current();
    ImGuiIO& io = ImGui::GetIO();
    // Only one event per frame, so a press and its release land in different frames, as real input
    // would.
    if (!pending_.empty()) {
        auto event = std::move(pending_.front());
        pending_.pop_front();
        event(io);
    }
    registry_.begin_frame();
    ImGui::NewFrame();
    begin_content_window();
}

void TestDriver::end_frame() {
    make_current();
    end_content_window();
    ImGui::Render();
    registry_.end_frame();
    // A count of zero tells click that no items have been recorded yet.
    ++frame_count_;
}

void TestDriver::frame() {
    begin_frame();
    if (draw_) draw_();
    end_frame();
}

void TestDriver::frames(int count) {
    for (int i = 0; i < count; ++i) frame();
}

void TestDriver::run_pending() {
    while (!pending_.empty()) frame();
}

ImDrawData* TestDriver::draw_data() const {
    make_current();
    return ImGui::GetDrawData();
}

void TestDriver::queue(std::function<void(ImGuiIO&)> event) { pending_.push_back(std::move(event)); }

bool TestDriver::click(std::string_view label) {
    // Before any frame the registry is empty, so one frame is drawn to record the labels.
    if (frame_count_ == 0) frame();
    const ItemRecord* item = find_item(label);
    if (item == nullptr) return false;
    click_at(item->centre());
    return true;
}

void TestDriver::click_at(ImVec2 pos, ImGuiMouseButton button) {
    queue([pos](ImGuiIO& io) { io.AddMousePosEvent(pos.x, pos.y); });
    queue([button](ImGuiIO& io) { io.AddMouseButtonEvent(button, true); });
    queue([button](ImGuiIO& io) { io.AddMouseButtonEvent(button, false); });
    run_pending();
}

void TestDriver::move_to(ImVec2 pos) {
    queue([pos](ImGuiIO& io) { io.AddMousePosEvent(pos.x, pos.y); });
    run_pending();
}

void TestDriver::drag(ImVec2 from, ImVec2 to, int steps) {
    // Guards the division below against zero.
    if (steps < 1) steps = 1;
    queue([from](ImGuiIO& io) { io.AddMousePosEvent(from.x, from.y); });
    queue([](ImGuiIO& io) { io.AddMouseButtonEvent(ImGuiMouseButton_Left, true); });
    // Steps 4 from (0,0) to (100,0) move through 25, 50, 75 and 100, so the last move lands
    // exactly on `to`; the drag takes seven frames in all.
    for (int i = 1; i <= steps; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(steps);
        const ImVec2 p{from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t};
        queue([p](ImGuiIO& io) { io.AddMousePosEvent(p.x, p.y); });
    }
    queue([](ImGuiIO& io) { io.AddMouseButtonEvent(ImGuiMouseButton_Left, false); });
    run_pending();
}

void TestDriver::wheel(ImVec2 at, float dy) {
    queue([at](ImGuiIO& io) { io.AddMousePosEvent(at.x, at.y); });
    queue([dy](ImGuiIO& io) { io.AddMouseWheelEvent(0.0f, dy); });
    run_pending();
}

void TestDriver::key_press(ImGuiKey key) {
    queue([key](ImGuiIO& io) { io.AddKeyEvent(key, true); });
    run_pending();
}

void TestDriver::key_release(ImGuiKey key) {
    queue([key](ImGuiIO& io) { io.AddKeyEvent(key, false); });
    run_pending();
}

void TestDriver::key_tap(ImGuiKey key) {
    queue([key](ImGuiIO& io) { io.AddKeyEvent(key, true); });
    queue([key](ImGuiIO& io) { io.AddKeyEvent(key, false); });
    run_pending();
}

void TestDriver::text(std::string_view utf8) {
    // The closure runs later, so it keeps its own null-terminated copy instead of the view.
    std::string copy(utf8);
    queue([copy](ImGuiIO& io) { io.AddInputCharactersUTF8(copy.c_str()); });
    run_pending();
}

}  // namespace veltrana::ui
