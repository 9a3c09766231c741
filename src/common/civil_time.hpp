#pragma once
#include <cstdint>
#include <string>

// Calendar arithmetic for the station clock: UTC and Central European time
// straight from seconds since 1970, without any time-zone database.
namespace veltrana::civil {

struct CivilDateTime {
    std::int64_t year = 1970;
    int month = 1;  // 1..12
    int day = 1;    // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
    bool operator==(const CivilDateTime&) const = default;
};

struct CentralEuropeanTime {
    CivilDateTime local;
    bool summer = false;  // CEST (UTC+2) when true, CET (UTC+1) otherwise
    bool operator==(const CentralEuropeanTime&) const = default;
};

struct HourMinute {
    int hour = 0;
    int minute = 0;
    bool operator==(const HourMinute&) const = default;
};

bool is_leap_year(std::int64_t year);
int days_in_month(std::int64_t year, int month);

// A negative count (a clock before 1970) reads as 1970-01-01 00:00:00.
CivilDateTime civil_from_utc(std::int64_t utc_seconds);

// Day of the month of the last Sunday of March (3) or October (10).
int last_sunday(std::int64_t year, int month);

// European summer time: last Sunday of March 01:00 UTC to last Sunday of
// October 01:00 UTC, decided on the UTC date and hour.
bool is_summer_time(const CivilDateTime& utc);

CentralEuropeanTime central_european_time(std::int64_t utc_seconds);

// UTC time of day for the on-air marks; before 1970 it is 00:00.
HourMinute utc_hour_minute(std::int64_t utc_seconds);

std::string format_time(const CivilDateTime& t);  // "HH:MM:SS"
std::string format_date(const CivilDateTime& t);  // "YYYY-MM-DD"
const char* zone_label(bool summer);               // "CEST (UTC+2) :" / "CET (UTC+1) :"

}  // namespace veltrana::civil
