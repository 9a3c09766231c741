#pragma once
// The screens' usable areas: each display without the task bar, docks and panels
// the desktop keeps for itself, in the coordinates windows are placed in.
#include <vector>

namespace veltrana::ui {

struct ScreenRect {
    int x = 0, y = 0, width = 0, height = 0;
};

// The main screen first. SDL video must be running (the window host starts it);
// empty when the platform tells nothing.
std::vector<ScreenRect> usable_screen_areas();

}  // namespace veltrana::ui
