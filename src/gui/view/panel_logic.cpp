/*
 * Pure helpers behind the panels: the dotted frequency readout and its highlighted digit, the
 * standard tuning steps and saturating offsets, the knob's drag-to-steps conversion, meter texts
 * and colours, slider levels, and the parsing of a typed frequency. Steps move through a fixed
 * list of powers of ten, and any other step is left as it is. Meter readings are bytes scaled
 * against each meter's full-scale value from one table indexed by MeterId.
 */
#include "gui/view/panel_logic.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>

#include "comm/radio_messages.hpp"

namespace veltrana::view {

namespace {

constexpr std::array<std::uint64_t, 7> kSteps = {1, 10, 100, 1'000, 10'000, 100'000, 1'000'000};

// None for a step outside the list, which larger_step and smaller_step then leave unchanged.
std::optional<std::size_t> step_index(std::uint64_t step) {
    const auto it = std::find(kSteps.begin(), kSteps.end(), step);
    if (it == kSteps.end()) return std::nullopt;
    return static_cast<std::size_t>(it - kSteps.begin());
}

// An exponent of 0 or less gives 1.
std::uint64_t power_of_ten(int exponent) {
    std::uint64_t v = 1;
    for (int i = 0; i < exponent; ++i) v *= 10;
    return v;
}

// Clamps to 0..255 before truncating to a byte.
std::uint8_t channel(double v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0)); }

}  // namespace

