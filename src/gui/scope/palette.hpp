#pragma once
#include <cstdint>

// Colour arithmetic of the scope: sample levels, the five waterfall palettes
// and the spectrum trace colours. All of it in single precision so that the
// pixels are the same on every platform.
namespace veltrana::scope {

struct Rgba {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 255;
    bool operator==(const Rgba&) const = default;
};
static_assert(sizeof(Rgba) == 4, "pixels are uploaded as packed RGBA bytes");

inline constexpr Rgba opaque_black{0, 0, 0, 255};

inline constexpr std::uint8_t palette_count = 5;  // indices above 4 draw grey
enum class Palette : std::uint8_t { Rainbow = 0, Viridis = 1, Ice = 2, Magma = 3, Grey = 4 };

// Name shown in the palette list; indices of 4 and above are grey.
const char* palette_name(std::uint8_t index);

// Level of one sample: (s - offset) * gain / 160, limited to 0..1 (NaN gives 0).
float sample_level(std::uint8_t sample, float offset, float gain);

// Opaque colour of a level in 0..1 (levels outside are limited first).
Rgba palette_colour(std::uint8_t palette, float level);

// Average of two neighbouring trace samples, rounded down.
inline unsigned trace_pair_level(std::uint8_t first, std::uint8_t second) {
    return (static_cast<unsigned>(first) + second) / 2;
}

// Opaque colour of a trace segment of average sample a: green, yellow, red.
Rgba trace_colour(unsigned a);

// Height of a trace point as a fraction of the plot: min(1, s / 160).
float trace_height_fraction(std::uint8_t sample);

}  // namespace veltrana::scope
