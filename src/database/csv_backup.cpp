/*
 * Exports the memories, settings and EiBi tables to semicolon-separated text and imports them
 * back. An export reads its rows, builds the whole text in a CsvWriter and hands it to
 * write_file_atomically. An import first reads the whole file through read_text, which rejects
 * invalid UTF-8, and walks every line after the header with for_each_data_line, splitting each
 * with csv_split. Memories and EiBi lines then feed a TableReplacement through replace_table;
 * settings lines are upserted inside one transaction. The number parsers bound every frequency to
 * SQLite's signed 64-bit integer range.
 */
#include "database/csv_backup.hpp"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

#include "comm/radio_messages.hpp"
#include "database/database.hpp"
#include "database/memories.hpp"
#include "database/table_replacement.hpp"
#include "database/value_text.hpp"
#include "platform/cache_files.hpp"
#include "platform/error_text.hpp"

namespace veltrana::database {

namespace {

// Parameters ?1 to ?7 take the values in the order of the vector built in import_memories_csv.
constexpr const char* kMemoryInsert =
    "INSERT INTO memories (category, name, frequency, mode, is_data, filter, preamp) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";
// Sorting by category, then frequency, keeps each category's memories together in the exported
// file; the selected id never reaches the CSV line.
constexpr const char* kMemorySelect =
    "SELECT id, category, name, frequency, mode, is_data, filter, preamp FROM memories "
    "ORDER BY category ASC, frequency ASC";
// The five parameters follow the field order of kEibiCsvHeader and of the vector built in
// import_eibi_csv.
constexpr const char* kEibiInsert =
    "INSERT INTO eibi (frequency, station, time, language, target) VALUES (?1, ?2, ?3, ?4, ?5)";
constexpr const char* kEibiSelect = "SELECT frequency, station, time, language, target FROM eibi";
// A key already present has its value overwritten and a new key is inserted; keys absent from the
// file are untouched, so the settings import deletes nothing.
constexpr const char* kSettingsUpsert =
    "INSERT INTO settings (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value";

// INT64_MAX as an unsigned value: the largest frequency that can be bound as a SQLite integer;
// parse_i64 also takes kMaxStored + 1 as the magnitude of INT64_MIN.
constexpr auto kMaxStored = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

// Reads errno at the moment of the call, so it must come right after the failing C library call,
// before anything else can change errno.
std::string system_error_text() { return platform::error_text(errno); }

// Lets unique_ptr close the file on every return path of read_text; the result of fclose is
// ignored.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File open_for_reading(const std::filesystem::path& file) {
    // Cleared so that a failed open is reported with this open's error rather than a stale one.
    errno = 0;
#ifdef _WIN32
    // On Windows the path's wide string goes through _wfopen so non-ASCII names open; elsewhere
    // c_str() is already a narrow string.
    return File(_wfopen(file.c_str(), L"rb"));
#else
    return File(std::fopen(file.c_str(), "rb"));
#endif
}

// A backup is built whole in memory and then replaces the old file in one
// step: an export that fails (a full disk) leaves the previous backup intact.
class CsvWriter {
public:
    // Every line, the last one included, ends with a single LF and no CR.
    void line(std::string_view text) {
        text_.append(text);
        text_.push_back('\n');
    }
    // The target file is not touched until the whole text is ready; the error text from
    // write_file_atomically becomes the failure.
    Status replace(const std::filesystem::path& file) const {
        if (auto error = platform::write_file_atomically(file, text_, platform::MissingFolder::Fail)) {
            return Status::failure(std::move(*error));
        }
        return Status::success();
    }

private:
    std::string text_;
};

// Reads the whole file in 64 KiB chunks; a read shorter than the buffer means end of file or an
// error, and ferror tells the two apart.
Result<std::string> read_text(const std::filesystem::path& file) {
    File f = open_for_reading(file);
    if (!f) return Result<std::string>::failure(system_error_text());
    std::string text;
    char buffer[65536];
    for (;;) {
        // Cleared before each fread so an error after a short read reports this read; "read
        // failed" stands in when fread set no errno.
        errno = 0;
        const std::size_t n = std::fread(buffer, 1, sizeof buffer, f.get());
        text.append(buffer, n);
        if (n < sizeof buffer) {
            if (std::ferror(f.get())) {
                return Result<std::string>::failure(errno ? system_error_text() : std::string("read failed"));
            }
            break;
        }
    }
    // One check over the whole text: a single invalid byte anywhere rejects the file before the
    // database is opened.
    if (!is_valid_utf8(text)) return Result<std::string>::failure("stream did not contain valid UTF-8");
    return text;
}

// Every line after the first; a CR before the LF is dropped.
template <class F>
void for_each_data_line(std::string_view text, F&& f) {
    // Lines are cut at LF only. A trailing LF yields no extra empty line, because the loop stops
    // once start reaches the end; for "h\nA\n" the lines are "h" and "A".
    std::size_t start = 0;
    bool first = true;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Moves past the LF; when the last line has no LF, end equals the size and start goes one
        // beyond it, which ends the loop.
        start = end + 1;
        // The first line is skipped whatever it holds, whether a header, data or blank.
        if (first) {
            first = false;
            continue;
        }
        f(line);
    }
}

