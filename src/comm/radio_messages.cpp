/*
 * Converts operating modes between the radio's mode byte, their short text and the enum, each
 * function by scanning the same five-entry table, so a mode added to the enum needs a row here
 * before any of them knows it.
 */
#include "comm/radio_messages.hpp"

#include <array>
#include <utility>

namespace veltrana::comm {

namespace {

constexpr std::array<std::pair<OperatingMode, std::string_view>, 5> kModeTexts{{
    {OperatingMode::Lsb, "LSB"},
    {OperatingMode::Usb, "USB"},
    {OperatingMode::Am, "AM"},
    {OperatingMode::Cw, "CW"},
    {OperatingMode::Fm, "FM"},
}};

}  // namespace

// The enum's underlying value is the byte itself, so a byte with no table row, such as 0x04, gives
// nullopt.
std::optional<OperatingMode> mode_from_byte(std::uint8_t byte) {
    for (const auto& [mode, text] : kModeTexts) {
        if (static_cast<std::uint8_t>(mode) == byte) return mode;
    }
    return std::nullopt;
}

std::optional<OperatingMode> mode_from_text(std::string_view text) {
    for (const auto& [mode, name] : kModeTexts) {
        if (name == text) return mode;
    }
    return std::nullopt;
}

// Only an enum value missing from the table reaches the "USB" fallback.
std::string_view mode_text(OperatingMode mode) {
    for (const auto& [m, text] : kModeTexts) {
        if (m == mode) return text;
    }
    return "USB";
}

// For example 0x05 maps to Fm and reads "FM", while 0x04 has no row and reads "USB".
std::string_view mode_byte_text(std::uint8_t byte) {
    const auto mode = mode_from_byte(byte);
    return mode ? mode_text(*mode) : std::string_view{"USB"};
}

}  // namespace veltrana::comm
