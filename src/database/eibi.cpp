/*
 * Answers schedule lookups against the eibi table of a SQLite file. The public calls open a
 * connection, choose a query and a frequency window, and hand both to query, which turns each
 * usable row into an EibiEntry. station_lists runs the search and the nearby lookup on one
 * connection. is_on_air and utc_time_of_day work on strings and numbers only and touch no
 * database.
 */
#include "database/eibi.hpp"

#include <limits>

#include "database/database.hpp"
#include "database/value_text.hpp"

namespace veltrana::database {

namespace {

constexpr const char* kWindowQuery =
    "SELECT frequency, station, time, language, target FROM eibi WHERE frequency >= ?1 AND frequency <= ?2 "
    "ORDER BY frequency ASC";
// The literal 50 here and in kNameQuery has to be kept equal to kEibiSearchLimit in the header by
// hand.
constexpr const char* kWindowQueryLimited =
    "SELECT frequency, station, time, language, target FROM eibi WHERE frequency >= ?1 AND frequency <= ?2 "
    "ORDER BY frequency ASC LIMIT 50";
constexpr const char* kNameQuery =
    "SELECT frequency, station, time, language, target FROM eibi WHERE station LIKE ?1 "
    "ORDER BY frequency ASC LIMIT 50";

constexpr std::uint64_t kSqlMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

// SQLite integers are signed; bounds above their range are the same as their maximum
// for a column that can hold no larger value.
std::int64_t sql_bound(std::uint64_t hz) { return static_cast<std::int64_t>(hz > kSqlMax ? kSqlMax : hz); }

// Clamps at both ends instead of wrapping. For example, centre 5'000'000 with half_width 100'000
// gives 4'900'000..5'100'000, and centre 50'000 gives 0..150'000.
std::vector<SqlValue> window(std::uint64_t centre, std::uint64_t half_width) {
    const std::uint64_t low = centre > half_width ? centre - half_width : 0;
    const std::uint64_t high =
        centre > std::numeric_limits<std::uint64_t>::max() - half_width ? std::numeric_limits<std::uint64_t>::max()
                                                                        : centre + half_width;
    return {sql_bound(low), sql_bound(high)};
}

// A failed prepare or bind returns an empty list, the same as no match. Rows whose frequency is
// not a non-negative integer, or whose other columns yield no text, are skipped without ending the
// read. Stepping stops at the first non-Row result, so the rows gathered before an error are kept.
std::vector<EibiEntry> query(Connection& connection, const char* sql, const std::vector<SqlValue>& values) {
    std::vector<EibiEntry> out;
    auto prepared = connection.prepare(sql);
    if (!prepared.ok()) return out;
    Statement& st = prepared.value();
    if (!st.bind(values).ok()) return out;
    while (st.step() == StepResult::Row) {
        if (st.column_type(0) != ColumnType::Integer || st.column_int64(0) < 0) continue;
        auto station = st.column_text(1);
        auto time = st.column_text(2);
        auto language = st.column_text(3);
        auto target = st.column_text(4);
        if (!station || !time || !language || !target) continue;
        out.push_back({static_cast<std::uint64_t>(st.column_int64(0)), std::move(*station), std::move(*time),
                       std::move(*language), std::move(*target)});
    }
    return out;
}

// Unsigned decimal, anything unreadable being 0.
std::uint64_t bound_value(std::string_view part) { return parse_u32(part).value_or(0); }

std::vector<EibiEntry> search(Connection& c, std::string_view text, std::uint64_t frequency) {
    // Blank text is tested first, so whitespace-only text never reaches the number parser or
    // becomes a LIKE pattern.
    if (trim_white_space(text).empty()) return query(c, kWindowQueryLimited, window(frequency, 100'000));
    // Typed text is kHz, so "7850" gives 7'850'000 Hz and the window 7'840'000..7'860'000.
    if (auto khz = parse_f64(text)) return query(c, kWindowQueryLimited, window(saturating_u64(*khz * 1000.0), 10'000));
    // "BBC" becomes "%BBC%", which matches it anywhere in the station name.
    return query(c, kNameQuery, {"%" + std::string(text) + "%"});
}

std::vector<EibiEntry> near(Connection& c, std::uint64_t frequency) {
    return query(c, kWindowQuery, window(frequency, 2'000));
}

}  // namespace

// Each call opens its own connection, and a failed open gives an empty list.
std::vector<EibiEntry> eibi_search(const std::filesystem::path& db, std::string_view text, std::uint64_t frequency) {
    auto connection = open_database(db);
    if (!connection.ok()) return {};
    return search(connection.value(), text, frequency);
}

std::vector<EibiEntry> eibi_near(const std::filesystem::path& db, std::uint64_t frequency) {
    auto connection = open_database(db);
    if (!connection.ok()) return {};
    return near(connection.value(), frequency);
}

// On the same connection, search runs before near. If opening fails, both lists stay empty.
StationLists station_lists(const std::filesystem::path& db, std::string_view text, std::uint64_t frequency) {
    StationLists lists;
    auto connection = open_database(db);
    if (!connection.ok()) return lists;
    lists.search_results = search(connection.value(), text, frequency);
    lists.nearby_stations = near(connection.value(), frequency);
    return lists;
}

// Take "2300-0100" at 00:30: start is 2300, end is 100 and now is 30. Since end is below start,
// the window crosses midnight and now <= end gives true. At 22:59, now is 2259 and the result is
// false.
bool is_on_air(std::string_view time, unsigned hour, unsigned minute) {
    const auto hyphen = time.find('-');
    if (hyphen == std::string_view::npos || time.find('-', hyphen + 1) != std::string_view::npos) return false;
    const std::uint64_t start = bound_value(time.substr(0, hyphen));
    const std::uint64_t end = bound_value(time.substr(hyphen + 1));
    const std::uint64_t now = std::uint64_t{hour} * 100 + minute;
    if (end < start) return now >= start || now <= end;
    return start <= now && now <= end;
}

// 3725 seconds give hour 1 (3725 / 3600) and minute 2 (62 % 60). Whole days drop out through % 24.
UtcTimeOfDay utc_time_of_day(std::int64_t seconds) {
    if (seconds < 0) return {0, 0};
    return {static_cast<unsigned>(seconds / 3600 % 24), static_cast<unsigned>(seconds / 60 % 60)};
}

}  // namespace veltrana::database
