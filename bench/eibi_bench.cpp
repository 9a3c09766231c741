// Season import and station lookups: our import against the sqlite3 shell
// inserting the same rows in one transaction, and the two lookups that follow
// every frequency change. Prints figures; asserts nothing.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "database/database.hpp"
#include "database/eibi.hpp"
#include "database/eibi_import.hpp"
#include "database/memories.hpp"

namespace {

using Clock = std::chrono::steady_clock;
namespace db = veltrana::database;

// Milliseconds elapsed since start on the steady clock.
double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Each field is kept as season-file text; khz may carry a ".5".
struct Row {
    std::string khz, time, station, language, target;
};

// Shaped like a season file: broadcast bands, hour windows, repeated station names.
std::vector<Row> make_rows(std::size_t count) {
    static const char* kStations[] = {"Radio Clube do Pará", "China Radio Int.", "BBC World Service",
                                      "Voice of America",    "Radio France Int.", "Channel 292",
                                      "Radio Romania Int.",  "Trans World Radio", "KBC Radio",
                                      "Radio Taiwan Int.",   "NHK World Radio Japan", "Radio Exterior de España"};
    static const char* kLanguages[] = {"E", "F", "S", "P", "A", "C", "R", "D", "-TS"};
    static const char* kTargets[] = {"Eu", "WAf", "SAm", "NAm", "ME", "FE", "SEA", "CIS", "Af"};
    static const int kBands[][2] = {{2300, 2495}, {3200, 3400}, {3900, 4000}, {4750, 5060}, {5900, 6200},
                                    {7200, 7600}, {9400, 9900}, {11600, 12100}, {13570, 13870}, {15100, 15800},
                                    {17480, 17900}, {21450, 21850}};
    // The fixed seed makes every run generate, and import, the same rows.
    std::mt19937 rng(2026);
    std::vector<Row> rows;
    rows.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto& band = kBands[rng() % std::size(kBands)];
        // Frequency within [low, high) of the chosen band.
        const int khz = band[0] + static_cast<int>(rng() % static_cast<unsigned>(band[1] - band[0]));
        const int start = static_cast<int>(rng() % 24);
        // The end wraps past midnight: start 23 plus 2 hours gives "2300-0100".
        const int end = (start + 1 + static_cast<int>(rng() % 3)) % 24;
        char time[16];
        std::snprintf(time, sizeof time, "%02d00-%02d00", start, end);
        std::string k = std::to_string(khz);
        // About one row in twenty gets a half kilohertz.
        if (rng() % 20 == 0) k += ".5";
        rows.push_back({k, time, std::string(kStations[rng() % std::size(kStations)]),
                        kLanguages[rng() % std::size(kLanguages)], kTargets[rng() % std::size(kTargets)]});
    }
    return rows;
}

std::string season_text(const std::vector<Row>& rows) {
    // A header line, then one line per row with the same eleven fields: Days, Remarks, Start and
    // Stop empty, ITU "XYZ" and P "1".
    std::string text = "kHz:75;Time(UTC):93;Days:59;ITU:49;Station:201;Lng:49;Target:62;Remarks:135;P:35;Start:60;Stop:60;\n";
    for (const Row& r : rows) {
        text += r.khz + ";" + r.time + ";;XYZ;" + r.station + ";" + r.language + ";" + r.target + ";;1;;\n";
    }
    return text;
}

// Doubles each quote inside the literal: O'Brien becomes 'O''Brien'.
std::string sql_text(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') out += '\'';
        out += c;
    }
    return out + "'";
}

std::string shell_script(const std::vector<Row>& rows) {
    // The DELETE runs inside the same transaction, so each shell run replaces the previous run's
    // rows instead of adding to them.
    std::string sql = "BEGIN DEFERRED;\nDELETE FROM eibi;\n";
    for (const Row& r : rows) {
        // Kilohertz text to hertz: "9400.5" gives 9400500.
        const auto hz = static_cast<long long>(std::stod(r.khz) * 1000.0);
        sql += "INSERT INTO eibi (frequency, station, time, language, target) VALUES (" + std::to_string(hz) + ", " +
               sql_text(r.station) + ", " + sql_text(r.time) + ", " + sql_text(r.language) + ", " +
               sql_text(r.target) + ");\n";
    }
    return sql + "COMMIT;\n";
}

}  // namespace

int main() {
    // A random suffix keeps concurrent runs from sharing a folder.
    const auto folder = std::filesystem::temp_directory_path() / ("veltrana-eibi-bench-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(folder);
    const auto database = folder / "memories.db";
    (void)db::load_memories(database);

    const std::size_t count = 15'000;
    const auto rows = make_rows(count);
    const std::string text = season_text(rows);
    {
        std::ofstream(folder / "import.sql") << shell_script(rows);
    }
    const std::string shell = "sqlite3 '" + database.string() + "' < '" + (folder / "import.sql").string() + "'";

    constexpr int kRuns = 3;
    // Each side keeps the fastest of its runs, so both start far above any real time.
    double ours = 1e300, theirs = 1e300;
    for (int run = 0; run < kRuns; ++run) {
        auto start = Clock::now();
        const auto result = db::import_season(database, text);
        const double t = ms_since(start);
        // A run counts only if the import is Stored and all 15000 rows are reported.
        if (result.outcome != db::SeasonImport::Outcome::Stored || result.stations != count) {
            std::fprintf(stderr, "import failed: %s\n", db::season_import_text(result).c_str());
            return 1;
        }
        ours = std::min(ours, t);

        start = Clock::now();
        // The shell's figure includes starting the sqlite3 process.
        if (std::system(shell.c_str()) != 0) {
            std::fprintf(stderr, "the sqlite3 shell failed\n");
            return 1;
        }
        theirs = std::min(theirs, ms_since(start));
    }

    // Leave our rows in place for the lookups, as after a download.
    (void)db::import_season(database, text);
    constexpr int kLookups = 200;
    std::mt19937 rng(7);
    auto start = Clock::now();
    std::size_t seen = 0;
    for (int i = 0; i < kLookups; ++i) {
        // Frequencies from 5.9 to 6.2 MHz, inside the 5900 to 6200 kHz band of make_rows, so
        // lookups find rows.
        const std::uint64_t hz = 5'900'000 + (rng() % 300'000);
        const auto lists = db::station_lists(database, "", hz);
        // The summed count keeps the results in use and is printed as rows seen.
        seen += lists.search_results.size() + lists.nearby_stations.size();
    }
    const double lookup = ms_since(start) / kLookups;
    // Both lookups share one connection; this is the part of the figure above that opening it takes.
    start = Clock::now();
    // Opening alone, the same number of times, to split the connection cost out of the lookup
    // figure.
    for (int i = 0; i < kLookups; ++i) (void)db::open_database(database);
    const double open = ms_since(start) / kLookups;

    std::printf("rows:                       %zu\n", count);
    std::printf("season import (ours):       %.1f ms (best of %d)\n", ours, kRuns);
    std::printf("sqlite3 shell, same rows:   %.1f ms (best of %d, process start included)\n", theirs, kRuns);
    std::printf("ratio ours / shell:         %.2fx (target <= 1.5x)\n", ours / theirs);
    std::printf("search + near per change:   %.3f ms (target < 2 ms; %zu rows seen)\n", lookup, seen);
    std::printf("  of which the connection:  %.3f ms\n", open);

    std::error_code ec;
    // ec makes a failed cleanup pass silently instead of throwing.
    std::filesystem::remove_all(folder, ec);
    return 0;
}
