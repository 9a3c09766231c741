/*
 * Turns a season file body into rows of the eibi table. decode_season_bytes makes UTF-8 out of
 * mixed encodings, one line at a time. import_season splits each line into fields and feeds the
 * rows to a TableReplacement, which replaces the table's contents in one transaction. The optional
 * stop flag is polled every 256 lines. A stop returns before the replacement is finished, and the
 * table keeps its old rows. season_import_text turns the final outcome into the French status
 * line.
 */
#include "database/eibi_import.hpp"

#include <array>
#include <limits>
#include <vector>

#include "database/csv_backup.hpp"
#include "database/database.hpp"
#include "database/table_replacement.hpp"
#include "database/value_text.hpp"

namespace veltrana::database {

namespace {

constexpr const char* kInsert =
    "INSERT INTO eibi (frequency, station, time, language, target) VALUES (?1, ?2, ?3, ?4, ?5)";

// Windows-1252 code points of 0x80..0x9F; the five unassigned bytes keep their C1 value.
constexpr std::array<char32_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Encodes in one, two or three bytes. The only caller passes a byte value or an entry of
// kCp1252High.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Keeps empty fields and a trailing empty part, so field positions stay fixed. For example,
// "a;;b;" gives "a", "", "b", "".
std::vector<std::string_view> split_semicolons(std::string_view line) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = line.find(';', start);
        if (at == std::string_view::npos) {
            parts.push_back(line.substr(start));
            return parts;
        }
        parts.push_back(line.substr(start, at - start));
        start = at + 1;
    }
}

}  // namespace

std::string decode_season_bytes(std::span<const unsigned char> bytes) {
    const std::string_view as_text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // When the whole body is valid UTF-8, it is copied at once and the per-line pass is skipped.
    if (is_valid_utf8(as_text)) return std::string(as_text);
    // Decided line by line: one stray Windows-1252 byte must not turn the correct
    // UTF-8 accents of every other line into mojibake.
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    std::size_t start = 0;
    while (start < as_text.size()) {
        std::size_t end = as_text.find('\n', start);
        // The newline is part of the line, so each converted line keeps its line break, and a line
        // with no final newline runs to the end of the body.
        end = end == std::string_view::npos ? as_text.size() : end + 1;
        const std::string_view line = as_text.substr(start, end - start);
        start = end;
        if (is_valid_utf8(line)) {
            out.append(line);
            continue;
        }
        for (const char c : line) {
            const auto b = static_cast<unsigned char>(c);
            // Bytes below 0x80 and from 0xA0 up become the code point of the same value, and only
            // 0x80..0x9F go through the table.
            append_utf8(out, b >= 0x80 && b <= 0x9F ? kCp1252High[b - 0x80] : char32_t{b});
        }
    }
    return out;
}

SeasonImport import_season(const std::filesystem::path& db, std::string_view text, const std::atomic<bool>* stop) {
    SeasonImport result;
    TableReplacement replacement(db, "DELETE FROM eibi", kInsert);
    constexpr auto kMaxStored = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // The flag is polled once per 256 loop iterations, which bounds how late a stop is seen
    // without an atomic load on every line.
    constexpr std::size_t kStopCheckLines = 256;
    std::size_t start = 0, lines = 0;
    while (start < text.size() && replacement.running()) {
        // The program is closing: the replacement, never finished, rolls back.
        if (stop && ++lines % kStopCheckLines == 0 && stop->load()) return {SeasonImport::Outcome::Stopped, 0};
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        // After the last line, start passes text.size(), whether or not the text ends in a
        // newline.
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

        if (line.starts_with("kHz")) continue;
        if (trim_white_space(line).empty()) continue;
        const auto parts = split_semicolons(line);
        // Field 0 is the frequency in kHz. Lines with fewer than seven fields or an unreadable
        // frequency go in as rejected rows and are not counted in stations.
        const auto khz = parts.size() < 7 ? std::nullopt : parse_f64(trim_white_space(parts[0]));
        if (!khz) {
            replacement.add(std::nullopt);
            continue;
        }
        const std::uint64_t hz = saturating_u64(*khz * 1000.0);
        // A frequency beyond SQLite's signed range cannot be stored: the row fails, and still counts.
        if (hz <= kMaxStored) {
            // The file's field order differs from the table's: station is field 4, time is field
            // 1, language is 5 and target is 6.
            replacement.add(std::vector<SqlValue>{static_cast<std::int64_t>(hz), trim_white_space(parts[4]),
                                                  trim_white_space(parts[1]), trim_white_space(parts[5]),
                                                  trim_white_space(parts[6])});
        } else {
            replacement.add(std::nullopt);
        }
        ++result.stations;
    }
    using Outcome = TableReplacement::Outcome;
    switch (replacement.finish().outcome) {
        case Outcome::Stored: result.outcome = SeasonImport::Outcome::Stored; break;
        case Outcome::OpenFailed: result.outcome = SeasonImport::Outcome::OpenFailed; break;
        case Outcome::BeginFailed: result.outcome = SeasonImport::Outcome::BeginFailed; break;
        case Outcome::WriteFailed: result.outcome = SeasonImport::Outcome::WriteFailed; break;
        case Outcome::NothingAccepted: result.outcome = SeasonImport::Outcome::NothingAccepted; break;
        case Outcome::CommitFailed: result.outcome = SeasonImport::Outcome::CommitFailed; break;
    }
    // Any outcome except Stored reports zero stations, even though lines were counted.
    if (result.outcome != SeasonImport::Outcome::Stored) result.stations = 0;
    return result;
}

std::string season_import_text(const SeasonImport& result) {
    switch (result.outcome) {
        case SeasonImport::Outcome::Stored:
            return "Succès ! " + std::to_string(result.stations) + " stations enregistrées.";
        case SeasonImport::Outcome::OpenFailed:
        // A failed open and refused rows give the same locked-database text.
        case SeasonImport::Outcome::WriteFailed: return "Erreur : memories.db verrouillé.";
        case SeasonImport::Outcome::NothingAccepted: return "Erreur : aucune station lisible dans les données reçues.";
        case SeasonImport::Outcome::BeginFailed: return "Erreur de transaction SQLite.";
        case SeasonImport::Outcome::CommitFailed: return "Erreur lors du commit final.";
        case SeasonImport::Outcome::Stopped: return "Importation interrompue.";
    }
    return {};
}

}  // namespace veltrana::database
