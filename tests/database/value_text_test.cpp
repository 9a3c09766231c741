/*
 * Tests the text conversions for stored values: unsigned integers of 8, 32 and 64 bits, booleans,
 * floats in both directions, and the names of radio models, operating modes and themes. Parsing is
 * strict, with no surrounding spaces or trailing characters. Every formatted float must parse back
 * to the same value.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "database/value_text.hpp"

namespace veltrana::database {
namespace {

TEST(ValueText, UnsignedIntegers) {
    struct Case {
        const char* text;
        std::optional<std::uint8_t> value;
    };
    // A leading plus and leading zeros are accepted. Any minus sign is refused, even on zero, and
    // so are exponents and digit separators.
    const Case cases[] = {
        {"0", 0},           {"255", 255},          {"+7", 7},            {"007", 7},
        {"256", std::nullopt}, {"-1", std::nullopt}, {"-0", std::nullopt}, {"", std::nullopt},
        {"+", std::nullopt},   {"-", std::nullopt},  {"++7", std::nullopt}, {"+-7", std::nullopt},
        {" 7", std::nullopt},  {"7 ", std::nullopt}, {"7a", std::nullopt},  {"1e2", std::nullopt},
        {"1_0", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_u8(c.text), c.value) << '"' << c.text << '"';

    // Each width accepts exactly its maximum and refuses one more.
    EXPECT_EQ(parse_u32("4294967295"), 4294967295u);
    EXPECT_EQ(parse_u32("4294967296"), std::nullopt);
    EXPECT_EQ(parse_u64("18446744073709551615"), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(parse_u64("18446744073709551616"), std::nullopt);
}

TEST(ValueText, BooleanIsTrueOnlyForExactlyOne) {
    EXPECT_TRUE(parse_bool("1"));
    // Anything but the single character 1 is false, including true and 01.
    for (const char* t : {"0", "true", "11", " 1", "1 ", "", "+1", "01"}) EXPECT_FALSE(parse_bool(t)) << t;
}

TEST(ValueText, Floats) {
    struct Case {
        const char* text;
        std::optional<float> value;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // Values too large for a float become infinity and values too small become zero, rather than
    // failing. The long mantissa with e-5 still exceeds the float range. Decimal commas and
    // hexadecimal floats are refused.
    const Case cases[] = {
        {"280", 280.f},  {"280.0", 280.f},  {"2.8e2", 280.f}, {"2.8E+2", 280.f}, {"+1.5", 1.5f},
        {"-0.25", -0.25f}, {".5", 0.5f},    {"5.", 5.f},      {"inf", inf},      {"-Infinity", -inf},
        {"1e39", inf},   {"-1e39", -inf},   {"1e-50", 0.f},   {"1000000000000000000000000000000000000000000000000e-5", inf},  // large despite the minus
        {"0.0000001e-40", 0.f},
        {"", std::nullopt}, {"abc", std::nullopt}, {"1,5", std::nullopt}, {" 1", std::nullopt},
        {"1.5f", std::nullopt}, {"0x1p3", std::nullopt}, {"--1", std::nullopt}, {".", std::nullopt},
        {"1e+", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_f32(c.text), c.value) << '"' << c.text << '"';
    // NaN is accepted in any letter case and with a sign.
    for (const char* t : {"NaN", "nan", "-NAN"}) {
        auto v = parse_f32(t);
        ASSERT_TRUE(v) << t;
        EXPECT_TRUE(std::isnan(*v));
    }
}

TEST(ValueText, FloatFormatIsShortestWithoutExponent) {
    struct Case {
        float value;
        const char* text;
    };
    // 1/3 needs eight digits to read back as the same float, so its shortest text is 0.33333334.
    // 1e10 is written out in full.
    const Case cases[] = {
        {280.f, "280"}, {312.5f, "312.5"}, {0.1f, "0.1"},   {-25.f, "-25"},         {1e10f, "10000000000"},
        {1e-7f, "0.0000001"}, {0.f, "0"}, {1.f / 3.f, "0.33333334"},
        {std::numeric_limits<float>::infinity(), "inf"}, {std::numeric_limits<float>::quiet_NaN(), "NaN"},
    };
    for (const Case& c : cases) EXPECT_EQ(format_f32(c.value), c.text);

    // Every finite value reads back exactly, however extreme.
    for (float v : {std::numeric_limits<float>::max(), std::numeric_limits<float>::denorm_min(),
                    std::numeric_limits<float>::min(), 123456.79f, -3.4e-20f}) {
        const std::string text = format_f32(v);
        EXPECT_EQ(text.find_first_of("eE"), std::string::npos) << text;
        EXPECT_EQ(parse_f32(text), v) << text;
    }
}

TEST(ValueText, EnumerationTexts) {
    // Model names must match exactly, since the lowercase name gives Ic7300. parse_mode yields Usb
    // both for usb and for the unlisted RTTY.
    EXPECT_EQ(parse_radio_model("IC-7100"), comm::RadioModel::Ic7100);
    EXPECT_EQ(parse_radio_model("ic-7100"), comm::RadioModel::Ic7300);
    EXPECT_EQ(parse_mode("CW"), comm::OperatingMode::Cw);
    EXPECT_EQ(parse_mode("usb"), comm::OperatingMode::Usb);
    EXPECT_EQ(parse_mode("RTTY"), comm::OperatingMode::Usb);
    // Theme names are case-sensitive too: Light gives 3 and light gives 0. An index of 9 is
    // written as Dark.
    EXPECT_EQ(parse_theme("Light"), 3);
    EXPECT_EQ(parse_theme("light"), 0);
    EXPECT_EQ(theme_text(1), "MediumDark");
    EXPECT_EQ(theme_text(2), "Colorful");
    EXPECT_EQ(theme_text(9), "Dark");
}

}  // namespace
}  // namespace veltrana::database
