/*
 * Turns spectrum samples into colours. sample_level maps a raw byte, after an offset and a gain,
 * into 0..1 on a scale where 160 is full. palette_colour picks one of five palettes by index, each
 * a piecewise ramp over that level. trace_colour and trace_height_fraction give the trace's colour
 * and height on the same 160 scale. Channel values are clamped and truncated, not rounded.
 */
#include "gui/scope/palette.hpp"

#include <algorithm>

namespace veltrana::scope {

namespace {

// Limited to 0..255, then cut toward zero; NaN reads as 0.
std::uint8_t channel(float x) {
    if (!(x > 0.0f)) return 0;
    if (x >= 255.0f) return 255;
    return static_cast<std::uint8_t>(x);
}

Rgba colour(float r, float g, float b) { return {channel(r), channel(g), channel(b), 255}; }

// Clamps to 0..1; NaN and negative values give 0.
float unit(float x) {
    if (!(x > 0.0f)) return 0.0f;
    return std::min(x, 1.0f);
}

Rgba rainbow(float v) {
    // Below 0.2 only blue rises, reaching 64 at the boundary, where the next segment starts.
    if (v < 0.2f) return colour(0.0f, 0.0f, v * 5.0f * 64.0f);
    if (v < 0.5f) {
        // 3.33 rather than 10/3: the segment stops just short of its end colour.
        const float t = (v - 0.2f) * 3.33f;
        return colour(0.0f, 200.0f * t, 64.0f + 100.0f * t);
    }
    if (v < 0.8f) {
        const float t = (v - 0.5f) * 3.33f;
        return colour(255.0f * t, 200.0f + 55.0f * t, 164.0f - 164.0f * t);
    }
    const float t = (v - 0.8f) * 5.0f;
    return colour(255.0f, 255.0f - 255.0f * t, 0.0f);
}

Rgba viridis(float v) {
    if (v < 0.25f) {
        const float t = v * 4.0f;
        return colour(68.0f - 9.0f * t, 1.0f + 81.0f * t, 84.0f + 55.0f * t);
    }
    if (v < 0.5f) {
        const float t = (v - 0.25f) * 4.0f;
        return colour(59.0f - 26.0f * t, 82.0f + 63.0f * t, 139.0f + t);
    }
    if (v < 0.75f) {
        const float t = (v - 0.5f) * 4.0f;
        return colour(33.0f + 61.0f * t, 145.0f + 56.0f * t, 140.0f - 42.0f * t);
    }
    const float t = (v - 0.75f) * 4.0f;
    return colour(94.0f + 159.0f * t, 201.0f + 30.0f * t, 98.0f - 61.0f * t);
}

Rgba ice(float v) { return colour(180.0f * (v * v), 240.0f * v, 50.0f + 205.0f * v); }

Rgba magma(float v) {
    if (v < 0.2f) {
        const float t = v * 5.0f;
        return colour(28.0f * t, 16.0f * t, 4.0f + 64.0f * t);
    }
    if (v < 0.4f) {
        const float t = (v - 0.2f) * 5.0f;
        return colour(28.0f + 59.0f * t, 16.0f + 6.0f * t, 68.0f + 48.0f * t);
    }
    if (v < 0.6f) {
        const float t = (v - 0.4f) * 5.0f;
        return colour(87.0f + 61.0f * t, 22.0f + 19.0f * t, 116.0f - 4.0f * t);
    }
    if (v < 0.8f) {
        // Not continuous with its neighbours; these are the palette's values.
        const float t = (v - 0.6f) * 5.0f;
        return colour(148.0f + 73.0f * t, 41.0f + 80.0f * t + 5.0f * (t * t), 75.0f - 5.0f * t);
    }
    const float t = (v - 0.8f) * 5.0f;
    return colour(221.0f + 31.0f * t, 85.0f + 168.0f * t, 70.0f + 121.0f * t);
}

Rgba grey(float v) {
    const float g = 255.0f * v;
    return colour(g, g, g);
}

}  // namespace

// Every index from 4 up names the grey palette, which is the one palette_colour draws for those
// indices.
const char* palette_name(std::uint8_t index) {
    switch (index) {
        case 0: return "Arc-en-ciel (SDR)";
        case 1: return "Viridis (Scientifique)";
        case 2: return "Bleu-Cyan (Glace)";
        case 3: return "Magma (Feu)";
        default: return "Niveaux de Gris";
    }
}

// Sample 100 with offset 20 and gain 1 gives 80 / 160 = 0.5. With a positive gain, samples at or
// below the offset give 0.
float sample_level(std::uint8_t sample, float offset, float gain) {
    return unit((static_cast<float>(sample) - offset) * gain / 160.0f);
}

Rgba palette_colour(std::uint8_t palette, float level) {
    const float v = unit(level);
    switch (palette) {
        case 0: return rainbow(v);
        case 1: return viridis(v);
        case 2: return ice(v);
        case 3: return magma(v);
        default: return grey(v);
    }
}

// At 24 and below the level maps to 0, giving (0, 220, 80). At 104 the level is 0.65 of 160, the
// quotient is exactly 1 because the span is computed the same way, and the colour is (255, 30, 0).
// Higher values are clamped to that same colour.
Rgba trace_colour(unsigned a) {
    // The divisor is the single-precision difference, 0.49999997, not 0.5.
    constexpr float span = 0.65f - 0.15f;
    const float u = unit((static_cast<float>(a) / 160.0f - 0.15f) / span);
    if (u < 0.5f) {
        const float t = 2.0f * u;
        return colour(255.0f * t, 220.0f + 15.0f * t, 80.0f - 80.0f * t);
    }
    const float t = 2.0f * (u - 0.5f);
    return colour(255.0f, 235.0f - 205.0f * t, 0.0f);
}

// Samples of 160 and above fill the full height; a sample of 80 fills half.
float trace_height_fraction(std::uint8_t sample) {
    return std::min(1.0f, static_cast<float>(sample) / 160.0f);
}

}  // namespace veltrana::scope
