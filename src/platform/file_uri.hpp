#pragma once
// A local file's address as the desktop portal gives it ("file:///home/a%20b.csv")
// turned back into the file's path.
#include <optional>
#include <string>
#include <string_view>

namespace veltrana::platform {

// The absolute path a file:// address names, its %XX escapes decoded; nothing when
// the address is not one for this machine (a host other than none or "localhost"),
// has a query, a fragment or a broken escape, or when the decoded path is not
// absolute or would hold a NUL byte or an escaped "/": such a path could only open
// another file than the one chosen.
std::optional<std::string> file_uri_path(std::string_view uri);

}  // namespace veltrana::platform
