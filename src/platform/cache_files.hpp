#pragma once
// Per-user cache files: where they live, and replacing one so that a reader
// never sees it half written.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace veltrana::platform {

// VELTRANA_CACHE_DIR when set (tests and benchmarks use it); otherwise
// $XDG_CACHE_HOME/veltrana or ~/.cache/veltrana, and %LOCALAPPDATA%\Veltrana
// on Windows. Empty when no such place is known. It may not exist yet.
std::filesystem::path user_cache_dir();

// Moves `from` over `to` in one step (replacing it on Windows too), so readers
// see the old file or the new. Returns an error text on failure; `from` stays.
std::optional<std::string> replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Replaces `path` with `data`: written to a temporary file beside it, which is
// then renamed over it, so readers find the old content or the new, never a
// mix. Creates the directory. Returns an error text on failure.
std::optional<std::string> write_file_atomically(const std::filesystem::path& path, std::string_view data);

}  // namespace veltrana::platform
