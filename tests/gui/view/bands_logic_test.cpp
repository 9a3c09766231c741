/*
 * Tests the band helpers directly, with no App or window: band membership and the tab label per
 * radio model, the band table's tune points, MHz text padding, the memory settings text, the UTC
 * heading, the two proximity rules, and the web search query and URL. Each test feeds hand-picked
 * values that sit on or just past an edge, so a change to any bound or format shows up here first.
 */
#include <gtest/gtest.h>

#include <string>

#include "gui/view/bands_logic.hpp"

namespace veltrana::view {
namespace {

using comm::RadioModel;

// Each bound is tried on both sides. 1 799 999 and 14 350 001 fall just outside. 145.5 MHz counts
// on the Ic705 but not on the Ic7300 or Ic7610. 1 300 000 000 counts on the Ic9700 and one hertz
// more does not.
TEST(BandPlan, BoundsAreInclusiveAndTheVhfRowCountsOnlyForItsModels) {
    const struct {
        std::uint64_t hz;
        RadioModel model;
        bool in_band;
    } cases[] = {
        {1'800'000, RadioModel::Ic7300, true},       {1'799'999, RadioModel::Ic7300, false},
        {14'350'000, RadioModel::Ic7300, true},      {14'350'001, RadioModel::Ic7300, false},
        {27'555'000, RadioModel::Ic7300, true},      {3'500'000, RadioModel::Ic7300, true},  // 80m and 88m meet
        {145'500'000, RadioModel::Ic7300, false},    {145'500'000, RadioModel::Ic7610, false},
        {145'500'000, RadioModel::Ic705, true},      {433'500'000, RadioModel::Ic9700, true},
        {1'300'000'000, RadioModel::Ic9700, true},   {1'300'000'001, RadioModel::Ic9700, false},
        {1'296'000'000, RadioModel::Ic7100, false},  {14'200'000, RadioModel::Ic9700, false},  // 23 cm, HF
    };
    for (const auto& c : cases) {
        EXPECT_EQ(in_shown_band(c.hz, c.model), c.in_band) << c.hz << " model " << int(c.model);
        // Out of band, the label keeps its trailing space and drops only the star.
        EXPECT_EQ(bands_tab_label(c.hz, c.model), c.in_band ? "BANDES ★" : "BANDES ") << c.hz;
    }
}

TEST(BandPlan, EveryButtonTunesInsideItsOwnRange) {
    // The table holds exactly 18 bands, and each band's own tune frequency must pass its
    // contains().
    ASSERT_EQ(band_table().size(), 18u);
    for (const Band& b : band_table()) EXPECT_TRUE(b.contains(b.tune)) << b.label;
}

// mhz_short pads the whole MHz to two digits (7 gives "07") and lets 145 keep three. mhz_long pads
// to three digits, so 1296 stays four, and appends " MHz".
TEST(MhzText, PadsToSixOrSevenCharacters) {
    EXPECT_EQ(mhz_short(7'100'000), "07.100");
    EXPECT_EQ(mhz_short(14'074'000), "14.074");
    EXPECT_EQ(mhz_short(145'500'000), "145.500");
    EXPECT_EQ(mhz_long(7'100'000), "007.100 MHz");
    EXPECT_EQ(mhz_long(1'296'000'000), "1296.000 MHz");
}

// The "-D" suffix follows is_data alone; the filter and preamp numbers print as FIL and AMP.
TEST(MemoryRows, SettingsTextMarksData) {
    database::Memory m;
    m.mode = comm::OperatingMode::Usb;
    m.filter = 2;
    m.preamp = 1;
    EXPECT_EQ(memory_settings_text(m), "[USB / FIL2 / AMP1]");
    m.is_data = true;
    EXPECT_EQ(memory_settings_text(m), "[USB-D / FIL2 / AMP1]");
}

// Seconds wrap at a day and are shown as HH:MM with the seconds dropped, so 86 400 + 23:59:59
// reads 23:59. A negative time reads 00:00.
TEST(StationsHeading, KeepsLeadingZeros) {
    EXPECT_EQ(stations_heading(7 * 60), "STATIONS PROBABLES (UTC 00:07)");
    EXPECT_EQ(stations_heading(86'400 + 23 * 3600 + 59 * 60 + 59), "STATIONS PROBABLES (UTC 23:59)");
    EXPECT_EQ(stations_heading(-5), "STATIONS PROBABLES (UTC 00:00)");
}

// The highlight bound is inclusive at 1 000 Hz in either direction: 7 101 500 − 7 100 500 = 1 000
// lights, while 1 001 apart does not.
TEST(Proximity, HighlightWithin1000AndNearbyWithin2000BothSides) {
    EXPECT_TRUE(highlights(7'100'500, 7'101'400));
    EXPECT_TRUE(highlights(7'100'500, 7'101'500));
    EXPECT_FALSE(highlights(7'100'500, 7'101'501));
    EXPECT_TRUE(highlights(7'101'500, 7'100'500));
    EXPECT_FALSE(highlights(0, 1'001));

    // The result keeps the list's order and includes memories exactly 2 000 Hz away. At 10 001 000
    // both 9 999 000 and 10 003 000 are 2 000 away. One hertz higher, the lower memory is 2 001
    // away and drops out.
    std::vector<database::Memory> list(3);
    list[0].frequency = 9'999'000;
    list[1].frequency = 10'003'000;
    list[2].frequency = 10'001'000;
    const auto at = [&](std::uint64_t hz) {
        std::vector<std::uint64_t> out;
        for (const auto* m : nearby_memories(list, hz)) out.push_back(m->frequency);
        return out;
    };
    EXPECT_EQ(at(10'001'000), (std::vector<std::uint64_t>{9'999'000, 10'003'000, 10'001'000}));
    EXPECT_EQ(at(10'001'001), (std::vector<std::uint64_t>{10'003'000, 10'001'000}));
}

// The query truncates to whole kHz (1 566 999 Hz gives 1566). The URL turns spaces into '+',
// leaves the unreserved characters as they are, and percent-encodes every other byte of the UTF-8
// text, '+' itself included.
TEST(WebSearch, QueryInWholeKilohertzEncodedForTheAddress) {
    EXPECT_EQ(web_search_query("Radio Caroline", 1'566'999), "Radio Caroline 1566 kHz");
    EXPECT_EQ(web_search_url("Radio Caroline", 1'566'000), "https://www.google.com/search?q=Radio+Caroline+1566+kHz");
    EXPECT_EQ(url_query_encode("AZaz09-._~"), "AZaz09-._~");
    EXPECT_EQ(url_query_encode("R&B+Öl/é?"), "R%26B%2B%C3%96l%2F%C3%A9%3F");
}

}  // namespace
}  // namespace veltrana::view
