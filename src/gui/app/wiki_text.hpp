#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace veltrana::app {

std::string_view builtin_wiki_text();

// The text of info.txt; when the file is missing, the built-in text, also written
// to a new file; when it is not valid UTF-8, the built-in text and the file is kept.
std::string load_wiki_text(const std::filesystem::path& file);

// info.txt read again; nullopt when it cannot be read as UTF-8 text.
std::optional<std::string> read_wiki_file(const std::filesystem::path& file);

bool is_valid_utf8(std::string_view text);

}  // namespace veltrana::app
