#include <gtest/gtest.h>

#include <chrono>

#include "common/civil_time.hpp"

namespace veltrana::civil {
namespace {

namespace chr = std::chrono;

// Seconds since 1970 from the standard library's own calendar, an
// independent reference for the hand-counted one.
std::int64_t utc(int y, unsigned mo, unsigned d, int h = 0, int mi = 0, int s = 0) {
    const chr::sys_days day{chr::year{y} / chr::month{mo} / chr::day{d}};
    return day.time_since_epoch().count() * 86'400 + h * 3600 + mi * 60 + s;
}

TEST(CivilTime, MatchesTheStandardCalendarAcrossCenturies) {
    // Every 13th day from 1970 to 2500 catches month and leap-year slips,
    // 2000 (leap) and 2100, 2200, 2300 (not leap) included.
    const std::int64_t last = utc(2500, 1, 1) / 86'400;
    for (std::int64_t day = 0; day <= last; day += 13) {
        const CivilDateTime t = civil_from_utc(day * 86'400 + 45'296);
        const chr::year_month_day ref{chr::sys_days{chr::days{day}}};
        ASSERT_EQ(t.year, int(ref.year())) << "day " << day;
        ASSERT_EQ(t.month, int(unsigned(ref.month()))) << "day " << day;
        ASSERT_EQ(t.day, int(unsigned(ref.day()))) << "day " << day;
        ASSERT_EQ(t.hour * 10000 + t.minute * 100 + t.second, 123456);
    }
    for (const int y : {2000, 2100, 2400, 9999, 32000}) {
        const CivilDateTime t = civil_from_utc(utc(y, 2, 28, 23, 59, 59) + 1);
        EXPECT_EQ(t, (CivilDateTime{y, is_leap_year(y) ? 2 : 3, is_leap_year(y) ? 29 : 1}))
            << y;
    }
}

TEST(CivilTime, ClockBefore1970ReadsAsTheEpoch) {
    EXPECT_EQ(civil_from_utc(-1), (CivilDateTime{1970, 1, 1, 0, 0, 0}));
    EXPECT_EQ(format_date(central_european_time(-86'400).local), "1970-01-01");
    EXPECT_EQ(format_time(central_european_time(-86'400).local), "01:00:00");
    EXPECT_EQ(utc_hour_minute(-5), (HourMinute{0, 0}));
}

TEST(CivilTime, LastSundays) {
    struct Case {
        int year, march, october;
    };
    const Case cases[] = {{2024, 31, 27}, {2025, 30, 26}, {2026, 29, 25}, {2000, 26, 29}, {2100, 28, 31}};
    for (const auto& c : cases) {
        EXPECT_EQ(last_sunday(c.year, 3), c.march) << c.year;
        EXPECT_EQ(last_sunday(c.year, 10), c.october) << c.year;
    }
    for (int y = 1970; y < 2400; ++y) {
        for (const unsigned m : {3u, 10u}) {
            const chr::year_month_weekday_last ref{chr::year{y} / chr::month{m} / chr::Sunday[chr::last]};
            ASSERT_EQ(last_sunday(y, int(m)), int(unsigned(chr::year_month_day{chr::sys_days{ref}}.day())))
                << y << "-" << m;
        }
    }
}

TEST(CentralEuropeanTime, SwitchingInstantsAndRollOvers) {
    struct Case {
        std::int64_t utc;
        const char* date;
        const char* time;
        bool summer;
    };
    const Case cases[] = {
        {utc(2024, 3, 31, 0, 59, 59), "2024-03-31", "01:59:59", false},
        {utc(2024, 3, 31, 1, 0, 0), "2024-03-31", "03:00:00", true},
        {utc(2024, 10, 27, 0, 59, 59), "2024-10-27", "02:59:59", true},
        {utc(2024, 10, 27, 1, 0, 0), "2024-10-27", "02:00:00", false},
        {utc(2025, 3, 30, 0, 59, 59), "2025-03-30", "01:59:59", false},
        {utc(2025, 3, 30, 1, 0, 0), "2025-03-30", "03:00:00", true},
        {utc(2025, 3, 29, 12, 0, 0), "2025-03-29", "13:00:00", false},
        {utc(2025, 10, 26, 0, 59, 59), "2025-10-26", "02:59:59", true},
        {utc(2025, 10, 26, 1, 0, 0), "2025-10-26", "02:00:00", false},
        {utc(2025, 10, 25, 23, 0, 0), "2025-10-26", "01:00:00", true},
        {utc(2026, 3, 29, 0, 59, 59), "2026-03-29", "01:59:59", false},
        {utc(2026, 3, 29, 1, 0, 0), "2026-03-29", "03:00:00", true},
        {utc(2026, 10, 25, 0, 59, 59), "2026-10-25", "02:59:59", true},
        {utc(2026, 10, 25, 1, 0, 0), "2026-10-25", "02:00:00", false},
        {utc(2026, 7, 14, 22, 30, 0), "2026-07-15", "00:30:00", true},
        {utc(2026, 1, 5, 8, 15, 7), "2026-01-05", "09:15:07", false},
        // Day, month and year roll-overs.
        {utc(2024, 2, 29, 23, 30, 0), "2024-03-01", "00:30:00", false},
        {utc(2023, 2, 28, 23, 30, 0), "2023-03-01", "00:30:00", false},
        {utc(2024, 2, 28, 23, 30, 0), "2024-02-29", "00:30:00", false},
        {utc(2023, 12, 31, 23, 0, 0), "2024-01-01", "00:00:00", false},
        {utc(2024, 9, 30, 22, 0, 0), "2024-10-01", "00:00:00", true},
    };
    for (const auto& c : cases) {
        const CentralEuropeanTime cet = central_european_time(c.utc);
        EXPECT_EQ(format_date(cet.local), c.date) << c.utc;
        EXPECT_EQ(format_time(cet.local), c.time) << c.utc;
        EXPECT_EQ(cet.summer, c.summer) << c.utc;
    }
}

TEST(ClockTexts, LabelsFormatsAndUtcHourMinute) {
    EXPECT_STREQ(zone_label(true), "CEST (UTC+2) :");
    EXPECT_STREQ(zone_label(false), "CET (UTC+1) :");
    const CivilDateTime t = civil_from_utc(utc(2024, 3, 5, 7, 8, 9));
    EXPECT_EQ(format_date(t), "2024-03-05");
    EXPECT_EQ(format_time(t), "07:08:09");
    EXPECT_EQ(utc_hour_minute(utc(2024, 3, 5, 14, 5, 59)), (HourMinute{14, 5}));
    EXPECT_EQ(utc_hour_minute(utc(2024, 3, 5, 23, 59, 59)), (HourMinute{23, 59}));
}

}  // namespace
}  // namespace veltrana::civil
