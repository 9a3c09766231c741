// The panels' arithmetic and texts, as tables.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "gui/view/panel_logic.hpp"

namespace veltrana::view {
namespace {

// Frequencies below 100 MHz are padded to 8 digits, so 30 kHz shows as "00.030.000". From 100 MHz
// there are 9 digits and from 1 GHz there are 10, with a dot before each group of three.
TEST(DottedDigits, CountAndDotsFollowTheFrequencyRange) {
    struct Case {
        std::uint64_t hz;
        int count;
        const char* dotted;
    };
    const Case cases[] = {
        {30'000, 8, "00.030.000"},
        {14'074'000, 8, "14.074.000"},
        {99'999'999, 8, "99.999.999"},
        {100'000'000, 9, "100.000.000"},
        {144'300'000, 9, "144.300.000"},
        {999'999'999, 9, "999.999.999"},
        {1'000'000'000, 10, "1.000.000.000"},
        {1'296'000'000, 10, "1.296.000.000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(digit_count(c.hz), c.count) << c.hz;
        EXPECT_EQ(dotted_frequency(c.hz), c.dotted) << c.hz;
        EXPECT_EQ(frequency_digits(c.hz).size(), static_cast<std::size_t>(c.count)) << c.hz;
    }
}

TEST(DottedDigits, PlaceValuesAndTheHighlightedDigit) {
    // 14.074.000: the third digit is the 100 kHz digit.
    EXPECT_EQ(place_value(2, 8), 100'000u);
    EXPECT_EQ(place_value(7, 8), 1u);
    EXPECT_EQ(place_value(0, 10), 1'000'000'000u);

    struct Case {
        std::uint64_t step;
        int count;
        std::optional<int> digit;
    };
    // The highlighted digit is the one whose place value matches the step: 1 kHz in 8 digits is
    // index 4, since 10^(7 − 4) = 1,000. Other steps round their log10, so 2,500 (3.40) goes to
    // 10^3, giving index 4. A step of 0, or one larger than the display, has no digit.
    const Case cases[] = {
        {1, 8, 7},          {10, 8, 6},         {1'000, 8, 4},      {100'000, 8, 2},
        {1'000'000, 8, 1},  {1'000'000, 10, 3}, {2'500, 8, 4},      {4'000, 8, 3},  // 10^3.60 rounds to 10^4
        {40'000, 8, 2},     {0, 8, std::nullopt}, {1'000'000'000, 8, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(highlighted_digit(c.step, c.count), c.digit) << c.step;
}

// The highlight shows for 0.25 s and then hides for 0.25 s, repeating every half second.
TEST(DottedDigits, BlinkPhaseChangesEveryQuarterSecond) {
    EXPECT_TRUE(blink_shows_highlight(0.0));
    EXPECT_TRUE(blink_shows_highlight(0.24));
    EXPECT_FALSE(blink_shows_highlight(0.25));
    EXPECT_FALSE(blink_shows_highlight(0.49));
    EXPECT_TRUE(blink_shows_highlight(0.5));
}

TEST(Steps, NamesAndArrowKeyLists) {
    struct Case {
        std::uint64_t step;
        const char* name;
        std::uint64_t left, right;
    };
    // The left arrow multiplies a step by 10 and the right arrow divides it by 10, within 1 Hz to
    // 1 MHz, and each end keeps its own value. Any other step is named "Custom" and both arrows
    // leave it as it is.
    const Case cases[] = {
        {1, "1 Hz", 10, 1},
        {10, "10 Hz", 100, 1},
        {1'000, "1 kHz", 10'000, 100},
        {100'000, "100 kHz", 1'000'000, 10'000},
        {1'000'000, "1 MHz", 1'000'000, 100'000},
        {2'500, "Custom", 2'500, 2'500},
        {0, "Custom", 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(step_name(c.step), c.name) << c.step;
        EXPECT_EQ(larger_step(c.step), c.left) << c.step;
        EXPECT_EQ(smaller_step(c.step), c.right) << c.step;
    }
}

// The result is held between 0 and the largest uint64 instead of wrapping. This holds even when
// count × step would go beyond the signed range, as with the int64 minimum.
TEST(Steps, OffsetNeverWrapsAroundTheUnsignedRange) {
    constexpr auto top = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(offset_frequency(7'100'000, 1, 1'000), 7'101'000u);
    EXPECT_EQ(offset_frequency(7'100'000, -3, 1'000), 7'097'000u);
    EXPECT_EQ(offset_frequency(30'000, -1, 1'000'000), 0u);  // clamped to 30 kHz by set_frequency
    EXPECT_EQ(offset_frequency(top - 5, 1, 10), top);
    EXPECT_EQ(offset_frequency(5, std::numeric_limits<std::int64_t>::min(), 10), 0u);
}

// Text with one point or comma is read as MHz, with up to six decimals. A bare whole number up to
// 1000 is also MHz, and a larger one is kHz, so "1001" gives 1,001,000 Hz. Surrounding spaces are
// ignored; two separators, letters, a sign or empty input give nullopt.
TEST(TypedFrequency, MhzWithPointOrCommaAndKhzAboveAThousand) {
    const struct {
        const char* text;
        std::optional<std::uint64_t> hz;
    } cases[] = {
        {"7.074", 7'074'000},    {"7,074", 7'074'000},        {" 14.0745 ", 14'074'500},
        {"7074", 7'074'000},     {"14", 14'000'000},          {"1000", 1'000'000'000},
        {"1001", 1'001'000},     {"145.5", 145'500'000},      {"0.4725", 472'500},
        {"7.", 7'000'000},       {"7.1234567", std::nullopt}, {"7.0.1", std::nullopt},
        {"7,0.1", std::nullopt}, {"", std::nullopt},          {".", std::nullopt},
        {"7a", std::nullopt},    {"-7", std::nullopt},        {"9999999999", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_typed_frequency(c.text), c.hz) << "'" << c.text << "'";
}

TEST(Knob, FivePointsOfDragAreOneStep) {
    // 12 points in frames of 3: two steps, 2 points left over.
    KnobTurn t{};
    std::int64_t steps = 0;
    for (int i = 0; i < 4; ++i) {
        // The returned angle and accumulator are fed back each time, as a caller does frame after
        // frame. The accumulator keeps the drag left over below a whole step.
        t = turn_knob(t.angle, t.accumulator, 3.0f);
        steps += t.steps;
    }
    EXPECT_EQ(steps, 2);
    EXPECT_FLOAT_EQ(t.accumulator, 2.0f);
    EXPECT_FLOAT_EQ(t.angle, 0.6f);

    // Truncation towards zero on the way down as well.
    t = turn_knob(0, 0, -12.0f);
    EXPECT_EQ(t.steps, -2);
    EXPECT_FLOAT_EQ(t.accumulator, -2.0f);

    t = turn_knob(1.0f, 4.0f, 0.0f);  // no movement: nothing changes
    EXPECT_EQ(t.steps, 0);
    EXPECT_FLOAT_EQ(t.angle, 1.0f);
    EXPECT_FLOAT_EQ(t.accumulator, 4.0f);
}

TEST(VfoRow, DetailText) {
    // The first argument is the mode code and the second the filter number shown after "FIL".
    EXPECT_EQ(vfo_detail_text(0x01, 2), "[USB / FIL2]");
    EXPECT_EQ(vfo_detail_text(0x03, 1), "[CW / FIL1]");
}

TEST(Meters, ValueTexts) {
    struct Case {
        MeterId id;
        std::uint8_t v;
        const char* text;
    };
    // SWR text is 1 + v/60, so 30 gives 1.5, and anything above 120 reads ">3.0". On the S meter,
    // 120 is S9, and each 2 units above that add 1 dB: (160 − 120) / 2 = 20.
    const Case cases[] = {
        {MeterId::S, 120, "S9 +0dB"},   {MeterId::S, 160, "S9 +20dB"}, {MeterId::S, 121, "S9 +0dB"},
        {MeterId::S, 255, "S9 +67dB"},  {MeterId::S, 60, "S4"},        {MeterId::S, 13, "S1"},
        {MeterId::S, 12, "S0"},         {MeterId::S, 0, "S0"},         {MeterId::Swr, 0, "1.0"},
        {MeterId::Swr, 60, "2.0"},      {MeterId::Swr, 120, "3.0"},    {MeterId::Swr, 121, ">3.0"},
        {MeterId::Swr, 200, ">3.0"},    {MeterId::Swr, 30, "1.5"},     {MeterId::Po, 213, "100W"},
        {MeterId::Po, 0, "0W"},         {MeterId::Po, 255, "120W"},    {MeterId::Alc, 120, "100%"},
        {MeterId::Alc, 60, "50%"},      {MeterId::Comp, 210, "26dB"},  {MeterId::Comp, 0, "0dB"},
    };
    for (const auto& c : cases) EXPECT_EQ(meter_value_text(c.id, c.v), c.text) << static_cast<int>(c.v);
}

TEST(Meters, LitSegmentsAndTheirColours) {
    struct Case {
        MeterId id;
        std::uint8_t v;
        int lit;
    };
    // Lit segments are the value's share of the meter's full scale out of 24, capped at 24. That
    // is why Po 255 lights 24, the same as 213.
    const Case cases[] = {
        {MeterId::Po, 213, 24}, {MeterId::Po, 0, 0},   {MeterId::Po, 255, 24},  // limited to full scale
        {MeterId::S, 120, 12},  {MeterId::Swr, 5, 1},  {MeterId::Swr, 2, 0},  {MeterId::Comp, 105, 12},
    };
    for (const auto& c : cases) EXPECT_EQ(lit_segments(c.v, meter_spec(c.id).full_scale), c.lit) << int(c.v);

    // Segments 0–13 are green, 14–19 yellow and 20–23 red. Each unlit segment uses a dim shade of
    // its band's colour.
    EXPECT_EQ(segment_colour(0, true), (Rgb{0, 230, 118}));
    EXPECT_EQ(segment_colour(13, false), (Rgb{10, 45, 25}));
    EXPECT_EQ(segment_colour(14, true), (Rgb{255, 215, 0}));
    EXPECT_EQ(segment_colour(19, false), (Rgb{55, 45, 10}));
    EXPECT_EQ(segment_colour(20, true), (Rgb{255, 40, 40}));
    EXPECT_EQ(segment_colour(23, false), (Rgb{55, 15, 15}));
}

TEST(Meters, TextColours) {
    // The S meter's text colour moves from green at 0 towards red, and is already full red at 241.
    // The four transmit meters each use a colour that the checked values show does not depend on
    // the value.
    EXPECT_EQ(s_meter_colour(0), (Rgb{0, 230, 118}));
    EXPECT_EQ(s_meter_colour(241), (Rgb{255, 0, 40}));
    EXPECT_EQ(s_meter_colour(255), (Rgb{255, 0, 40}));  // f is limited to 1
    const Rgb gold = s_meter_colour(121);                 // just past half scale
    EXPECT_EQ(gold.r, 255);
    EXPECT_NEAR(gold.g, 214, 1);
    EXPECT_LE(gold.b, 1);
    EXPECT_EQ(meter_text_colour(MeterId::Po, 10), (Rgb{255, 110, 64}));
    EXPECT_EQ(meter_text_colour(MeterId::Swr, 10), (Rgb{245, 0, 87}));
    EXPECT_EQ(meter_text_colour(MeterId::Alc, 10), (Rgb{41, 182, 246}));
    EXPECT_EQ(meter_text_colour(MeterId::Comp, 10), (Rgb{255, 235, 59}));
    EXPECT_EQ(meter_text_colour(MeterId::S, 241), (Rgb{255, 0, 40}));
}

TEST(Levels, PercentAndPointerFraction) {
    EXPECT_EQ(level_percent(0), 0);
    EXPECT_EQ(level_percent(128), 50);
    EXPECT_EQ(level_percent(255), 100);
    // The fraction is multiplied by 255, rounded, and held within 0–255. For example, 1.7 gives
    // 255 and −0.2 gives 0.
    EXPECT_EQ(level_from_fraction(0.5f), 128);  // 127.5 rounds up
    EXPECT_EQ(level_from_fraction(1.0f), 255);
    EXPECT_EQ(level_from_fraction(1.7f), 255);
    EXPECT_EQ(level_from_fraction(-0.2f), 0);
}

}  // namespace
}  // namespace veltrana::view
