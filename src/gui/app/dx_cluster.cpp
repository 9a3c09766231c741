/*
 * Parses DX-cluster spot lines, sorts spots by mode and band, and keeps the run's list.
 * parse_spot_line needs "DX de", a spotter call, a frequency in kHz and the DX call. It then takes
 * an optional UTC time from the end and keeps the rest as the comment, whose words give the mode.
 * SpotList replaces repeat spots, drops old ones, and lists them newest first for the table or
 * around a frequency. spot_opacity fades a spot as it ages.
 */
#include "gui/app/dx_cluster.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>

namespace veltrana::app {

namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// Consumes leading space and one word from s, and returns that word.
std::string_view next_word(std::string_view& s) {
    s = trim(s);
    std::size_t end = 0;
    while (end < s.size() && !std::isspace(static_cast<unsigned char>(s[end]))) ++end;
    const auto word = s.substr(0, end);
    s.remove_prefix(end);
    return word;
}

// A call needs at least one digit and one letter, and may contain only '/', '-' or '#' besides.
// "F5ABC-#" passes; "14074" does not.
bool is_callsign(std::string_view s) {
    if (s.empty() || s.size() > 16) return false;
    bool digit = false, letter = false;
    for (char c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (std::isdigit(u)) digit = true;
        else if (std::isalpha(u)) letter = true;
        else if (c != '/' && c != '-' && c != '#') return false;
    }
    return digit && letter;
}

// "1234Z" -> minutes of the day.
std::optional<int> utc_time(std::string_view s) {
    if (s.size() != 5 || (s[4] != 'Z' && s[4] != 'z')) return std::nullopt;
    for (int i = 0; i < 4; ++i)
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) return std::nullopt;
    // Example: "1234Z" gives 12 h and 34 min, which is 754 minutes.
    const int hours = (s[0] - '0') * 10 + (s[1] - '0'), minutes = (s[2] - '0') * 10 + (s[3] - '0');
    if (hours > 23 || minutes > 59) return std::nullopt;
    return hours * 60 + minutes;
}

// "14074.0" kHz -> Hz, to the 100 Hz the nodes give.
std::optional<std::uint64_t> khz_to_hz(std::string_view s) {
    const auto dot = s.find('.');
    const auto whole = s.substr(0, dot);
    // Nine digits of kHz at most, so the multiplication by 1000 cannot overflow.
    if (whole.empty() || whole.size() > 9) return std::nullopt;
    std::uint64_t khz = 0;
    auto [p, ec] = std::from_chars(whole.data(), whole.data() + whole.size(), khz);
    if (ec != std::errc{} || p != whole.data() + whole.size()) return std::nullopt;
    std::uint64_t hz = khz * 1000;
    if (dot != std::string_view::npos) {
        const auto frac = s.substr(dot + 1);
        if (frac.empty() || frac.size() > 3) return std::nullopt;
        // Fraction digits weigh 100, 10 and 1 Hz: "14074.25" gives 14,074,000 + 200 + 50 =
        // 14,074,250 Hz.
        std::uint64_t scale = 100;
        for (char c : frac) {
            if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
            hz += static_cast<std::uint64_t>(c - '0') * scale;
            scale /= 10;
        }
    }
    // Accepts only frequencies from 10 kHz to 300 GHz.
    if (hz < 10'000 || hz > 300'000'000'000ULL) return std::nullopt;
    return hz;
}

struct Band {
    std::string_view name;
    std::uint64_t low, high;
};
// The limits are inclusive, in Hz; band_of returns the first band that matches.
constexpr std::array<Band, 16> kBands{{{"2200m", 135'700, 137'800},
                                       {"630m", 472'000, 479'000},
                                       {"160m", 1'800'000, 2'000'000},
                                       {"80m", 3'500'000, 4'000'000},
                                       {"60m", 5'250'000, 5'450'000},
                                       {"40m", 7'000'000, 7'300'000},
                                       {"30m", 10'100'000, 10'150'000},
                                       {"20m", 14'000'000, 14'350'000},
                                       {"17m", 18'068'000, 18'168'000},
                                       {"15m", 21'000'000, 21'450'000},
                                       {"12m", 24'890'000, 24'990'000},
                                       {"10m", 28'000'000, 29'700'000},
                                       {"6m", 50'000'000, 54'000'000},
                                       {"4m", 70'000'000, 70'500'000},
                                       {"2m", 144'000'000, 148'000'000},
                                       {"70cm", 430'000'000, 450'000'000}}};

