// libFuzzer target: the CSV backups. A line splits into fields that, escaped and
// joined again, split back to the same fields; a file imported and exported gives
// a backup that imports and exports to itself (nothing lost or changed on the way).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "database/csv_backup.hpp"
#include "fuzz/fuzz_check.hpp"
#include "fuzz/fuzz_db.hpp"

using namespace veltrana;
using namespace veltrana::database;

namespace {

std::string join(const std::vector<std::string>& fields) {
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) line.push_back(';');
        line += csv_escape(fields[i]);
    }
    return line;
}

void check_split(std::string_view line) {
    const auto fields = csv_split(line);
    FUZZ_CHECK(!fields.empty());
    FUZZ_CHECK(csv_split(join(fields)) == fields);
    for (const auto& field : fields) FUZZ_CHECK(csv_split(csv_escape(field)) == std::vector<std::string>{field});
}

using Import = Status (*)(const std::filesystem::path&, const std::filesystem::path&);
struct Table {
    Import import;
    Import export_;
    const char* clear;  // the settings import adds to the table: it is emptied first
};
constexpr Table kTables[] = {
    {import_memories_csv, export_memories_csv, nullptr},
    {import_settings_csv, export_settings_csv, "DELETE FROM settings"},
    {import_eibi_csv, export_eibi_csv, nullptr},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz::MemoryDatabase db("veltrana-fuzz-csv");
    static const fuzz::ScratchFolder folder("veltrana-fuzz-csv");
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

    for (std::size_t start = 0; start <= text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        check_split(text.substr(start, end - start));
        start = end + 1;
    }

    const Table& table = kTables[data[0] % 3];
    const auto in = folder / "in.csv", once = folder / "once.csv", twice = folder / "twice.csv";
    fuzz::write_file(in, text);
    if (table.clear) (void)db.connection().exec(table.clear);
    // A file that is not UTF-8 is refused whole; a UTF-8 file only when it has data
    // lines and none of them is a row (the table is then kept as it was).
    const bool utf8 = is_valid_utf8(text);
    const auto imported = table.import(db.path(), in);
    if (!utf8) {
        FUZZ_CHECK(!imported.ok());
        return 0;
    }
    if (!imported.ok()) {
        FUZZ_CHECK(imported.error().rfind("aucune ligne acceptée", 0) == 0);
        return 0;
    }
    FUZZ_CHECK(table.export_(db.path(), once).ok());
    if (table.clear) (void)db.connection().exec(table.clear);
    FUZZ_CHECK(table.import(db.path(), once).ok());
    FUZZ_CHECK(table.export_(db.path(), twice).ok());
    FUZZ_CHECK(fuzz::read_file(once) == fuzz::read_file(twice));
    return 0;
}
