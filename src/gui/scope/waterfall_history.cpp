#include "gui/scope/waterfall_history.hpp"

#include <fstream>
#include <system_error>
#include <vector>

#include "platform/cache_files.hpp"

namespace veltrana::scope {

bool write_history(const std::filesystem::path& path, const ScopeHistory& rows) {
    std::filesystem::path temporary = path;
    temporary += ".tmp";
    bool written = false;
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (out) {
            for (const ScopeRow& row : rows) {
                out.write(reinterpret_cast<const char*>(row.data()),
                          static_cast<std::streamsize>(row.size()));
            }
            out.flush();
            written = static_cast<bool>(out);
        }
    }
    // A half-written history must not replace the previous one.
    if (written && !platform::replace_file(temporary, path).has_value()) return true;
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    return false;
}

ScopeHistory read_history(const std::filesystem::path& path, std::size_t width) {
    ScopeHistory rows;
    if (width == 0) return rows;
    std::ifstream in(path, std::ios::binary);
    if (!in) return rows;
    // read() turns stream-buffer failures (a folder, an I/O error) into a bad
    // state instead of an exception.
    std::vector<char> bytes;
    char chunk[1 << 16];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        bytes.insert(bytes.end(), chunk, chunk + in.gcount());
        if (!in) break;
    }
    if (in.bad()) return rows;
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    for (std::size_t start = 0; bytes.size() - start >= width; start += width) {
        rows.emplace_back(data + start, data + start + width);
    }
    return rows;
}

}  // namespace veltrana::scope
