#pragma once
// Headless ImGui for tests: a context sharing the program's font atlas, no
// renderer, input injected one event per frame (as ImGui's input queue would
// spread them), widgets found by the labels the item hooks recorded.
// Assertions are on state and draw lists, never on pixels.
#include <imgui.h>

#include <deque>
#include <functional>
#include <string>
#include <string_view>

#include "item_registry.hpp"

namespace veltrana::ui {

class FontAtlas;

class TestDriver {
public:
    using Draw = std::function<void()>;

    // `fonts` must be built and outlive the driver.
    explicit TestDriver(FontAtlas& fonts, ImVec2 display_size = {800, 600});
    ~TestDriver();
    TestDriver(const TestDriver&) = delete;
    TestDriver& operator=(const TestDriver&) = delete;

    ImGuiContext* context() const { return ctx_; }
    // Makes this driver's context the current one.
    void make_current() const;

    // What frame() and the input helpers draw inside the content window.
    void set_draw(Draw draw) { draw_ = std::move(draw); }

    // Raw frame: applies the next queued input event, NewFrame, content window.
    void begin_frame();
    // Ends the content window and renders the draw lists (no GPU).
    void end_frame();
    // One frame with the draw callback.
    void frame();
    void frames(int count);
    // Frames until every queued input event has been applied.
    void run_pending();
    int frame_count() const { return frame_count_; }

    // Items of the last completed frame.
    const ItemRecord* find_item(std::string_view label) const { return registry_.find(label); }
    const ItemRegistry& items() const { return registry_; }
    ImDrawData* draw_data() const;

    // Each helper queues its events and runs frames until they are applied.
    // click returns false (and queues nothing) when no item has that label.
    bool click(std::string_view label);
    void click_at(ImVec2 pos, ImGuiMouseButton button = ImGuiMouseButton_Left);
    void move_to(ImVec2 pos);
    void drag(ImVec2 from, ImVec2 to, int steps = 4);
    void wheel(ImVec2 at, float dy);
    void key_press(ImGuiKey key);
    void key_release(ImGuiKey key);
    void key_tap(ImGuiKey key);
    void text(std::string_view utf8);
    // One input event for the next frame that begins, without running frames:
    // for callers that run them themselves (a desktop of several contexts).
    void queue(std::function<void(ImGuiIO&)> event);

private:
    ImGuiContext* ctx_ = nullptr;
    ItemRegistry registry_;
    Draw draw_;
    std::deque<std::function<void(ImGuiIO&)>> pending_;
    int frame_count_ = 0;
};

}  // namespace veltrana::ui
