// libFuzzer target: a downloaded season file, from its bytes to the table. Any
// bytes decode to valid UTF-8 (valid UTF-8 as it is); the import stores at most one
// row per line it counts, and no more lines than the file has; the stored times go
// through the on-air rule.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "database/csv_backup.hpp"
#include "database/eibi.hpp"
#include "database/eibi_import.hpp"
#include "fuzz/fuzz_check.hpp"
#include "fuzz/fuzz_db.hpp"

using namespace veltrana;
using namespace veltrana::database;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz::MemoryDatabase db("veltrana-fuzz-eibi");
    if (size < 2) return 0;
    const unsigned hour = data[0] % 24, minute = data[1] % 60;
    const std::span<const unsigned char> bytes(data + 2, size - 2);

    const std::string text = decode_season_bytes(bytes);
    FUZZ_CHECK(is_valid_utf8(text));
    const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (is_valid_utf8(raw)) FUZZ_CHECK(text == raw);

    const SeasonImport imported = import_season(db.path(), text);
    // A text whose data lines all fail to read keeps the table as it was.
    if (imported.outcome == SeasonImport::Outcome::NothingAccepted) return 0;
    FUZZ_CHECK(imported.outcome == SeasonImport::Outcome::Stored);
    const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    FUZZ_CHECK(imported.stations <= lines);

    auto rows = db.connection().prepare("SELECT frequency, time FROM eibi");
    FUZZ_CHECK(rows.ok());
    std::uint32_t stored = 0;
    while (rows.value().step() == StepResult::Row) {
        ++stored;
        FUZZ_CHECK(rows.value().column_int64(0) >= 0);
        const auto time = rows.value().column_text(1);
        FUZZ_CHECK(time.has_value());
        (void)is_on_air(*time, hour, minute);
    }
    FUZZ_CHECK(stored <= imported.stations);
    return 0;
}
