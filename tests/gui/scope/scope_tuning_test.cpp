/*
 * Tests how a horizontal position on the scope becomes a frequency. frequency_at centres the span
 * on the operating frequency and rounds to rounding_step of that span. readout_decimals and
 * format_mhz write the result in MHz, and span_label gives the closed-face ± text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "gui/scope/scope_tuning.hpp"

namespace veltrana::scope {
namespace {

// The cases fit f − span/2 + x × span, rounded half away from zero to the step. 0.25 of a 50 kHz
// span around 14 074 000 gives 14 061 500. A 100 kHz span rounds to 1 kHz, so 14 074 560 becomes
// 14 075 000.
TEST(FrequencyAt, CentredOnTheOperatingFrequencyAndRoundedToTheStep) {
    struct Case {
        float x;
        std::uint64_t f;
        std::uint32_t span;
        std::int64_t expected;
    };
    const Case cases[] = {
        {0.25f, 14'074'000, 50'000, 14'061'500},
        {1.0f, 14'074'000, 50'000, 14'099'000},
        {0.0f, 14'074'000, 50'000, 14'049'000},
        {0.5f, 14'074'000, 50'000, 14'074'000},
        {0.5f, 14'074'049, 50'000, 14'074'000},
        {0.5f, 14'074'050, 50'000, 14'074'100},  // half away from zero
        {0.5f, 14'074'560, 100'000, 14'075'000},
        {0.5f, 14'074'499, 100'000, 14'074'000},
        {0.123f, 7'100'000, 100'000, 7'062'000},  // 7 062 300 to the nearest kHz
        {0.0f, 10'000, 1'000'000, -490'000},      // left of zero stays signed
    };
    for (const auto& c : cases) {
        const std::int64_t got = frequency_at(c.x, c.f, c.span);
        EXPECT_EQ(got, c.expected) << "x " << c.x << " f " << c.f << " span " << c.span;
        // Every result is a whole multiple of the span's step.
        EXPECT_EQ(got % rounding_step(c.span), 0);
    }
}

// Results are limited to the int64 range. NaN gives 0, and the two infinities give the two
// extremes.
TEST(FrequencyAt, SaturatesAndMapsNaNToZero) {
    const auto max = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(frequency_at(0.5f, max, 50'000), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(frequency_at(std::numeric_limits<float>::quiet_NaN(), 14'074'000, 50'000), 0);
    EXPECT_EQ(frequency_at(std::numeric_limits<float>::infinity(), 14'074'000, 50'000),
              std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(frequency_at(-std::numeric_limits<float>::infinity(), 14'074'000, 50'000),
              std::numeric_limits<std::int64_t>::min());
}

// Spans up to 50 000 Hz round to 100 Hz and show four decimals in MHz. Wider spans round to 1 kHz
// and show three.
TEST(SpanTable, StepDecimalsAndReadout) {
    struct Case {
        std::uint32_t span, step;
        int decimals;
    };
    const Case cases[] = {{5'000, 100, 4}, {50'000, 100, 4}, {50'001, 1000, 3}, {100'000, 1000, 3},
                          {1'000'000, 1000, 3}};
    for (const auto& c : cases) {
        EXPECT_EQ(rounding_step(c.span), c.step) << c.span;
        EXPECT_EQ(readout_decimals(c.span), c.decimals) << c.span;
    }
    EXPECT_EQ(format_mhz(14'061'500, 4), "14.0615");
    EXPECT_EQ(format_mhz(14'075'000, 3), "14.075");
    EXPECT_EQ(format_mhz(-490'000, 3), "-0.490");
}

// The label gives half the span in kHz and drops ".0" from whole values, so it can differ from the
// list's own texts.
TEST(SpanTable, ClosedFaceLabelDropsDecimalsOfWholeValues) {
    struct Case {
        std::uint32_t span;
        const char* label;
    };
    const Case cases[] = {
        {5'000, "±2.5 kHz"}, {10'000, "±5 kHz"},   {20'000, "±10 kHz"}, {1'000'000, "±500 kHz"},
        {3'000, "±1.5 kHz"}, {1, "±0.0005 kHz"}, {0, "±0 kHz"},
    };
    for (const auto& c : cases) EXPECT_EQ(span_label(c.span), c.label) << c.span;
    // The list itself keeps its own texts, "±5.0 kHz" included.
    EXPECT_STREQ(span_choices[1].label, "±5.0 kHz");
    EXPECT_EQ(span_choices[3].span_hz, 50'000u);
}

}  // namespace
}  // namespace veltrana::scope
