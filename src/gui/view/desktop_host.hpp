#pragma once
// What the floating desktop asks of the windowing layer: one native window per
// key, opened on its first request and closed when a frame no longer draws it.
#include <imgui.h>

#include <optional>
#include <string>
#include <string_view>

namespace veltrana::view {

struct WindowRequest {
    std::string title;
    ImVec2 min_size{0, 0};
    std::optional<ImVec2> position;    // outer position, applied only when given
    std::optional<ImVec2> inner_size;  // applied only when given
};

// The native window as it stands in this frame.
struct NativeWindowInfo {
    bool close_requested = false;
    bool focused = false;
    bool hovered = false;  // the pointer is over the window
    ImVec2 outer_position{0, 0};
    ImVec2 inner_size{0, 0};
    float raw_wheel_y = 0;  // this frame's wheel events, unsmoothed
    // Open but kept as it is: nothing it shows changed this frame. Its content
    // is not drawn (no ImGui frame was begun); end_window is still called.
    bool kept = false;
    // The space bar went down in this window this frame (the native key event).
    bool space_pressed = false;
};

class DesktopHost {
public:
    virtual ~DesktopHost() = default;
    // Opens the window when needed and makes its ImGui context current for drawing;
    // false when it cannot be drawn this frame, true with `kept` set when it stays
    // as it is.
    virtual bool begin_window(std::string_view key, const WindowRequest& request, NativeWindowInfo& info) = 0;
    virtual void end_window() = 0;
    // Brings a window in front of other programs.
    virtual void focus_window(std::string_view key) = 0;
    // This frame the space bar came up in any window, or the program lost the
    // keyboard focus.
    virtual bool space_released() const = 0;
};

}  // namespace veltrana::view