// Replaces one table from the lines of a file, inside one transaction. Blank
// lines are not data; a file whose every data line is rejected (a spreadsheet
// that wrote commas, say) keeps the table as it was.
template <class RowValues>
Status replace_table(const std::filesystem::path& db, const std::filesystem::path& file, const char* delete_sql,
                     const char* insert_sql, std::size_t min_fields, RowValues&& row_values) {
    // The file is read and validated before the database is touched, so an unreadable or non-UTF-8
    // file leaves the table alone.
    auto text = read_text(file);
    if (!text.ok()) return Status::failure(text.error());
    TableReplacement replacement(db, delete_sql, insert_sql);
    for_each_data_line(text.value(), [&](std::string_view line) {
        // Once the replacement stops running, the remaining lines are ignored; whitespace-only
        // lines are neither added nor rejected.
        if (!replacement.running() || trim_white_space(line).empty()) return;
        const auto fields = csv_split(line);
        // Too few fields is a rejected line, unlike a blank one. A comma-written memories line
        // "a,b,14200000,USB" splits into one field, below the 4 needed.
        if (fields.size() < min_fields) {
            replacement.add(std::nullopt);
        } else {
            // At this point the fields number at least min_fields, so row_values may index up to
            // min_fields - 1 without checking; it may still return nullopt.
            replacement.add(row_values(fields));
        }
    });
    const auto result = replacement.finish();
    if (result.outcome == TableReplacement::Outcome::NothingAccepted) {
        return Status::failure("aucune ligne acceptée sur " + std::to_string(result.data_lines) +
                               " (séparateur attendu : « ; »), table inchangée");
    }
    // Every outcome other than Stored and NothingAccepted carries its own error text.
    if (result.outcome != TableReplacement::Outcome::Stored) return Status::failure(result.error);
    return Status::success();
}

// The field's unsigned value when it is present; `fallback` when absent or invalid.
std::uint8_t field_u8(const std::vector<std::string>& fields, std::size_t i, std::uint8_t fallback) {
    // An index past the end gives the fallback, so short lines take defaults for their trailing
    // columns.
    if (i >= fields.size()) return fallback;
    return parse_u8(fields[i]).value_or(fallback);
}

// Narrows through parse_i64 and rejects values outside the 32-bit range rather than wrapping them:
// "3000000000" gives nullopt.
std::optional<std::int32_t> parse_i32(std::string_view text) {
    const auto v = parse_i64(text);
    if (!v || *v < std::numeric_limits<std::int32_t>::min() || *v > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(*v);
}

}  // namespace

// Lead bytes: below 0x80 one byte, C2..DF two, E0..EF three, F0..F4 four; C0, C1, F5..FF and
// continuation bytes 80..BF in lead position are rejected.
bool is_valid_utf8(std::string_view text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t extra = 0;
        // Narrowed per lead byte: E0 needs A0..BF (no overlong three-byte form), ED needs 80..9F
        // (no surrogates), F0 needs 90..BF (no overlong four-byte form), F4 needs 80..8F (nothing
        // above U+10FFFF).
        unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            if (c == 0xE0) low = 0xA0;
            if (c == 0xED) high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            if (c == 0xF0) low = 0x90;
            if (c == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        // A sequence needs extra + 1 bytes from i on; with E2 82 at the very end, size - i is 2
        // and extra is 2, so the text is rejected.
        if (size - i <= extra) return false;
        if (s[i + 1] < low || s[i + 1] > high) return false;
        // The bytes after the second only need the 10xxxxxx form.
        for (std::size_t k = 2; k <= extra; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) return false;
        }
        i += extra + 1;
    }
    return true;
}

std::string csv_escape(std::string_view field) {
    // Commas and spaces are not quoted, since the separator is ";". A field holding ab"c comes out
    // as "ab""c".
    if (field.find_first_of(";\"\r\n") == std::string_view::npos) return std::string(field);
    std::string out;
    out.reserve(field.size() + 4);
    out.push_back('"');
    for (const char ch : field) {
        if (ch == '"') out.push_back('"');
        out.push_back(ch);
    }
    out.push_back('"');
    return out;
}

