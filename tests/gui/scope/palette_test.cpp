/*
 * Tests the scope's colour rules. palette_colour maps a palette index and a level in 0..1 to an
 * opaque colour, and palette_name gives each palette's label. sample_level turns a raw 8-bit
 * sample into a level using an offset and a gain, and the trace helpers give the spectrum line's
 * colour, pair level and height. Expected values are exact, so they pin down single-precision
 * rounding.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "gui/scope/palette.hpp"

namespace veltrana::scope {
namespace {

struct PaletteCase {
    std::uint8_t palette;
    float level;
    Rgba expected;
};

TEST(Palette, ColoursAtKnownLevels) {
    // The largest float below 0.5, used to show the colour step that falls exactly at the half.
    const float below_half = std::nextafter(0.5f, 0.0f);
    const PaletteCase cases[] = {
        // Rainbow: the 3.33 factor stops the middle segments at 199 / 163.
        {0, 0.0f, {0, 0, 0, 255}},
        {0, 0.2f, {0, 0, 64, 255}},
        {0, below_half, {0, 199, 163, 255}},
        {0, 0.5f, {0, 200, 164, 255}},
        {0, 0.8f, {255, 255, 0, 255}},
        {0, 1.0f, {255, 0, 0, 255}},
        {1, 0.0f, {68, 1, 84, 255}},
        {1, 1.0f, {253, 231, 37, 255}},
        {2, 0.0f, {0, 0, 50, 255}},
        {2, 1.0f, {180, 240, 255, 255}},
        // Magma: the fourth segment restarts at (148, 41, 75); at 1, t is just
        // below 1 in single precision.
        {3, 0.0f, {0, 0, 4, 255}},
        {3, 0.6f, {148, 41, 75, 255}},
        {3, 1.0f, {252, 252, 191, 255}},
        {4, 0.5f, {127, 127, 127, 255}},
        // Any index above 4 is grey.
        {7, 0.5f, {127, 127, 127, 255}},
        {255, 1.0f, {255, 255, 255, 255}},
    };
    for (const auto& c : cases) {
        const Rgba got = palette_colour(c.palette, c.level);
        EXPECT_EQ(got, c.expected) << "palette " << int(c.palette) << " level " << c.level << " gave ("
                                   << int(got.r) << ", " << int(got.g) << ", " << int(got.b) << ")";
    }
}

TEST(Palette, LevelsOutsideTheRangeAreLimited) {
    // For each index below palette_count, levels below 0 act as 0, levels above 1 act as 1, and
    // NaN acts as 0.
    for (std::uint8_t p = 0; p < palette_count; ++p) {
        EXPECT_EQ(palette_colour(p, -3.0f), palette_colour(p, 0.0f));
        EXPECT_EQ(palette_colour(p, 7.0f), palette_colour(p, 1.0f));
        EXPECT_EQ(palette_colour(p, std::numeric_limits<float>::quiet_NaN()), palette_colour(p, 0.0f));
    }
}

// Index 4 and every higher index tested share the grey palette's name.
TEST(Palette, NamesWithGreyForHighIndices) {
    EXPECT_STREQ(palette_name(0), "Arc-en-ciel (SDR)");
    EXPECT_STREQ(palette_name(3), "Magma (Feu)");
    EXPECT_STREQ(palette_name(4), "Niveaux de Gris");
    EXPECT_STREQ(palette_name(7), "Niveaux de Gris");
}

// The cases fit level = (sample − offset) × gain / 160, limited to 0..1, with a NaN gain giving 0.
// For example, 160 with offset 25 gives 135 / 160 = 0.84375, and 65 with offset 25 and gain 2
// gives 80 × 2 / 160 = 0.5.
TEST(SampleLevel, ThresholdContrastAndClipping) {
    struct Case {
        std::uint8_t sample;
        float offset, gain, expected;
    };
    const Case cases[] = {
        {160, 0.0f, 1.0f, 1.0f},
        {160, 25.0f, 1.0f, 0.84375f},
        {25, 25.0f, 1.0f, 0.0f},
        {10, 25.0f, 1.0f, 0.0f},   // below the threshold
        {185, 25.0f, 1.0f, 1.0f},
        {255, 0.0f, 1.0f, 1.0f},   // above full scale
        {105, 25.0f, 2.0f, 1.0f},  // (105 - 25) * 2 / 160
        {65, 25.0f, 2.0f, 0.5f},
        {100, 0.0f, std::numeric_limits<float>::quiet_NaN(), 0.0f},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sample_level(c.sample, c.offset, c.gain), c.expected)
            << "sample " << int(c.sample) << " offset " << c.offset << " gain " << c.gain;
    }
}

TEST(Trace, SegmentColoursUseTheSinglePrecisionDivisor) {
    struct Case {
        unsigned a;
        Rgba expected;
    };
    const Case cases[] = {
        {0, {0, 220, 80, 255}},    // below 0.15 of full scale: pure green
        {24, {0, 220, 80, 255}},
        // 64 / 160 = 0.4 sits at u = 0.5 with a divisor of 0.5; 0.49999997 tips
        // it just past, into the yellow-to-red half.
        {64, {255, 234, 0, 255}},
        {160, {255, 30, 0, 255}},
        {255, {255, 30, 0, 255}},
    };
    for (const auto& c : cases) EXPECT_EQ(trace_colour(c.a), c.expected) << "a = " << c.a;
}

TEST(Trace, PairLevelAndHeight) {
    EXPECT_EQ(trace_pair_level(255, 254), 254u);  // no 8-bit overflow, rounded down
    EXPECT_EQ(trace_pair_level(3, 4), 3u);
    // The height is a / 160, limited to 1: 80 gives 0.5, and both 160 and 220 give 1.
    EXPECT_EQ(trace_height_fraction(80), 0.5f);
    EXPECT_EQ(trace_height_fraction(160), 1.0f);
    EXPECT_EQ(trace_height_fraction(220), 1.0f);
}

}  // namespace
}  // namespace veltrana::scope
