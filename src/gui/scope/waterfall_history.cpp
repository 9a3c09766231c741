#include "gui/scope/waterfall_history.hpp"

#include <fstream>
#include <string>
#include <vector>

#include "platform/cache_files.hpp"

namespace veltrana::scope {

bool write_history(const std::filesystem::path& path, const ScopeHistory& rows) {
    std::string bytes;
    std::size_t size = 0;
    for (const ScopeRow& row : rows) size += row.size();
    bytes.reserve(size);
    for (const ScopeRow& row : rows) bytes.append(reinterpret_cast<const char*>(row.data()), row.size());
    // A half-written history must not replace the previous one; the file
    // lives in the working folder, which is not created here.
    return !platform::write_file_atomically(path, bytes, platform::MissingFolder::Fail).has_value();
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
