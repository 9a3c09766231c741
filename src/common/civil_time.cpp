/*
 * Turns seconds since 1970 into calendar fields, decides European summer time from the UTC date
 * and hour, and formats the results as text. central_european_time calls civil_from_utc twice:
 * once on UTC to choose the offset, then on the shifted seconds to get the local fields. Negative
 * inputs are clamped to zero throughout.
 */
#include "common/civil_time.hpp"

#include <cinttypes>
#include <cstdint>
#include <cstdio>

namespace veltrana::civil {

namespace {
constexpr std::int64_t seconds_per_day = 86'400;
// Whole 400-year cycles repeat the calendar exactly; skipping them keeps the
// year count fast for absurd clock values without changing any result.
constexpr std::int64_t days_per_400_years = 146'097;
}  // namespace

bool is_leap_year(std::int64_t year) {
    return year % 400 == 0 || (year % 4 == 0 && year % 100 != 0);
}

int days_in_month(std::int64_t year, int month) {
    static constexpr int lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && is_leap_year(year)) return 29;
    return lengths[(month - 1) % 12];
}

CivilDateTime civil_from_utc(std::int64_t utc_seconds) {
    const std::int64_t seconds = utc_seconds < 0 ? 0 : utc_seconds;
    std::int64_t days = seconds / seconds_per_day;
    const std::int64_t rest = seconds % seconds_per_day;

    CivilDateTime t;
    t.hour = static_cast<int>(rest / 3600);
    t.minute = static_cast<int>(rest / 60 % 60);
    t.second = static_cast<int>(rest % 60);

    // Example: 146097 days skips one whole cycle, giving year 2370 with 0 days left, which is the
    // first day of that year.
    t.year = 1970 + days / days_per_400_years * 400;
    days %= days_per_400_years;
    // Example: 31536000 seconds is 365 days; 1970 has 365 days, so the loop moves to 1971 with 0
    // days left, giving day 1 of month 1.
    for (;;) {
        const std::int64_t year_length = is_leap_year(t.year) ? 366 : 365;
        if (days < year_length) break;
        days -= year_length;
        ++t.year;
    }
    t.month = 1;
    // The days left are less than the year's length, so this loop stops by month 12 at the latest.
    while (days >= days_in_month(t.year, t.month)) {
        days -= days_in_month(t.year, t.month);
        ++t.month;
    }
    t.day = static_cast<int>(days) + 1;
    return t;
}

int last_sunday(std::int64_t year, int month) {
    const std::int64_t y = year % 100;
    const std::int64_t c = year / 100;
    const std::int64_t k = month == 3 ? 41 : 59;
    // Only month 3 uses 41; any other month uses 59. The result s lies in 0..6.
    std::int64_t s = (y + y / 4 + year / 400 + 5 * c + k) % 7;
    // Mapping 0 to 7 keeps s in 1..7, so the returned day lies in 25..31, within the month's last
    // week.
    if (s == 0) s = 7;
    return static_cast<int>(32 - s);
}

bool is_summer_time(const CivilDateTime& utc) {
    if (utc.month < 3 || utc.month > 10) return false;
    if (utc.month > 3 && utc.month < 10) return true;
    const int sunday = last_sunday(utc.year, utc.month);
    if (utc.month == 3) {
        if (utc.day > sunday) return true;
        if (utc.day < sunday) return false;
        // On March's last Sunday, summer time begins at 01:00 UTC.
        return utc.hour >= 1;
    }
    if (utc.day < sunday) return true;
    if (utc.day > sunday) return false;
    // On October's last Sunday, summer time ends at 01:00 UTC, so the hour starting then already
    // counts as winter time.
    return utc.hour < 1;
}

CentralEuropeanTime central_european_time(std::int64_t utc_seconds) {
    const std::int64_t seconds = utc_seconds < 0 ? 0 : utc_seconds;
    const bool summer = is_summer_time(civil_from_utc(seconds));
    // The offset is 7200 seconds for CEST and 3600 for CET.
    const std::int64_t offset = summer ? 7200 : 3600;
    // Saturate instead of overflowing at the far end of the range.
    const std::int64_t local = seconds > INT64_MAX - offset ? INT64_MAX : seconds + offset;
    return {civil_from_utc(local), summer};
}

HourMinute utc_hour_minute(std::int64_t utc_seconds) {
    const std::int64_t seconds = utc_seconds < 0 ? 0 : utc_seconds;
    return {static_cast<int>(seconds / 3600 % 24), static_cast<int>(seconds / 60 % 60)};
}

std::string format_time(const CivilDateTime& t) {
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.hour, t.minute, t.second);
    return text;
}

std::string format_date(const CivilDateTime& t) {
    char text[48];
    std::snprintf(text, sizeof text, "%04" PRId64 "-%02d-%02d", t.year, t.month, t.day);
    return text;
}

const char* zone_label(bool summer) { return summer ? "CEST (UTC+2) :" : "CET (UTC+1) :"; }

}  // namespace veltrana::civil
