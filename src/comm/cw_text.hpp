#pragma once
// What the radio's keyer (CI-V 17) can send, and its key speed scale (14 0C).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace veltrana::comm {

// The radio takes at most this many characters in one 17 frame.
inline constexpr std::size_t kCwFrameCharacters = 30;
// 17 FF: the keyer stops at once and forgets what it had not yet sent.
inline constexpr std::uint8_t kCwStop = 0xFF;
inline constexpr std::uint8_t kMinKeySpeed = 6, kMaxKeySpeed = 48;  // WPM

// A letter, a digit, the space or one of / ? . - , : ' ( ) = + " @ (upper case).
bool is_cw_character(char c);

struct CwText {
    std::string text;     // what the keyer sends, letters in upper case
    std::string dropped;  // what it cannot send, each character once, in order (UTF-8)
};
// Lower-case and accented Latin letters become their capital (é -> E); the rest of
// what the keyer has no sign for is left out and named in `dropped`.
CwText cw_text(std::string_view utf8);

// 6..48 WPM on the radio's 0..255 scale, and back (values outside are clamped).
std::uint8_t key_speed_level(unsigned wpm);
std::uint8_t key_speed_wpm(std::uint8_t level);

}  // namespace veltrana::comm
