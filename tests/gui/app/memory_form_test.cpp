/*
 * Tests the memory form's helpers. They turn the MHz text, with a comma or dot, into hertz and
 * check that a form is complete with Unicode-aware blanks. They format six decimals and run the
 * edit, cancel and capture flow from a stored Memory and back. They also list the categories.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "database/value_text.hpp"
#include "gui/app/memory_form.hpp"

namespace veltrana::app {
namespace {

using database::Memory;
using database::trim_white_space;

using comm::OperatingMode;

// Parsing is strict: no surrounding spaces, units, hex, second separator, bare exponent or NaN
// payload. mhz_to_hz truncates, so 1.014260 times a million falls just under 1014260 and gives
// 1014259. Negatives and NaN become 0, and infinity and anything past the uint64 range give its
// maximum. 1e13 MHz is 1e19 Hz, which still fits under the maximum of about 1.8e19; 1e14 does not.
TEST(MemoryForm, FrequencyTextToHz) {
    struct Case {
        const char* text;
        std::optional<std::uint64_t> hz;  // nullopt: not accepted
    };
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    const Case cases[] = {
        {"14,074", 14074000},  {"7.1", 7100000},    {"1.014260", 1014259},  // truncation loses a hertz
        {"+3.5", 3500000},     {".5", 500000},      {"5.", 5000000},       {"1e1", 10000000},
        {"-1", 0},             {"NaN", 0},          {"inf", kMax},         {"1e400", kMax},
        {"1e13", 10000000000000000000u},            {"1e14", kMax},        {"0", 0},
        {"", std::nullopt},    {" 7.1", std::nullopt}, {"7.1 ", std::nullopt}, {"7,1,0", std::nullopt},
        {"7.1MHz", std::nullopt}, {"0x10", std::nullopt}, {"e5", std::nullopt}, {"1e", std::nullopt},
        {"+", std::nullopt},   {"nan(1)", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto parsed = parse_form_frequency(c.text);
        ASSERT_EQ(parsed.has_value(), c.hz.has_value()) << '"' << c.text << '"';
        if (parsed) {
            EXPECT_EQ(mhz_to_hz(*parsed), *c.hz) << '"' << c.text << '"';
        }
    }
}

// The first two texts must not be blank after trimming white space, Unicode spaces included, and
// the frequency text must parse. "NaN" parses, so no range is checked here.
TEST(MemoryForm, Validity) {
    EXPECT_TRUE(form_is_valid("SWL", "RFI", "15,3"));
    EXPECT_TRUE(form_is_valid("SWL", " RFI", "NaN"));  // no range check
    EXPECT_FALSE(form_is_valid("SWL", "   ", "15.3"));
    EXPECT_FALSE(form_is_valid("SWL", "\t\u00A0\u3000", "15.3"));  // Unicode spaces are blank too
    EXPECT_FALSE(form_is_valid(" ", "RFI", "15.3"));
    EXPECT_FALSE(form_is_valid("SWL", "RFI", ""));
    EXPECT_FALSE(form_is_valid("SWL", "RFI", "quinze"));
    EXPECT_EQ(trim_white_space(" \u2003 ✈️ AVIATION\u00A0"), "✈️ AVIATION");
}

// Six decimals are the form's own frequency text, so start_editing and capture_into_form produce,
// for example, "10.000000".
TEST(MemoryForm, FormatsMhzWithSixDecimals) {
    EXPECT_EQ(format_mhz6(14074000), "14.074000");
    EXPECT_EQ(format_mhz6(1014259), "1.014259");
    EXPECT_EQ(format_mhz6(0), "0.000000");
    EXPECT_EQ(format_mhz6(470000000), "470.000000");
}

// start_editing copies the row and its id, and memory_from_form gives back the same row.
// clear_entry ends editing and empties the name and frequency but keeps the category and mode.
// capture_into_form sets the frequency and radio settings and keeps the typed name; a form not
// editing yields id 0.
TEST(MemoryForm, EditCancelAndConfirmFlow) {
    MemoryForm form;
    EXPECT_EQ(form.category, "📻 RADIODIFFUSION (SWL)");
    EXPECT_EQ(form.mode, OperatingMode::Am);
    EXPECT_EQ(form.filter, 1);
    EXPECT_FALSE(form.editing_id);

    const Memory row{7, "⏰ SIGNAUX HORAIRES", "WWV", 10000000, OperatingMode::Usb, true, 2, 1};
    start_editing(form, row);
    EXPECT_EQ(form.editing_id, 7);
    EXPECT_EQ(form.frequency_text, "10.000000");
    EXPECT_EQ(memory_from_form(form), row);

    clear_entry(form);  // "Annuler"
    EXPECT_FALSE(form.editing_id);
    EXPECT_EQ(form.category, "⏰ SIGNAUX HORAIRES");
    EXPECT_EQ(form.name, "");
    EXPECT_EQ(form.frequency_text, "");
    EXPECT_EQ(form.mode, OperatingMode::Usb);

    form.name = "Nouvelle";
    capture_into_form(form, 7074000, OperatingMode::Lsb, false, 3, 2);
    EXPECT_EQ(form.name, "Nouvelle");
    EXPECT_EQ(form.frequency_text, "7.074000");
    EXPECT_EQ(memory_from_form(form),
              (Memory{0, "⏰ SIGNAUX HORAIRES", "Nouvelle", 7074000, OperatingMode::Lsb, false, 3, 2}));
}

// Duplicates go, and the order is plain byte order: ASCII capitals, then lower case, then
// multi-byte UTF-8 characters such as the emoji.
TEST(MemoryForm, DistinctCategoriesInByteOrder) {
    std::vector<Memory> list;
    for (const char* category : {"📻 B", "⏰ A", "📻 B", "Z", "a"}) {
        Memory m;
        m.category = category;
        list.push_back(m);
    }
    EXPECT_EQ(distinct_categories(list), (std::vector<std::string>{"Z", "a", "⏰ A", "📻 B"}));
}

}  // namespace
}  // namespace veltrana::app
