/*
 * Fetches a season file and loads it into the eibi table, on a worker thread. eibi_url chooses the
 * address. run_eibi_download fetches the body, decodes it to UTF-8 with decode_season_bytes and
 * passes it to import_season. import_season feeds each line to a TableReplacement, which swaps the
 * table's contents in one transaction. Each step sends a status text through report.
 * start_eibi_download owns the stop flag that the HTTP options and the returned handle share. The
 * flag is checked once before the import starts, so a stop that comes later lets the import
 * finish.
 */
#include "database/eibi_download.hpp"

#include <array>
#include <cstdlib>
#include <limits>
#include <vector>

#include "database/database.hpp"
#include "database/csv_backup.hpp"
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

// Encodes in one, two or three bytes. The callers pass only a byte value or an entry of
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

// The send result is ignored. The repaint request follows each text, so a waiting interface
// redraws to show it.
void report(const EibiDownloadConfig& config, std::string text) {
    // A user interface that stopped listening does not stop the import.
    (void)config.status.send(std::move(text));
    if (config.repaint) config.repaint->request_repaint();
}

}  // namespace

// The environment variable is tested first, then the setting. An empty value in either falls
// through to the next source.
std::string eibi_url(const SettingsMap& settings, const EibiSeason& season) {
    std::string address(kEibiPublisher);
    if (const char* env = std::getenv(kEibiUrlEnvironment); env && *env) {
        address = env;
    } else if (auto it = settings.find(std::string(kEibiUrlKey)); it != settings.end() && !it->second.empty()) {
        address = it->second;
    }
    const std::size_t scheme = address.find("://");
    // The path search starts after "://" when there is one, so the slashes of the scheme are not
    // taken for a path.
    const std::size_t path = address.find('/', scheme == std::string::npos ? 0 : scheme + 3);
    if (path != std::string::npos && path + 1 < address.size()) return address;  // a full address
    if (path != std::string::npos) address.pop_back();
    return address + season.file_path();
}

// The whole body decides: when any byte sequence is invalid UTF-8, every byte is read as
// Windows-1252. Bytes below 0x80 and from 0xA0 up keep their own value as the code point, and only
// 0x80..0x9F go through the table.
std::string decode_season_bytes(std::span<const unsigned char> bytes) {
    const std::string_view as_text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (is_valid_utf8(as_text)) return std::string(as_text);
    std::string out;
    // The extra eighth leaves room for bytes that grow to two or three bytes of UTF-8.
    out.reserve(bytes.size() + bytes.size() / 8);
    for (const unsigned char b : bytes) {
        if (b >= 0x80 && b <= 0x9F) {
            append_utf8(out, kCp1252High[b - 0x80]);
        } else {
            append_utf8(out, b);
        }
    }
    return out;
}

SeasonImport import_season(const std::filesystem::path& db, std::string_view text) {
    SeasonImport result;
    TableReplacement replacement(db, "DELETE FROM eibi", kInsert);
    constexpr auto kMaxStored = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    std::size_t start = 0;
    // The loop also ends as soon as the replacement stops running, and the rest of the text is
    // left unread.
    while (start < text.size() && replacement.running()) {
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
        // frequency are handed over as rejected rows but are not counted in stations.
        const auto khz = parts.size() < 7 ? std::nullopt : parse_f64(trim_white_space(parts[0]));
        if (!khz) {
            replacement.add(std::nullopt);
            continue;
        }
        const std::uint64_t hz = saturating_u64(*khz * 1000.0);
        // A frequency beyond SQLite's signed range cannot be stored: the row fails, and still counts.
        if (hz <= kMaxStored) {
            // The file's field order differs from the table's: station is field 4, time is field
            // 1, language is 5 and target is 6. "6070" in field 0 is stored as 6'070'000 Hz.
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
    }
    return {};
}

void run_eibi_download(EibiDownloadConfig config) {
    report(config, "Téléchargement de la base EiBi (" + config.season.code() + ")...");
    // The HTTP options carry the stop flag, so a stop during the transfer comes back as
    // Failure::Stopped.
    auto response = platform::http_get(config.url, config.http);
    switch (response.failure) {
        case platform::HttpResponse::Failure::None: break;
        case platform::HttpResponse::Failure::Stopped: return;  // the program is closing: nobody reads
        case platform::HttpResponse::Failure::Request:
            report(config, "Erreur réseau : " + response.error);
            return;
        case platform::HttpResponse::Failure::Body:
            report(config, "Erreur lors de la lecture des données réseau.");
            return;
    }
    const std::string text = decode_season_bytes(response.body);
    // The decoded text is a copy, so the raw body is released before the import.
    response.body = {};  // a few megabytes: do not hold them twice during the import
    // A stop that arrives after the transfer but before the import still prevents any change to
    // the table. When the flag pointer is null, this check is skipped.
    if (config.http.stop && config.http.stop->load()) return;
    report(config, "Importation dans SQLite (Transaction)...");
    report(config, season_import_text(import_season(config.database, text)));
}

EibiDownload start_eibi_download(EibiDownloadConfig config) {
    auto stop = std::make_shared<std::atomic<bool>>(false);
    // The raw pointer stays valid because the thread's lambda holds its own share of the flag.
    config.http.stop = stop.get();
    // The thread shares the flag, so it outlives a handle that is moved away.
    std::thread thread([config = std::move(config), stop]() mutable { run_eibi_download(std::move(config)); });
    return EibiDownload(std::move(thread), std::move(stop));
}

}  // namespace veltrana::database