std::string upper(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

SpotMode spot_mode_from_comment(std::string_view comment) {
    const std::string c = upper(comment);
    const auto has = [&](std::string_view word) {
        // A match counts only as a whole word: "CW" in "CWOPS" is skipped. Digital modes are
        // tested first, then CW, then SSB.
        for (std::size_t at = c.find(word); at != std::string::npos; at = c.find(word, at + 1)) {
            const bool start = at == 0 || !std::isalnum(static_cast<unsigned char>(c[at - 1]));
            const std::size_t end = at + word.size();
            const bool stop = end >= c.size() || !std::isalnum(static_cast<unsigned char>(c[end]));
            if (start && stop) return true;
        }
        return false;
    };
    for (auto w : {"FT8", "FT4", "RTTY", "PSK31", "PSK", "JT65", "JS8", "SSTV", "DIGI", "MSK144", "Q65"})
        if (has(w)) return SpotMode::Digital;
    if (has("CW")) return SpotMode::Cw;
    for (auto w : {"SSB", "USB", "LSB"})
        if (has(w)) return SpotMode::Ssb;
    return SpotMode::Other;
}

std::optional<Spot> parse_spot_line(std::string_view line) {
    if (line.size() > kMaxClusterLine) return std::nullopt;
    line = trim(line);
    constexpr std::string_view head = "DX de ";
    // The prefix is compared case-insensitively, so "DX DE" and "dx de" also pass.
    if (line.size() < head.size() || upper(line.substr(0, head.size())) != "DX DE ") return std::nullopt;
    line.remove_prefix(head.size());
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    // The spotter is everything before the first colon, with space trimmed.
    const auto spotter = trim(line.substr(0, colon));
    if (!is_callsign(spotter)) return std::nullopt;
    std::string_view rest = line.substr(colon + 1);
    const auto hz = khz_to_hz(next_word(rest));
    if (!hz) return std::nullopt;
    const auto dx = next_word(rest);
    if (!is_callsign(dx)) return std::nullopt;
    Spot spot;
    spot.spotter = std::string(spotter);
    spot.frequency_hz = *hz;
    spot.dx_call = upper(dx);
    rest = trim(rest);
    // The time is the last word, or the one before a locator ("1234Z JN18").
    std::string_view body = rest;
    const auto last_space = body.find_last_of(" \t");
    const auto last = last_space == std::string_view::npos ? body : body.substr(last_space + 1);
    // Example: "FT8 -12dB 1234Z JN18". The last word is not a time, but the word before it is, so
    // the comment is "FT8 -12dB".
    if (auto t = utc_time(last)) {
        spot.utc_minutes = *t;
        body = last_space == std::string_view::npos ? std::string_view{} : body.substr(0, last_space);
    } else if (last_space != std::string_view::npos) {
        const auto before = trim(body.substr(0, last_space));
        const auto space2 = before.find_last_of(" \t");
        const auto word = space2 == std::string_view::npos ? before : before.substr(space2 + 1);
        if (auto t2 = utc_time(word)) {
            spot.utc_minutes = *t2;
            body = space2 == std::string_view::npos ? std::string_view{} : before.substr(0, space2);
        }
    }
    spot.comment = std::string(trim(body));
    // Control characters become spaces before the comment is shown.
    for (auto& c : spot.comment)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) == 0x7F) c = ' ';
    spot.mode = spot_mode_from_comment(spot.comment);
    return spot;
}

std::string_view band_of(std::uint64_t hz) {
    for (const auto& b : kBands)
        if (hz >= b.low && hz <= b.high) return b.name;
    return {};
}

void SpotList::add(Spot spot) {
    // A new spot of the same DX call within 1 kHz replaces the older one and goes to the end, the
    // newest place.
    std::erase_if(spots_, [&](const Spot& s) {
        const auto d = s.frequency_hz > spot.frequency_hz ? s.frequency_hz - spot.frequency_hz
                                                          : spot.frequency_hz - s.frequency_hz;
        return s.dx_call == spot.dx_call && d <= 1'000;
    });
    spots_.push_back(std::move(spot));
}

bool SpotList::expire(SteadyTime now, Duration max_age) {
    // A spot exactly max_age old is kept; only older ones go.
    return std::erase_if(spots_, [&](const Spot& s) { return now - s.received > max_age; }) > 0;
}

std::vector<const Spot*> SpotList::shown(const SpotFilter& filter, std::uint64_t operating_hz) const {
    std::vector<const Spot*> out;
    const auto band = band_of(operating_hz);
    // Walks backwards, so the newest spot comes first.
    for (auto it = spots_.rbegin(); it != spots_.rend(); ++it) {
        if (filter.mode && it->mode != *filter.mode) continue;
        // When the operating frequency is in no band, the band filter shows nothing.
        if (filter.current_band_only && (band.empty() || band_of(it->frequency_hz) != band)) continue;
        out.push_back(&*it);
    }
    return out;
}

// Newest first: every spot within distance Hz of hz, on either side.
std::vector<const Spot*> SpotList::near(std::uint64_t hz, std::uint64_t distance) const {
    std::vector<const Spot*> out;
    for (auto it = spots_.rbegin(); it != spots_.rend(); ++it) {
        const auto d = it->frequency_hz > hz ? it->frequency_hz - hz : hz - it->frequency_hz;
        if (d <= distance) out.push_back(&*it);
    }
    return out;
}

float spot_opacity(const Spot& spot, SteadyTime now, Duration max_age) {
    if (max_age <= Duration::zero()) return 1.0f;
    const double age = std::chrono::duration<double>(now - spot.received).count();
    const double limit = std::chrono::duration<double>(max_age).count();
    // Fades linearly from 1.0 to 0.3 at max_age and stays at 0.3 after that. At half the age the
    // opacity is 1 − 0.35 = 0.65.
    return static_cast<float>(std::clamp(1.0 - 0.7 * age / limit, 0.3, 1.0));
}

}  // namespace veltrana::app