// Looser than strict CSV: a quote toggles wherever it appears, so a"b"c gives abc, and an unclosed
// quote takes the rest of the line, semicolons included. "x;y";z gives the fields x;y and z.
std::vector<std::string> csv_split(std::string_view line) {
    std::vector<std::string> fields;
    std::string current;
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char ch = line[i];
        if (ch == '"') {
            if (!quoted) {
                quoted = true;
            } else if (i + 1 < line.size() && line[i + 1] == '"') {
                current.push_back('"');
                ++i;
            } else {
                quoted = false;
            }
        } else if (ch == ';' && !quoted) {
            fields.push_back(std::move(current));
            current.clear();
        } else {
            current.push_back(ch);
        }
    }
    // The last field is always pushed, so "a;" gives "a" and "", and an empty line gives one empty
    // field.
    fields.push_back(std::move(current));
    return fields;
}

// The sign is taken off first and the digits go through from_chars as unsigned, so "+-5", " 5" and
// "12x" are all rejected.
std::optional<std::int64_t> parse_i64(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    std::uint64_t magnitude = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    // The whole text must be consumed; from_chars reports an error for a magnitude beyond 64
    // unsigned bits.
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    if (negative) {
        // The negative range reaches one further: "-9223372036854775808" has magnitude INT64_MAX +
        // 1 and maps straight to INT64_MIN, since negating it as int64 would overflow.
        if (magnitude > kMaxStored + 1) return std::nullopt;
        return magnitude == kMaxStored + 1 ? std::numeric_limits<std::int64_t>::min()
                                           : -static_cast<std::int64_t>(magnitude);
    }
    if (magnitude > kMaxStored) return std::nullopt;
    return static_cast<std::int64_t>(magnitude);
}

// All rows are read before anything is written, so a step error returns before the file is
// replaced; a row decode_memory_row turns down is left out of the backup.
Status export_memories_csv(const std::filesystem::path& db, const std::filesystem::path& file) {
    auto connection = open_database(db);
    if (!connection.ok()) return Status::failure(connection.error());
    auto select = connection.value().prepare(kMemorySelect);
    if (!select.ok()) return Status::failure(select.error());
    std::vector<Memory> list;
    for (StepResult step; (step = select.value().step()) != StepResult::Done;) {
        if (step == StepResult::Error) return Status::failure(select.value().last_error());
        if (auto m = decode_memory_row(select.value())) list.push_back(std::move(*m));
    }

    CsvWriter w;
    w.line(kMemoriesCsvHeader);
    for (const Memory& m : list) {
        std::string line = csv_escape(m.category);
        line.append(";").append(csv_escape(m.name));
        line.append(";").append(std::to_string(m.frequency));
        line.append(";").append(comm::mode_text(m.mode));
        line.append(";").append(m.is_data ? "1" : "0");
        line.append(";").append(std::to_string(m.filter));
        line.append(";").append(std::to_string(m.preamp));
        w.line(line);
    }
    return w.replace(file);
}

Status export_settings_csv(const std::filesystem::path& db, const std::filesystem::path& file) {
    // A table that cannot be read must not replace the old backup by an empty one.
    auto read = read_settings(db);
    if (!read.ok()) return Status::failure(read.error());
    CsvWriter w;
    w.line(kSettingsCsvHeader);
    for (const auto& [key, value] : read.value()) w.line(csv_escape(key) + ";" + csv_escape(value));
    return w.replace(file);
}

// Rows are formatted as they are stepped, yet the file is still written only at the end, so a bad
// row halfway keeps the old backup.
Status export_eibi_csv(const std::filesystem::path& db, const std::filesystem::path& file) {
    auto connection = open_database(db);
    if (!connection.ok()) return Status::failure(connection.error());
    auto select = connection.value().prepare(kEibiSelect);
    if (!select.ok()) return Status::failure(select.error());
    Statement& st = select.value();

    CsvWriter w;
    w.line(kEibiCsvHeader);
    for (;;) {
        const StepResult step = st.step();
        if (step == StepResult::Done) break;
        if (step == StepResult::Error) return Status::failure(st.last_error());
        // A frequency that is not a stored integer, or is negative, fails the whole export rather
        // than dropping the row.
        if (st.column_type(0) != ColumnType::Integer || st.column_int64(0) < 0) {
            return Status::failure("invalid column type at index 0 (frequency)");
        }
        std::string line = std::to_string(st.column_int64(0));
        static constexpr const char* kTextColumns[] = {"station", "time", "language", "target"};
        for (int column = 1; column <= 4; ++column) {
            // When column_text yields no text, the export fails and names the column;
            // kTextColumns[column - 1] maps columns 1 to 4 to their names.
            auto text = st.column_text(column);
            if (!text) {
                return Status::failure("invalid column type at index " + std::to_string(column) + " (" +
                                       kTextColumns[column - 1] + ")");
            }
            line.append(";").append(csv_escape(*text));
        }
        w.line(line);
    }
    return w.replace(file);
}

