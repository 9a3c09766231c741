#include "gui/scope/waterfall_history.hpp"

#include <algorithm>
#include <fstream>
#include <string>

#include "platform/cache_files.hpp"

namespace veltrana::scope {

bool write_history(const std::filesystem::path& path, const ScopeHistory& rows, std::size_t row_limit) {
    const auto kept = rows.begin() + static_cast<std::ptrdiff_t>(std::min(rows.size(), row_limit));
    std::string bytes;
    std::size_t size = 0;
    for (auto row = rows.begin(); row != kept; ++row) size += row->size();
    bytes.reserve(size);
    for (auto row = rows.begin(); row != kept; ++row)
        bytes.append(reinterpret_cast<const char*>(row->data()), row->size());
    // A half-written history must not replace the previous one; the file
    // lives in the working folder, which is not created here.
    return !platform::write_file_atomically(path, bytes, platform::MissingFolder::Fail).has_value();
}

ScopeHistory read_history(const std::filesystem::path& path, std::size_t width, std::size_t row_limit) {
    ScopeHistory rows;
    if (width == 0) return rows;
    std::ifstream in(path, std::ios::binary);
    if (!in) return rows;
    // Row by row, so a huge file costs no more than the rows kept. read() turns
    // stream-buffer failures (a folder, an I/O error) into a bad state instead
    // of an exception.
    ScopeRow row(width);
    while (rows.size() < row_limit &&
           in.read(reinterpret_cast<char*>(row.data()), static_cast<std::streamsize>(width))) {
        rows.push_back(row);
    }
    if (in.bad()) return {};
    return rows;
}

}  // namespace veltrana::scope
