#include "gui/app/eibi_season.hpp"

#include <cstdio>

#include "common/civil_time.hpp"

namespace veltrana::app {

namespace {

std::string two_digits(std::int64_t year) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d", static_cast<int>(year % 100));
    return text;
}

}  // namespace

std::string EibiSeason::code() const { return std::string(1, letter) + two_digits(year); }

std::string EibiSeason::file_path() const {
    return "/dx/sked-" + std::string(1, static_cast<char>(letter - 'A' + 'a')) + two_digits(year) + ".csv";
}

EibiSeason eibi_season(std::int64_t utc_seconds) {
    const civil::CivilDateTime utc = civil::civil_from_utc(utc_seconds);
    if (civil::is_summer_time(utc)) return {'A', utc.year};
    // Winter: from October on it began this year, before March the year before.
    return {'B', utc.month >= 10 ? utc.year : utc.year - 1};
}

}  // namespace veltrana::app
