#pragma once
// Paths as UTF-8 text and back: the program's text (ImGui, settings, messages)
// is UTF-8 everywhere. path::string() and the char constructor use the code
// page on Windows, where string() also throws for a name outside it.
#include <filesystem>
#include <string>
#include <string_view>

namespace veltrana::platform {

inline std::string utf8_text(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

inline std::filesystem::path utf8_path(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace veltrana::platform
