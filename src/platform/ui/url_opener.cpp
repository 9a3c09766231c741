/*
 * Hands an address to SDL to open in the system's browser.
 */
#include "platform/ui/url_opener.hpp"

#include <SDL.h>

namespace veltrana::platform {

// SDL_OpenURL returns 0 on success; any other value gives false.
bool open_in_browser(const std::string& url) { return SDL_OpenURL(url.c_str()) == 0; }

}  // namespace veltrana::platform