// Category, name, frequency and mode are required; is_data, filter and preamp are optional and
// default to 0, 1 and 0.
Status import_memories_csv(const std::filesystem::path& db, const std::filesystem::path& file) {
    return replace_table(db, file, "DELETE FROM memories", kMemoryInsert, 4,
                         [](const std::vector<std::string>& f) -> std::optional<std::vector<SqlValue>> {
                             // An unparsable frequency becomes 0 and the row is still stored; only
                             // a value above INT64_MAX drops the row.
                             const std::uint64_t hz = parse_u64(f[2]).value_or(0);
                             // Beyond SQLite's signed range the row cannot be stored: it is left out.
                             if (hz > kMaxStored) return std::nullopt;
                             // Any 32-bit integer is stored for is_data as it stands; a value out
                             // of range or not a number gives 0. Filter and preamp fall back to 1
                             // and 0 when parse_u8 does not accept them.
                             const std::int32_t is_data = f.size() > 4 ? parse_i32(f[4]).value_or(0) : 0;
                             return std::vector<SqlValue>{f[0],
                                                          f[1],
                                                          static_cast<std::int64_t>(hz),
                                                          f[3],
                                                          std::int64_t{is_data},
                                                          int{field_u8(f, 5, 1)},
                                                          int{field_u8(f, 6, 0)}};
                         });
}

// All five fields are required; the frequency follows the same rule as in memories.
Status import_eibi_csv(const std::filesystem::path& db, const std::filesystem::path& file) {
    return replace_table(db, file, "DELETE FROM eibi", kEibiInsert, 5,
                         [](const std::vector<std::string>& f) -> std::optional<std::vector<SqlValue>> {
                             const std::uint64_t hz = parse_u64(f[0]).value_or(0);
                             if (hz > kMaxStored) return std::nullopt;
                             return std::vector<SqlValue>{static_cast<std::int64_t>(hz), f[1], f[2], f[3], f[4]};
                         });
}

// The file is read and validated before the database is opened. There is no minimum of accepted
// lines here: the result is commit's status.
Status import_settings_csv(const std::filesystem::path& db, const std::filesystem::path& file) {
    auto text = read_text(file);
    if (!text.ok()) return Status::failure(text.error());
    auto connection = open_database(db);
    if (!connection.ok()) return connection.status();
    // One transaction: an import cut short (a kill, a full disk) leaves the
    // old settings whole rather than a mix of old and new keys.
    auto transaction = Transaction::begin(connection.value());
    if (!transaction.ok()) return transaction.status();
    auto upsert = connection.value().prepare(kSettingsUpsert);
    if (!upsert.ok()) return upsert.status();
    // Holds the first failure of the whole database; once it is set, the lambda returns at once
    // for every remaining line.
    Status refused = Status::success();
    for_each_data_line(text.value(), [&](std::string_view line) {
        if (!refused.ok()) return;
        const auto fields = csv_split(line);
        // Lines with fewer than two fields, blank lines among them, are skipped; fields beyond the
        // second are ignored.
        if (fields.size() < 2) return;
        // A line that cannot be stored on its own is left out; a database that
        // refuses the writes (locked, full, not a database) ends the import.
        if (Status s = upsert.value().execute({fields[0], fields[1]}); s.whole_database()) refused = std::move(s);
    });
    if (!refused.ok()) return refused;  // rolled back with the transaction
    return transaction.value().commit();
}

// Only these four keys are applied to the running program. A number that is present but does not
// parse leaves its optional empty, tx_lock is set whenever its key is present, and port_name is
// copied as it stands, even when empty.
ImportedSettings settings_to_apply(const SettingsMap& settings) {
    ImportedSettings out;
    const auto find = [&](const char* key) -> const std::string* {
        auto it = settings.find(key);
        return it == settings.end() ? nullptr : &it->second;
    };
    if (const auto* v = find("port_name")) out.port_name = *v;
    if (const auto* v = find("baud_rate")) out.baud_rate = parse_u32(*v);
    if (const auto* v = find("frequency")) out.frequency = parse_i64(*v);
    if (const auto* v = find("tx_lock")) out.tx_lock = *v == "1";
    return out;
}

}  // namespace veltrana::database