int digit_count(std::uint64_t hz) {
    if (hz < 100'000'000) return 8;
    if (hz < 1'000'000'000) return 9;
    return 10;
}

std::string frequency_digits(std::uint64_t hz) {
    const int count = digit_count(hz);
    std::string digits = std::to_string(hz);
    // Left-pads with zeros: 7074000 Hz becomes "07074000".
    if (static_cast<int>(digits.size()) < count) digits.insert(0, count - digits.size(), '0');
    return digits;
}

bool dot_before(int position, int count) {
    const int right = count - position;  // digits from this one to the end
    // With 8 digits, dots fall before positions 2 and 5: "07.074.000".
    return position > 0 && right % 3 == 0;
}

std::string dotted_frequency(std::uint64_t hz) {
    const std::string digits = frequency_digits(hz);
    const int count = static_cast<int>(digits.size());
    std::string out;
    for (int i = 0; i < count; ++i) {
        if (dot_before(i, count)) out += '.';
        out += digits[i];
    }
    return out;
}

// Position 0 of 8 digits weighs 10^7.
std::uint64_t place_value(int position, int count) { return power_of_ten(count - 1 - position); }

std::optional<int> highlighted_digit(std::uint64_t step, int count) {
    if (step == 0) return std::nullopt;
    // A step of 1000 gives exponent 3, which is position 4 of 8; a custom 500 rounds to 3 as well.
    const int exponent = static_cast<int>(std::lround(std::log10(static_cast<double>(step))));
    const int position = count - 1 - exponent;
    if (position < 0 || position >= count) return std::nullopt;
    return position;
}

bool blink_shows_highlight(double gui_time_seconds) {
    // floor(t x 4) changes every 0.25 s, so the result alternates each quarter second.
    return static_cast<long long>(std::floor(gui_time_seconds * 4.0)) % 2 == 0;
}

std::string_view step_name(std::uint64_t step) {
    switch (step) {
        case 1: return "1 Hz";
        case 10: return "10 Hz";
        case 100: return "100 Hz";
        case 1'000: return "1 kHz";
        case 10'000: return "10 kHz";
        case 100'000: return "100 kHz";
        case 1'000'000: return "1 MHz";
        default: return "Custom";
    }
}

std::uint64_t larger_step(std::uint64_t step) {
    const auto i = step_index(step);
    if (!i || *i + 1 >= kSteps.size()) return step;
    return kSteps[*i + 1];
}

std::uint64_t smaller_step(std::uint64_t step) {
    const auto i = step_index(step);
    if (!i || *i == 0) return step;
    return kSteps[*i - 1];
}

std::uint64_t offset_frequency(std::uint64_t frequency, std::int64_t steps, std::uint64_t step) {
    constexpr auto top = std::numeric_limits<std::uint64_t>::max();
    if (steps == 0 || step == 0) return frequency;
    // The magnitude of steps, taken as -(steps + 1) + 1 so that the most negative int64 needs no
    // signed overflow.
    const std::uint64_t count = steps > 0 ? static_cast<std::uint64_t>(steps) : static_cast<std::uint64_t>(-(steps + 1)) + 1;
    // Saturates instead of overflowing, so a huge count still clamps at 0 or the top.
    const std::uint64_t delta = count > top / step ? top : count * step;
    if (steps > 0) return delta > top - frequency ? top : frequency + delta;
    return delta > frequency ? 0 : frequency - delta;
}

KnobTurn turn_knob(float angle, float accumulator, float d) {
    KnobTurn turn{angle, accumulator, 0};
    if (d == 0.0f) return turn;
    turn.angle += 0.05f * d;
    turn.accumulator += d;
    // trunc toward zero keeps the sign of the remainder: 12 points give 2 steps and leave 2; -7
    // give -1 and leave -2.
    const auto n = static_cast<std::int64_t>(std::trunc(turn.accumulator / 5.0f));
    if (n != 0) {
        turn.accumulator -= 5.0f * static_cast<float>(n);
        turn.steps = n;
    }
    return turn;
}

std::string vfo_detail_text(std::uint8_t mode, std::uint8_t filter) {
    return "[" + std::string(comm::mode_byte_text(mode)) + " / FIL" + std::to_string(filter) + "]";
}

const MeterScale& meter_spec(MeterId id) {
    static const std::array<MeterScale, 5> scales = {{
        {MeterId::Po, "Puissance Émission (PO)", 213, {255, 110, 64}},
        {MeterId::Swr, "Rapport d'Ondes Stationnaires (SWR)", 120, {245, 0, 87}},
        {MeterId::Alc, "Contrôle ALC", 120, {41, 182, 246}},
        {MeterId::Comp, "Taux de Compression (COMP)", 210, {255, 235, 59}},
        {MeterId::S, "Indicateur Signal (S-Meter / RX)", 241, {0, 230, 118}},
    }};
    // Indexed by the enum's value, so the table rows must stay in MeterId order.
    return scales[static_cast<std::size_t>(id)];
}

std::string meter_value_text(MeterId id, std::uint8_t value) {
    const double v = value;
    switch (id) {
        // 213 reads 100W; 107 reads 50W.
        case MeterId::Po: return std::to_string(std::lround(v * 100.0 / 213.0)) + "W";
        case MeterId::Swr: {
            if (value == 0) return "1.0";
            // 120 reads 3.0 and 60 reads 2.0; anything past 120 is shown as ">3.0".
            if (value >= 121) return ">3.0";
            char text[16];
            std::snprintf(text, sizeof text, "%.1f", 1.0 + 2.0 * v / 120.0);
            return text;
        }
        case MeterId::Alc: return std::to_string(std::lround(v * 100.0 / 120.0)) + "%";
        // The full scale of 210 gives lround(25.5), that is "26dB".
        case MeterId::Comp: return std::to_string(std::lround(v * 25.5 / 210.0)) + "dB";
        case MeterId::S:
            // 120 reads S9 +0dB and 140 reads S9 +10dB; below that, each 13 is one S unit (117 and
            // 119 both read S9), and under 13 reads S0.
            if (value >= 120) return "S9 +" + std::to_string((value - 120) / 2) + "dB";
            if (value >= 13) return "S" + std::to_string(value / 13);
            return "S0";
    }
    return {};
}

Rgb meter_text_colour(MeterId id, std::uint8_t value) {
    if (id != MeterId::S) return meter_spec(id).colour;
    // The colour of the last lit segment's reading: a reading that lights the same
    // segments under the same text draws the same picture (and needs no frame).
    const float full = meter_spec(id).full_scale;
    // Maps the reading to its lit segments and back: 100 of 241 lights lround(9.96) = 10 segments,
    // and 10 x 241 / 24 rounds to 100.
    const int lit = lit_segments(value, full);
    return s_meter_colour(static_cast<std::uint8_t>(std::lround(lit * full / kMeterSegments)));
}

int lit_segments(std::uint8_t value, float full_scale) {
    // A non-positive full scale lights nothing.
    if (full_scale <= 0) return 0;
    const double f = std::clamp(static_cast<double>(value) / full_scale, 0.0, 1.0);
    return static_cast<int>(std::lround(f * kMeterSegments));
}

Rgb segment_colour(int index, bool lit) {
    // Segments 0 to 13 are green, 14 to 19 gold, 20 and above red, each with a dim unlit shade.
    if (index < 14) return lit ? Rgb{0, 230, 118} : Rgb{10, 45, 25};
    if (index < 20) return lit ? Rgb{255, 215, 0} : Rgb{55, 45, 10};
    return lit ? Rgb{255, 40, 40} : Rgb{55, 15, 15};
}

Rgb s_meter_colour(std::uint8_t value) {
    const double f = std::min(static_cast<double>(value) / 241.0, 1.0);
    // Below half scale the colour runs from (0,230,118) to (255,215,0); above it, from there to
    // (255,0,40) at 241 and beyond.
    if (f < 0.5) {
        const double t = 2.0 * f;
        return {channel(255.0 * t), channel(230.0 - 15.0 * t), channel(118.0 * (1.0 - t))};
    }
    const double t = 2.0 * (f - 0.5);
    return {255, channel(215.0 * (1.0 - t)), channel(40.0 * t)};
}

// 128 gives 50, 255 gives 100.
int level_percent(std::uint8_t value) { return static_cast<int>(std::lround(value * 100.0 / 255.0)); }

std::uint8_t level_from_fraction(float fraction) {
    const double f = std::clamp(static_cast<double>(fraction), 0.0, 1.0);
    return static_cast<std::uint8_t>(std::lround(f * 255.0));
}

std::optional<std::uint64_t> parse_typed_frequency(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    // Only the first "." or "," splits; a second one lands in the fraction and fails the digit
    // check.
    const std::size_t sep = text.find_first_of(".,");
    const std::string_view whole = text.substr(0, sep);
    const std::string_view fraction = sep == std::string_view::npos ? std::string_view{} : text.substr(sep + 1);
    const auto digits_only = [](std::string_view d) {
        return std::all_of(d.begin(), d.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    // A lone separator is rejected; ".5" is accepted as 0.5 MHz, 500000 Hz.
    if (whole.empty() && fraction.empty()) return std::nullopt;
    // At most 9 whole digits and 6 decimals, so the Hz sum stays well inside 64 bits and the last
    // decimal is a single hertz.
    if (!digits_only(whole) || !digits_only(fraction) || fraction.size() > 6 || whole.size() > 9) return std::nullopt;
    std::uint64_t units = 0;
    for (const char c : whole) units = units * 10 + static_cast<std::uint64_t>(c - '0');
    // Only without a separator: "7074" is 7074 kHz = 7,074,000 Hz, while "1000" stays 1000 MHz.
    if (sep == std::string_view::npos && units > 1000) return units * 1000;  // kHz
    std::uint64_t hz = units * 1'000'000;
    std::uint64_t scale = 100'000;
    // Each decimal weighs a tenth of the one before: "7.074" adds 0, 70,000 and 4,000 to
    // 7,000,000.
    for (const char c : fraction) {
        hz += static_cast<std::uint64_t>(c - '0') * scale;
        scale /= 10;
    }
    return hz;
}

}  // namespace veltrana::view
