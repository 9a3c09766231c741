#pragma once
// Lookups in the local copy of the shortwave broadcast schedule, and the rule
// that tells whether an entry is on the air.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace veltrana::database {

struct EibiEntry {
    std::uint64_t frequency = 0;  // Hz
    std::string station;
    std::string time;  // "0000-0100", UTC
    std::string language;
    std::string target;
    bool operator==(const EibiEntry&) const = default;
};

inline constexpr std::size_t kEibiSearchLimit = 50;

// Blank text: up to 50 entries within ±100 kHz of frequency. Text that parses
// as a number (as typed): kHz, entries within ±10 kHz of it. Otherwise station
// names containing the text (LIKE, so % and _ are wildcards). Lowest frequency first.
std::vector<EibiEntry> eibi_search(const std::filesystem::path& db, std::string_view text, std::uint64_t frequency);

// Every entry within ±2 kHz of frequency, lowest first.
std::vector<EibiEntry> eibi_near(const std::filesystem::path& db, std::uint64_t frequency);

// Both lookups that follow a frequency change, on one connection: opening one is
// most of their cost.
struct StationLists {
    std::vector<EibiEntry> search_results;
    std::vector<EibiEntry> nearby_stations;
};
StationLists station_lists(const std::filesystem::path& db, std::string_view text, std::uint64_t frequency);

// "HHMM-HHMM", bounds inclusive, windows may cross midnight; anything without
// exactly one hyphen is never on the air. An unreadable bound counts as 0.
bool is_on_air(std::string_view time, unsigned hour, unsigned minute);

// UTC hour and minute of a count of seconds since 1970 (negative gives 00:00).
struct UtcTimeOfDay {
    unsigned hour;
    unsigned minute;
};
UtcTimeOfDay utc_time_of_day(std::int64_t seconds);

}  // namespace veltrana::database
