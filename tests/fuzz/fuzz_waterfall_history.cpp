// libFuzzer target: the waterfall history file read back at start. Whatever the
// file holds, every row read has the width asked for and is the file's bytes at
// its place (newest first, from the start of the file), no row is made up of the
// trailing partial one, and rows written and read again are the same rows.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_check.hpp"
#include "fuzz/fuzz_db.hpp"
#include "gui/scope/waterfall_history.hpp"

using namespace veltrana;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fuzz::ScratchFolder folder("veltrana-fuzz-history");
    if (size < 1) return 0;
    // Widths from 0 (no rows) to past the file's size.
    const std::size_t width = data[0] % 64;
    const std::string_view file(reinterpret_cast<const char*>(data + 1), size - 1);
    const auto path = folder / "waterfall_history.bin";
    fuzz::write_file(path, file);

    const scope::ScopeHistory rows = scope::read_history(path, width);
    if (width == 0) {
        FUZZ_CHECK(rows.empty());
        return 0;
    }
    FUZZ_CHECK(rows.size() <= file.size() / width);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        FUZZ_CHECK(rows[i].size() == width);
        FUZZ_CHECK(std::equal(rows[i].begin(), rows[i].end(), file.begin() + static_cast<std::ptrdiff_t>(i * width),
                              [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }));
    }

    const auto again = folder / "again.bin";
    FUZZ_CHECK(scope::write_history(again, rows));
    FUZZ_CHECK(scope::read_history(again, width) == rows);
    return 0;
}
