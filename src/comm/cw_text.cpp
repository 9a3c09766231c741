/*
 * Turns UTF-8 text into what the radio's keyer can send, and maps key speeds to and from the
 * radio's 0..255 scale. cw_text walks the text one code point at a time with next_code_point,
 * upper-cases ASCII letters, sends tabs as spaces and the listed accented letters as their
 * capital, and records each unsendable character once in `dropped`.
 */
#include "comm/cw_text.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace veltrana::comm {
namespace {

constexpr std::string_view kPunctuation = "/?.-,:'()=+\"@";

// Latin-1 letters with a mark, by their code point, and the capital the keyer sends.
constexpr std::array<std::pair<char32_t, char>, 30> kAccented{{
    {U'à', 'A'}, {U'â', 'A'}, {U'ä', 'A'}, {U'á', 'A'}, {U'é', 'E'}, {U'è', 'E'}, {U'ê', 'E'}, {U'ë', 'E'},
    {U'î', 'I'}, {U'ï', 'I'}, {U'í', 'I'}, {U'ô', 'O'}, {U'ö', 'O'}, {U'ó', 'O'}, {U'ù', 'U'}, {U'û', 'U'},
    {U'ü', 'U'}, {U'ú', 'U'}, {U'ç', 'C'}, {U'ñ', 'N'}, {U'À', 'A'}, {U'Â', 'A'}, {U'Ä', 'A'}, {U'É', 'E'},
    {U'È', 'E'}, {U'Ê', 'E'}, {U'Î', 'I'}, {U'Ô', 'O'}, {U'Ù', 'U'}, {U'Ç', 'C'},
}};

// The code point at `i` and its length; a broken sequence counts as one byte.
std::pair<char32_t, std::size_t> next_code_point(std::string_view s, std::size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length: 0xxxxxxx is 1, 110xxxxx 2, 1110xxxx 3, 11110xxx 4; a stray
    // continuation byte or invalid lead counts as 1.
    std::size_t length = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
    if (i + length > s.size()) length = 1;
    if (length == 1) return {b, 1};
    // Keeps the lead byte's payload bits (0x1F, 0x0F or 0x07); é as C3 A9 gives (0x03 << 6) | 0x29
    // = 0xE9.
    char32_t cp = b & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        const auto c = static_cast<unsigned char>(s[i + k]);
        // A bad continuation byte makes the lead byte stand alone, so cw_text drops that byte and
        // resumes at the next one.
        if ((c & 0xC0) != 0x80) return {b, 1};
        cp = (cp << 6) | (c & 0x3F);
    }
    return {cp, length};
}

}  // namespace

bool is_cw_character(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
           kPunctuation.find(c) != std::string_view::npos;
}

CwText cw_text(std::string_view utf8) {
    CwText out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto [cp, length] = next_code_point(utf8, i);
        const std::string_view piece = utf8.substr(i, length);
        i += length;
        char sent = 0;
        // A broken byte also comes back as a value of 0x80 or more; it is in no table entry, so it
        // lands in `dropped`.
        if (cp < 0x80) {
            const char c = static_cast<char>(cp);
            sent = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
            if (c == '\t') sent = ' ';
        } else {
            // A copy: a lambda may not capture a structured binding under every compiler.
            const auto code = cp;
            const auto it = std::find_if(kAccented.begin(), kAccented.end(),
                                         [code](const auto& a) { return a.first == code; });
            if (it != kAccented.end()) sent = it->second;
        }
        if (sent != 0 && is_cw_character(sent)) {
            out.text.push_back(sent);
        } else if (out.dropped.find(piece) == std::string::npos) {
            out.dropped += piece;
        }
    }
    return out;
}

std::uint8_t key_speed_level(unsigned wpm) {
    const unsigned w = std::clamp<unsigned>(wpm, kMinKeySpeed, kMaxKeySpeed);
    // 20 WPM gives (20 - 6) * 255 / 42 = 85.
    return static_cast<std::uint8_t>(std::lround((w - kMinKeySpeed) * 255.0 / (kMaxKeySpeed - kMinKeySpeed)));
}

std::uint8_t key_speed_wpm(std::uint8_t level) {
    // Level 85 gives 6 + 85 * 42 / 255 = 20, the inverse of key_speed_level.
    return static_cast<std::uint8_t>(std::lround(kMinKeySpeed + level * (kMaxKeySpeed - kMinKeySpeed) / 255.0));
}

}  // namespace veltrana::comm
