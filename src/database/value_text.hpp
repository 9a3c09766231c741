#pragma once
// Stored texts of settings values and form fields, read and written without
// the C locale getting a say (a French locale must not turn "7.5" into 7).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "comm/civ.hpp"
#include "comm/radio_messages.hpp"

namespace veltrana::database {

// Unsigned decimal: an optional leading "+", then one or more digits, fitting the width.
std::optional<std::uint8_t> parse_u8(std::string_view text);
std::optional<std::uint32_t> parse_u32(std::string_view text);
std::optional<std::uint64_t> parse_u64(std::string_view text);

// True only for exactly "1".
bool parse_bool(std::string_view text);
std::string_view bool_text(bool value);

// Decimal float: optional sign, digits, optional fraction, optional exponent;
// also inf, infinity and NaN in any case. Out-of-range magnitudes give ±inf or ±0.
std::optional<double> parse_f64(std::string_view text);
std::optional<float> parse_f32(std::string_view text);

// Truncation toward zero into u64: negative and NaN give 0, too large gives the maximum.
std::uint64_t saturating_u64(double value);

// Shortest text that reads back to the same value, never with an exponent and
// without a fraction for whole numbers: 280 -> "280", 312.5 -> "312.5".
std::string format_f32(float value);

// Exact match of the stored model text; anything else is the IC-7300.
comm::RadioModel parse_radio_model(std::string_view text);
// Exact match of "LSB".."FM"; anything else is USB.
comm::OperatingMode parse_mode(std::string_view text);

// Themes by index 0..3: "Dark", "MediumDark", "Colorful", "Light".
inline constexpr std::size_t kThemeCount = 4;
std::optional<std::uint8_t> theme_from_text(std::string_view text);
// Anything unknown is Dark (0).
std::uint8_t parse_theme(std::string_view text);
// Out-of-range indexes give "Dark".
std::string_view theme_text(std::uint8_t index);

// Without leading and trailing white space (Unicode White_Space); the one trim
// of the program, for typed names as for the lines of downloaded and imported files.
std::string_view trim_white_space(std::string_view text);

}  // namespace veltrana::database
