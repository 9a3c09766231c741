#pragma once
// Where the per-user cache lives, and how the program replaces a file it
// keeps (cache or data): a reader never sees it half written, and neither a
// failed write nor a power cut leaves it empty.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace veltrana::platform {

// VELTRANA_CACHE_DIR when set (tests and benchmarks use it); otherwise
// $XDG_CACHE_HOME/veltrana or ~/.cache/veltrana, and %LOCALAPPDATA%\Veltrana
// on Windows. Empty when no such place is known. It may not exist yet.
std::filesystem::path user_cache_dir();

enum class MissingFolder { Create, Fail };

// Replaces `path` with `data`: written to a temporary file beside it, flushed
// to the disk and closed (each step checked), then renamed over it. Readers
// find the old content or the new, never a mix, and a failure or a power cut
// at any moment leaves the old file whole. Returns an error text on failure,
// and leaves no temporary file behind.
std::optional<std::string> write_file_atomically(const std::filesystem::path& path, std::string_view data,
                                                 MissingFolder missing = MissingFolder::Create);

}  // namespace veltrana::platform
