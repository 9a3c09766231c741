#pragma once
// The native file-open dialog: it returns when the user has chosen or cancelled.
// Safe to call from a thread of its own (the call launcher does, so the frames go on).
#include <optional>
#include <string>
#include <string_view>

namespace veltrana::platform {

// One filter: its name as shown ("Audio MP3") and the extension without the dot ("mp3").
struct FileFilter {
    std::string name;
    std::string extension;
};

// The chosen file as UTF-8 text; none when cancelled or when no dialog can be shown.
// Linux: the desktop portal when one answers on the session bus, else zenity, else
// kdialog (the first found on PATH); Windows: the system's dialog. The title is the
// dialog's own, as the desktops would otherwise show theirs, in English.
std::optional<std::string> open_file_dialog(const FileFilter& filter, std::string_view title = "Ouvrir un fichier");

}  // namespace veltrana::platform
