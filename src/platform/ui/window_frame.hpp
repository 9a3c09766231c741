#pragma once
// Stored window positions are of the frame (outer top-left corner), while SDL
// moves and reports the client area. Windows creates a window at its client
// position; X11 window managers place the frame where the client asked, and
// SDL's X11 move already subtracts the frame it knows of. Asking for the
// client position "outer + borders" lands the frame at `outer` on both.
namespace veltrana::ui {

struct FramePoint {
    int x = 0, y = 0;
    friend bool operator==(const FramePoint&, const FramePoint&) = default;
};

// Thickness of the frame above and left of the client area; 0 while unknown
// (no window manager, or its frame extents not arrived yet).
struct FrameBorders {
    int top = 0, left = 0;
};

constexpr FramePoint client_position(FramePoint outer, FrameBorders borders) {
    return {outer.x + borders.left, outer.y + borders.top};
}

constexpr FramePoint outer_position(FramePoint client, FrameBorders borders) {
    return {client.x - borders.left, client.y - borders.top};
}

}  // namespace veltrana::ui
