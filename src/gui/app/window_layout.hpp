#pragma once
// Where the floating windows go on the desktop the program finds: the default
// layout worked out from the usable area of the main screen (without the task
// bar or panels), and a recorded place brought inside the screens there are now.
#include <array>
#include <vector>

#include "common/window_table.hpp"

namespace veltrana::app {

// A screen's usable area, in the platform's logical pixels; the first one is the main screen.
struct ScreenArea {
    float x = 0, y = 0, width = 0, height = 0;
    bool operator==(const ScreenArea&) const = default;
};

// Used when the platform tells nothing (headless, tests).
inline constexpr ScreenArea kFallbackScreen{0, 0, 1920, 1080};

// What a window manager adds around the inner size (both borders, title bar and
// lower border): recorded positions are the frame's top-left corner.
inline constexpr float kFrameWidth = 16, kFrameHeight = 48;
// Room kept at the top for the main bar (45 px and its frame).
inline constexpr float kMainBarRoom = 100;

// Every window's default geometry on that area (indexed by WindowId), each at
// least at its minimum size and wholly inside. The operating windows sit side by
// side, below the main bar, as far as they fit; the others, and the tool windows,
// are cascaded from the top right, each at a place of its own.
std::array<WindowGeometry, kWindowCount> default_layout(const ScreenArea& area);

// The geometry moved (and shrunk, not below the minimum) to lie inside the screen
// it overlaps most; one outside every screen comes back onto the main screen.
WindowGeometry fit_on_screen(const WindowGeometry& g, float min_width, float min_height,
                             const std::vector<ScreenArea>& screens);

}  // namespace veltrana::app
