#pragma once
#include <cstddef>
#include <filesystem>

#include "gui/scope/scope_model.hpp"

// The waterfall rows kept across restarts: a headerless dump, newest row
// first, whose row width is stored in the settings, not in the file.
namespace veltrana::scope {

inline constexpr const char* history_file_name = "waterfall_history.bin";

// Writes at most `row_limit` rows, each with its own length, in list order, into
// a temporary file beside `path`, flushed to the disk, and renames it over the
// old one, so a failed save or a power cut leaves the previous history intact.
// Failures are silent; false tells the caller.
bool write_history(const std::filesystem::path& path, const ScopeHistory& rows, std::size_t row_limit = max_rows);

// Cuts the file into rows of exactly `width` bytes, in file order, and stops
// after `row_limit` of them (the rows the waterfall shows): only that much of
// the file is read, whatever its size. The trailing partial row is dropped. A
// missing or unreadable file, or a width of 0, gives no rows.
ScopeHistory read_history(const std::filesystem::path& path, std::size_t width, std::size_t row_limit = max_rows);

}  // namespace veltrana::scope
