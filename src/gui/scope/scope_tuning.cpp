/*
 * Formats span labels and MHz readouts, and maps a cursor position on a centre-mode plot to a
 * frequency rounded to the span's step. rounding_step is also used by the fixed-window arithmetic
 * in scope_controls.
 */
#include "gui/scope/scope_tuning.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace veltrana::scope {

std::string span_label(std::uint32_t span_hz) {
    std::string text = "±";
    // Spans that are whole multiples of 2000 Hz print without decimals, so 20 000 Hz gives ±10.
    // to_chars in fixed form without a precision prints the shortest form, so 5000 Hz gives ±2.5.
    if (span_hz % 2000 == 0) {
        text += std::to_string(span_hz / 2000);
    } else {
        // Shortest decimal form in fixed notation: 2.5, 0.0005.
        char digits[64];
        const auto end = std::to_chars(digits, digits + sizeof digits, span_hz / 2000.0,
                                       std::chars_format::fixed);
        text.append(digits, end.ptr);
    }
    text += " kHz";
    return text;
}

std::uint32_t rounding_step(std::uint32_t span_hz) { return span_hz <= 50000 ? 100 : 1000; }

int readout_decimals(std::uint32_t span_hz) { return span_hz <= 50000 ? 4 : 3; }

std::int64_t frequency_at(float x, std::uint64_t frequency, std::uint32_t span_hz) {
    // The offset from the centre is computed in float. Example: x 0.75 with a 50 000 Hz span
    // around 7 100 000 Hz gives 7 112 500, which the 100 Hz step keeps as it is.
    const float offset = static_cast<float>(span_hz) * (x - 0.5f);
    const double step = rounding_step(span_hz);
    const double hz = std::round((static_cast<double>(frequency) + offset) / step) * step;
    if (std::isnan(hz)) return 0;
    // 2^63 is exact in double; anything at or above it saturates.
    constexpr double limit = 9223372036854775808.0;
    if (hz >= limit) return std::numeric_limits<std::int64_t>::max();
    if (hz < -limit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(hz);
}

std::string format_mhz(std::int64_t hz, int decimals) {
    char text[64];
    // The precision is passed at run time through %.*f, so a single format string serves both
    // readout widths.
    std::snprintf(text, sizeof text, "%.*f", decimals, static_cast<double>(hz) / 1e6);
    return text;
}

}  // namespace veltrana::scope
