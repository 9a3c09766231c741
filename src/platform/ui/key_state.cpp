/*
 * Asks the platform itself rather than SDL's key state: under X11 through the window's X display,
 * on Windows through the asynchronous key state, and elsewhere not at all.
 */
#include "key_state.hpp"

#include <SDL.h>
#include <SDL_syswm.h>

#if VELTRANA_HAVE_X11
#include <X11/Xlib.h>
#include <X11/keysym.h>
#elif defined(_WIN32)
#include <windows.h>
#endif

namespace veltrana::ui {

std::optional<bool> space_bar_down(SDL_Window* window) {
#if VELTRANA_HAVE_X11
    if (window == nullptr) return std::nullopt;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return std::nullopt;
    Display* display = info.info.x11.display;
    const KeyCode code = XKeysymToKeycode(display, XK_space);
    if (code == 0) return std::nullopt;
    char keys[32] = {};
    XQueryKeymap(display, keys);
    // XQueryKeymap fills a 32-byte bit vector with one bit per keycode, at byte code / 8 and bit
    // code % 8.
    return (keys[code / 8] & (1 << (code % 8))) != 0;
#elif defined(_WIN32)
    (void)window;
    return (GetAsyncKeyState(VK_SPACE) & 0x8000) != 0;
#else
    (void)window;
    return std::nullopt;
#endif
}

}  // namespace veltrana::ui
