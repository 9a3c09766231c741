#pragma once
// The EiBi schedule season in force on a UTC date. The publisher changes the
// schedule with the European clock change: season A runs from the last Sunday
// of March to the last Sunday of October, season B from then until the next
// March, still named after the year it began in (January 2027 is B26).
#include <cstdint>
#include <string>

namespace veltrana::app {

struct EibiSeason {
    char letter = 'A';       // 'A' (summer) or 'B' (winter)
    std::int64_t year = 2026;  // the year the season began in

    std::string code() const;       // "B26"
    std::string file_path() const;  // "/dx/sked-b26.csv"
    bool operator==(const EibiSeason&) const = default;
};

// The season changes at the clock change itself, 01:00 UTC on the last Sunday
// of March and of October: the hour the broadcasters' schedules move.
EibiSeason eibi_season(std::int64_t utc_seconds);

}  // namespace veltrana::app
