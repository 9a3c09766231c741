/*
 * Converts stored setting texts to values and back. Unsigned parsing accepts only an optional '+'
 * followed by digits. Float parsing accepts inf, infinity and nan in any case; for other text it
 * checks the decimal grammar before from_chars, and maps an out-of-range result to a signed
 * infinity or zero. Bools, themes, radio models and modes map unknown text to fixed defaults.
 * Trimming decodes UTF-8 sequences at both ends and stops at the first non-white-space or
 * malformed sequence.
 */
#include "database/value_text.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace veltrana::database {

namespace {

// The Unicode White_Space code points, checked after decoding, so a no-break space (0xA0) or an
// ideographic space (0x3000) is trimmed like an ASCII space.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Length in bytes of the UTF-8 sequence led by byte b (1 for stray bytes).
std::size_t sequence_length(unsigned char b) {
    if (b >= 0xF0) return 4;
    if (b >= 0xE0) return 3;
    if (b >= 0xC0) return 2;
    return 1;
}

char32_t decode_at(std::string_view t, std::size_t i, std::size_t len) {
    const auto b = static_cast<unsigned char>(t[i]);
    if (len == 1) return b;
    // 0x7F >> len keeps 5, 4 or 3 payload bits of the lead byte for len 2, 3 or 4; for C3 A9: C3 &
    // 0x1F = 0x03, then (0x03 << 6) | (A9 & 0x3F) = 0xE9.
    char32_t c = b & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(t[i + k]) & 0x3F);
    return c;
}

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

namespace {

template <class U>
std::optional<U> parse_unsigned(std::string_view text) {
    // A single '+' is dropped. '-' fails the digit check, so negative text gives nullopt rather
    // than a wrapped value.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    U value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars reports result_out_of_range past U's maximum: "256" as uint8_t gives nullopt.
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The second argument must already be lower case; only ASCII letters in a are folded.
bool equals_ignoring_case(std::string_view a, std::string_view lower) {
    if (a.size() != lower.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Checks the decimal grammar of an unsigned number (no sign, not inf/NaN).
bool is_decimal_number(std::string_view t) {
    std::size_t i = 0;
    std::size_t digits = 0;
    while (i < t.size() && is_digit(t[i])) ++i, ++digits;
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && is_digit(t[i])) ++i, ++digits;
    }
    // "." alone fails here, while ".5" and "5." pass; an 'e' with no exponent digits fails below.
    if (digits == 0) return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        std::size_t exponent_digits = 0;
        while (i < t.size() && is_digit(t[i])) ++i, ++exponent_digits;
        if (exponent_digits == 0) return false;
    }
    return i == t.size();
}

// For a number that from_chars found out of range: whether its magnitude is
// large (overflow) rather than tiny (underflow). Decimal exponent of the first
// significant digit plus the written exponent.
bool is_overflow(std::string_view t) {
    std::int64_t position = 0;  // decimal exponent of the digit being looked at
    std::size_t i = 0;
    std::size_t integer_digits = 0;
    while (i < t.size() && is_digit(t[i])) ++i, ++integer_digits;
    std::optional<std::int64_t> first;
    for (std::size_t k = 0; k < integer_digits; ++k) {
        if (t[k] != '0') {
            first = static_cast<std::int64_t>(integer_digits - k - 1);
            break;
        }
    }
    if (i < t.size() && t[i] == '.') {
        ++i;
        position = -1;
        while (i < t.size() && is_digit(t[i])) {
            if (!first && t[i] != '0') first = position;
            --position, ++i;
        }
    }
    std::int64_t exponent = 0;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        bool negative = false;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
        for (; i < t.size(); ++i) {
            // Once the exponent reaches 10^9, further digits are ignored, so a very long exponent
            // cannot overflow int64 and still lands far beyond any float range.
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (t[i] - '0');
        }
        if (negative) exponent = -exponent;
    }
    // "1e400" has its first digit at 10^0, giving 0 + 400 > 0, which means overflow; "1e-400"
    // gives -400, which means underflow to zero.
    return first && *first + exponent > 0;
}

