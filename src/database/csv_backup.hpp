#pragma once
// Semicolon-separated backups of the three tables of the database file, and the
// quoting rules they share. Every operation opens its own connection and returns
// success or the text of the underlying file or SQLite error.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/settings.hpp"
#include "database/sqlite.hpp"

namespace veltrana::database {

inline constexpr std::string_view kMemoriesCsvHeader = "category;name;frequency;mode;is_data;filter;preamp";
inline constexpr std::string_view kSettingsCsvHeader = "key;value";
inline constexpr std::string_view kEibiCsvHeader = "frequency;station;time;language;target";

// A field holding ";", a double quote, CR or LF goes between double quotes with
// its quotes doubled; any other text is written unchanged.
std::string csv_escape(std::string_view field);

// One line, without its ending, into fields. Quotes may open anywhere; a doubled
// quote inside quotes is one quote. An empty line is one empty field.
std::vector<std::string> csv_split(std::string_view line);

// Exports replace the file whole (written beside it, then renamed over it): one
// that fails leaves the previous backup as it was.
Status export_memories_csv(const std::filesystem::path& db, const std::filesystem::path& file);
Status export_settings_csv(const std::filesystem::path& db, const std::filesystem::path& file);
Status export_eibi_csv(const std::filesystem::path& db, const std::filesystem::path& file);

// The first line of a file is always skipped. Memories and EiBi imports replace
// their table in one transaction; rows that fail are left out silently. The
// settings import upserts every line, also in one transaction, and deletes
// nothing. A database that refuses the writes as a whole ends any import with
// its error and changes nothing.
Status import_memories_csv(const std::filesystem::path& db, const std::filesystem::path& file);
Status import_settings_csv(const std::filesystem::path& db, const std::filesystem::path& file);
Status import_eibi_csv(const std::filesystem::path& db, const std::filesystem::path& file);

// What a settings import changes at once in the running program; each value is
// set only when its key is present (and, for the numbers, parses).
struct ImportedSettings {
    std::optional<std::string> port_name;
    std::optional<std::uint32_t> baud_rate;
    std::optional<std::int64_t> frequency;  // to go through set_frequency, which clamps it
    std::optional<bool> tx_lock;            // true only for exactly "1"
    bool operator==(const ImportedSettings&) const = default;
};
ImportedSettings settings_to_apply(const SettingsMap& settings);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text);

// Signed decimal with an optional "+" or "-", fitting 64 bits.
std::optional<std::int64_t> parse_i64(std::string_view text);

}  // namespace veltrana::database
