#pragma once
#include <string>

namespace veltrana::platform {

// Opens an address in the default browser (xdg-open on Linux, the shell on
// Windows): no command interpreter sees the text. False when it could not start.
bool open_in_browser(const std::string& url);

}  // namespace veltrana::platform
