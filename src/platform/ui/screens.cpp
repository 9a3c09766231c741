#include "platform/ui/screens.hpp"

#include <SDL.h>

namespace veltrana::ui {

std::vector<ScreenRect> usable_screen_areas() {
    std::vector<ScreenRect> areas;
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return areas;
    const int count = SDL_GetNumVideoDisplays();
    for (int i = 0; i < count; ++i) {
        SDL_Rect r{};
        // The usable area (X11's _NET_WORKAREA, Windows' work area); the whole
        // display when the desktop does not say.
        if (SDL_GetDisplayUsableBounds(i, &r) != 0 && SDL_GetDisplayBounds(i, &r) != 0) continue;
        if (r.w <= 0 || r.h <= 0) continue;
        areas.push_back({r.x, r.y, r.w, r.h});
    }
    // SDL lists the primary display first, on X11 (RandR's primary output) and on Windows.
    return areas;
}

}  // namespace veltrana::ui
