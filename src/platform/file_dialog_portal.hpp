#pragma once
// The desktop portal's file chooser, when a portal answers on the session bus.
#include <optional>
#include <string>

#include "platform/file_dialog.hpp"

namespace veltrana::platform {

// None when no portal answered (another dialog should ask); else the portal's
// answer: the chosen file, or none when the user cancelled.
std::optional<std::optional<std::string>> portal_open_file(const FileFilter& filter, std::string_view title);

}  // namespace veltrana::platform
