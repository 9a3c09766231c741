#pragma once
#include <array>
#include <cstdint>
#include <string>

// The span choices and the frequency arithmetic shared by both plots.
namespace veltrana::scope {

struct SpanChoice {
    std::uint32_t span_hz;
    const char* label;
};
inline constexpr std::array<SpanChoice, 8> span_choices{{
    {5000, "±2.5 kHz"},
    {10000, "±5.0 kHz"},
    {20000, "±10 kHz"},
    {50000, "±25 kHz"},
    {100000, "±50 kHz"},
    {200000, "±100 kHz"},
    {500000, "±250 kHz"},
    {1000000, "±500 kHz"},
}};

// Closed face of the span list: "±{} kHz" with span / 2000, whole values
// without decimals (10000 Hz gives "±5 kHz", 5000 Hz "±2.5 kHz").
std::string span_label(std::uint32_t span_hz);

// Frequency resolution of the cursor and of click tuning.
std::uint32_t rounding_step(std::uint32_t span_hz);  // 100 Hz up to 50 kHz, else 1000 Hz
int readout_decimals(std::uint32_t span_hz);         // 4 up to 50 kHz, else 3

// Frequency under fraction x of a plot centred on `frequency`, rounded to the
// span's step; saturated to the 64-bit range, NaN gives 0.
std::int64_t frequency_at(float x, std::uint64_t frequency, std::uint32_t span_hz);

// "14.0740" style: the frequency in MHz with a fixed number of decimals.
std::string format_mhz(std::int64_t hz, int decimals);

}  // namespace veltrana::scope