template <class F>
std::optional<F> parse_float(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // The sign is applied after parsing, so "-0" gives -0.0 and "-1e400" gives negative infinity.
    const F sign = negative ? F(-1) : F(1);
    if (equals_ignoring_case(text, "inf") || equals_ignoring_case(text, "infinity")) {
        return sign * std::numeric_limits<F>::infinity();
    }
    // copysign carries the sign onto the NaN, so "-nan" keeps a negative sign bit.
    if (equals_ignoring_case(text, "nan")) return std::copysign(std::numeric_limits<F>::quiet_NaN(), sign);
    // The sign is already removed, so this rejects a second sign that from_chars would read as the
    // number's own, as in "+-5", as well as trailing text.
    if (!is_decimal_number(text)) return std::nullopt;
    F value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec == std::errc::result_out_of_range) {
        return sign * (is_overflow(text) ? std::numeric_limits<F>::infinity() : F(0));
    }
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return sign * value;
}

// A theme's index here is its stored number; parse_theme maps unknown text to index 0 and
// theme_text maps an out-of-range index to "Dark".
constexpr std::array<std::string_view, kThemeCount> kThemes = {"Dark", "MediumDark", "Colorful", "Light"};

}  // namespace

std::optional<std::uint8_t> parse_u8(std::string_view text) { return parse_unsigned<std::uint8_t>(text); }
std::optional<std::uint32_t> parse_u32(std::string_view text) { return parse_unsigned<std::uint32_t>(text); }
std::optional<std::uint64_t> parse_u64(std::string_view text) { return parse_unsigned<std::uint64_t>(text); }

// Only exactly "1" is true; "true", "yes" or " 1" read as false.
bool parse_bool(std::string_view text) { return text == "1"; }
std::string_view bool_text(bool value) { return value ? "1" : "0"; }

std::optional<double> parse_f64(std::string_view text) { return parse_float<double>(text); }
std::optional<float> parse_f32(std::string_view text) { return parse_float<float>(text); }

std::uint64_t saturating_u64(double value) {
    // NaN and negative values give 0; values in range are truncated, so 3.9 gives 3.
    if (std::isnan(value) || value <= 0.0) return 0;
    // 2^64 is exactly representable; anything at or beyond it saturates.
    if (value >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(value);
}

std::string format_f32(float value) {
    // These texts are read back by parse_f32, which takes inf and nan in any case.
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // Fixed notation with the shortest round-trip digits: the smallest
    // subnormal needs 45 fraction digits, the largest float 39 integer digits.
    std::array<char, 128> buffer{};
    const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                         std::chars_format::fixed);
    if (ec != std::errc{}) return "0";
    return std::string(buffer.data(), end);
}

comm::RadioModel parse_radio_model(std::string_view text) {
    return comm::model_from_text(text).value_or(comm::RadioModel::Ic7300);
}

comm::OperatingMode parse_mode(std::string_view text) {
    return comm::mode_from_text(text).value_or(comm::OperatingMode::Usb);
}

std::optional<std::uint8_t> theme_from_text(std::string_view text) {
    for (std::size_t i = 0; i < kThemes.size(); ++i) {
        if (kThemes[i] == text) return static_cast<std::uint8_t>(i);
    }
    return std::nullopt;
}

std::uint8_t parse_theme(std::string_view text) { return theme_from_text(text).value_or(0); }

std::string_view theme_text(std::uint8_t index) {
    return index < kThemes.size() ? kThemes[index] : kThemes[0];
}

std::string_view trim_white_space(std::string_view text) {
    // Leading: walk sequences forward.
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t len = sequence_length(static_cast<unsigned char>(text[begin]));
        // A sequence cut short by the end of the text, or a code point that is not white space,
        // ends the leading walk.
        if (begin + len > text.size() || !is_white_space(decode_at(text, begin, len))) break;
        begin += len;
    }
    // Trailing: find the start of the last sequence each time.
    std::size_t end = text.size();
    while (end > begin) {
        std::size_t start = end - 1;
        while (start > begin && is_continuation(static_cast<unsigned char>(text[start]))) --start;
        const std::size_t len = end - start;
        // A length that disagrees with the lead byte marks a malformed tail and stops trimming.
        // For text ending in C2 A0, the walk steps back from A0 to C2, the length 2 matches, 0xA0
        // decodes as white space, and both bytes are dropped.
        if (len != sequence_length(static_cast<unsigned char>(text[start])) ||
            !is_white_space(decode_at(text, start, len))) {
            break;
        }
        end = start;
    }
    return text.substr(begin, end - begin);
}

}  // namespace veltrana::database
