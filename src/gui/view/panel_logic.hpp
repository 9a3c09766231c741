#pragma once
// The arithmetic and texts behind the VFO, reception and gains panels, kept
// apart from the drawing so each rule is checked without a frame.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace veltrana::view {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

// --- dotted digits ---

// 8 digits below 100 MHz, 9 below 1 GHz, 10 from 1 GHz on.
int digit_count(std::uint64_t hz);
// The frequency with leading zeros to digit_count digits, no dots.
std::string frequency_digits(std::uint64_t hz);
// True when a dot is written before the digit at `position` (0 = leftmost).
bool dot_before(int position, int count);
// "14.074.000", "144.300.000", "1.296.000.000".
std::string dotted_frequency(std::uint64_t hz);
// 10 to the power of the number of digits right of `position`.
std::uint64_t place_value(int position, int count);
// The digit whose place value is 10^round(log10(step)); none when it lies
// outside the readout or the step is 0.
std::optional<int> highlighted_digit(std::uint64_t step, int count);
// Yellow or the near-background colour, switching every 0.25 s of GUI time.
bool blink_shows_highlight(double gui_time_seconds);

// --- steps ---

// "1 Hz" ... "1 MHz", "Custom" for a step outside the standard list.
std::string_view step_name(std::uint64_t step);
// Left: the next larger standard step (1 MHz stays); a custom step stays.
std::uint64_t larger_step(std::uint64_t step);
// Right: the next smaller standard step (1 Hz stays); a custom step stays.
std::uint64_t smaller_step(std::uint64_t step);
// frequency + steps x step, stopping at 0 instead of wrapping below it
// (and at the top of the type instead of wrapping above it).
std::uint64_t offset_frequency(std::uint64_t frequency, std::int64_t steps, std::uint64_t step);

// --- typed frequency ---

// A frequency as typed: MHz with "." or "," ("7.074", "7,074"), and a whole
// number above 1000 in kHz ("7074"), up to 1000 in MHz ("14"). Spaces around
// are ignored; anything else, a second separator or more than 6 decimals is
// not a frequency.
std::optional<std::uint64_t> parse_typed_frequency(std::string_view text);

// --- knob ---

struct KnobTurn {
    float angle = 0;
    float accumulator = 0;
    std::int64_t steps = 0;  // whole steps to tune now (5 points each)
};
// One frame of dragging by d points (right minus down).
KnobTurn turn_knob(float angle, float accumulator, float d);

// --- VFO rows ---

// "[USB / FIL2]".
std::string vfo_detail_text(std::uint8_t mode, std::uint8_t filter);

// --- meters ---

inline constexpr int kMeterSegments = 24;

enum class MeterId { Po, Swr, Alc, Comp, S };

struct MeterScale {
    MeterId id;
    std::string_view label;
    float full_scale;
    Rgb colour;  // the value text's colour; the S-meter's follows its reading
};
const MeterScale& meter_spec(MeterId id);

std::string meter_value_text(MeterId id, std::uint8_t value);
// The S-meter's follows its lit segments (s_meter_colour of the reading they show).
Rgb meter_text_colour(MeterId id, std::uint8_t value);
// v / full scale, limited to 0..1, times 24, rounded.
int lit_segments(std::uint8_t value, float full_scale);
Rgb segment_colour(int index, bool lit);
// Green towards gold towards red with the reading.
Rgb s_meter_colour(std::uint8_t value);

// --- levels ---

// value x 100 / 255, rounded.
int level_percent(std::uint8_t value);
// A pointer fraction of the bar, limited to 0..1, times 255, rounded.
std::uint8_t level_from_fraction(float fraction);

}  // namespace veltrana::view
