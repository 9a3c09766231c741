/*
 * Tests the EiBi lookups against a real memories database in a temporary folder. Each fixture test
 * gets fresh tables and a fixed set of rows. Those rows are used to test three things: how
 * eibi_search treats its text, as a kHz window, as a name pattern, or as blank with a window
 * around the tuning; its result cap; and eibi_near's ±2 kHz span. The free tests cover a database
 * path whose folder is absent, and is_on_air's parsing of time windows.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "database/database.hpp"
#include "database/eibi.hpp"
#include "database/memories.hpp"
#include "database/temp_folder.hpp"

namespace veltrana::database {
namespace {

// Keeps only the frequencies, in the order returned, so the expectations also check the lookup's
// ordering.
std::vector<std::uint64_t> frequencies(const std::vector<EibiEntry>& entries) {
    std::vector<std::uint64_t> out;
    for (const auto& e : entries) out.push_back(e.frequency);
    return out;
}

class EibiLookupTest : public ::testing::Test {
protected:
    // The rows are one hertz either side of the ±10 kHz edges around 6070 kHz. Two names also
    // contain "6070", so a test can tell a numeric search from a name search. The 0 Hz row lets
    // tests check that lower bounds clamp at zero.
    void SetUp() override {
        (void)load_memories(folder.db());
        // Inserted out of order, so that the ordering is the lookup's.
        add({{6080001, "Just above"},
             {6060000, "Low edge"},
             {6070000, "Channel 292"},
             {6059999, "Just below"},
             {6080000, "High edge"},
             {9420000, "Radio 6070 Club"},
             {9421000, "R 6070%"},
             {0, "Zero"}});
    }
    // Each call opens its own connection and inserts all rows in one transaction. An ASSERT here
    // only leaves add, not the calling test.
    void add(const std::vector<std::pair<std::int64_t, std::string>>& rows) {
        auto c = open_database(folder.db());
        ASSERT_TRUE(c.ok());
        auto tx = Transaction::begin(c.value());
        auto st = c.value().prepare(
            "INSERT INTO eibi (frequency, station, time, language, target) VALUES (?1, ?2, '0000-2400', 'E', 'Eu')");
        for (const auto& [hz, station] : rows) ASSERT_TRUE(st.value().execute({hz, station}).ok());
        ASSERT_TRUE(tx.value().commit().ok());
    }
    test::TempFolder folder;
};

// "6070" spans 6 060 000 to 6 080 000 inclusive, so the rows one hertz outside are dropped. A
// blank text spans 6 000 000 to 6 200 000 around 6 100 000.
TEST_F(EibiLookupTest, SearchTextChoosesTheWindowOrTheName) {
    const struct {
        std::string text;
        std::uint64_t frequency;
        std::vector<std::uint64_t> expected;
    } cases[] = {
        {"6070", 14'074'000, {6060000, 6070000, 6080000}},  // kHz, whatever the tuning
        {"6070.0005", 0, {6060000, 6070000, 6080000}},      // 6 070 000.5 Hz truncated
        {" 6070", 6'070'000, {9420000, 9421000}},           // not a number as typed: a name
        {"CHANNEL", 0, {6070000}},                          // LIKE ignores ASCII case
        {"Radio_6070", 0, {9420000}},                       // typed _ stays a wildcard
        {"  ", 6'100'000, {6059999, 6060000, 6070000, 6080000, 6080001}},  // blank: ±100 kHz
        {"", 50'000, {0}},                                  // lower bound stops at 0
        {"-1", 0, {0}},                                     // negative kHz is 0 Hz
        {"nowhere", 0, {}},
    };
    // The text is quoted in the message so blank and leading-space cases stay visible.
    for (const auto& c : cases) {
        EXPECT_EQ(frequencies(eibi_search(folder.db(), c.text, c.frequency)), c.expected) << '"' << c.text << '"';
    }
}

// Sixty rows 10 Hz apart; the last kept is 7 100 490, the fiftieth from the lowest. Near 7 100 300
// spans 7 098 300 to 7 102 300, which reaches all sixty.
TEST_F(EibiLookupTest, SearchIsCappedAtFiftyAndNearIsNot) {
    std::vector<std::pair<std::int64_t, std::string>> crowd;
    for (int i = 0; i < 60; ++i) crowd.emplace_back(7'100'000 + i * 10, "Crowd");
    add(crowd);
    const auto found = eibi_search(folder.db(), "", 7'100'000);
    ASSERT_EQ(found.size(), kEibiSearchLimit);
    EXPECT_EQ(found.front().frequency, 7'100'000u);
    EXPECT_EQ(found.back().frequency, 7'100'490u);
    EXPECT_EQ(eibi_near(folder.db(), 7'100'300).size(), 60u);
}

// 6 062 000 reaches 6 060 000 but not 6 059 999, which is 2001 Hz away.
TEST_F(EibiLookupTest, NearIsTwoKilohertzEitherSideInclusive) {
    const struct {
        std::uint64_t frequency;
        std::vector<std::uint64_t> expected;
    } cases[] = {
        {6'062'000, {6060000}},
        {6'061'999, {6059999, 6060000}},
        {6'078'000, {6080000}},
        {1'000, {0}},                                    // lower bound stops at 0
        {std::numeric_limits<std::uint64_t>::max(), {}},  // upper bound saturates
    };
    for (const auto& c : cases) {
        EXPECT_EQ(frequencies(eibi_near(folder.db(), c.frequency)), c.expected) << c.frequency;
    }
}

// A path whose folder does not exist yields empty lists rather than a failure.
TEST(EibiLookup, MissingDatabaseFolderGivesEmptyLists) {
    test::TempFolder folder;
    const auto db = folder.path() / "absent" / "memories.db";
    EXPECT_TRUE(eibi_search(db, "", 6'070'000).empty());
    EXPECT_TRUE(eibi_near(db, 6'070'000).empty());
}

// The end minute is on air (08:00 yes, 08:01 no). A start after the end wraps past midnight.
// "xx-0800" reads as 0000-0800, so 03:00 is on.
TEST(IsOnAir, WindowsAndMidnight) {
    const struct {
        const char* time;
        unsigned hour, minute;
        bool on;
    } cases[] = {
        {"2200-0200", 23, 30, true},  {"2200-0200", 1, 15, true},   {"2200-0200", 12, 0, false},
        {"2200-0200", 22, 0, true},   {"2200-0200", 2, 1, false},   {"0600-0800", 6, 0, true},
        {"0600-0800", 8, 0, true},    {"0600-0800", 8, 1, false},   {"0600-0800", 5, 59, false},
        {"0000-2400", 23, 59, true},  {"0600", 6, 0, false},        {"06-00-08", 6, 0, false},
        {"xx-0800", 3, 0, true},      {" 0600-0800", 0, 30, true},  // unreadable bounds count as 0
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_on_air(c.time, c.hour, c.minute), c.on) << c.time << " at " << c.hour << ':' << c.minute;
    }
}

}  // namespace
}  // namespace veltrana::database
