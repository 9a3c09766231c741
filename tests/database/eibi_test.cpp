#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "database/database.hpp"
#include "database/eibi.hpp"
#include "database/memories.hpp"
#include "database/temp_folder.hpp"

namespace veltrana::database {
namespace {

class EibiLookup : public ::testing::Test {
protected:
    void SetUp() override {
        load_memories(folder.db());  // creates the schema
        auto c = open_database(folder.db());
        ASSERT_TRUE(c.ok());
        ASSERT_TRUE(c.value()
                        .exec("INSERT INTO eibi (frequency, station, time, language, target) VALUES "
                              "(6080000, 'Radio Top', '0000-2400', 'E', 'Eu'),"
                              "(6070000, 'Channel 292', '0000-2400', 'E', 'Eu'),"
                              "(6059999, 'Just below', '0600-0800', 'F', 'Af'),"
                              "(6060000, 'Radio 6070 Fan', '1200-1300', 'D', 'Eu'),"
                              "(6071500, 'Near Channel', '2200-0200', 'E', 'Na'),"
                              "(6072001, 'Too far', '0000-0100', 'E', 'Eu'),"
                              "(6069000, X'00', '0000-0100', 'E', 'Eu'),"
                              "(6070500, 'Text frequency', '0000-0100', 'E', 'Eu');"
                              "UPDATE eibi SET frequency = 'abc' WHERE station = 'Text frequency';")
                        .ok());
    }

    std::vector<std::string> stations(const std::vector<EibiEntry>& entries) {
        std::vector<std::string> out;
        for (const auto& e : entries) out.push_back(e.station);
        return out;
    }

    test::TempFolder folder;
};

TEST_F(EibiLookup, NearIsTwoKilohertzEitherSideAndSkipsBadRows) {
    const auto near = eibi_near(folder.db(), 6'070'000);
    EXPECT_EQ(stations(near), (std::vector<std::string>{"Channel 292", "Near Channel"}));
    EXPECT_EQ(near[0], (EibiEntry{6070000, "Channel 292", "0000-2400", "E", "Eu"}));
    EXPECT_EQ(stations(eibi_near(folder.db(), 6'074'001)), (std::vector<std::string>{"Too far"}));
    EXPECT_TRUE(eibi_near(folder.db(), 0).empty());
    EXPECT_TRUE(eibi_near(folder.db(), std::numeric_limits<std::uint64_t>::max()).empty());
}

TEST_F(EibiLookup, SearchByFrequencyNameOrWindow) {
    // A number is kHz, ±10 kHz, whatever the current frequency.
    EXPECT_EQ(stations(eibi_search(folder.db(), "6070", 14'074'000)),
              (std::vector<std::string>{"Radio 6070 Fan", "Channel 292", "Near Channel", "Too far", "Radio Top"}));
    EXPECT_EQ(stations(eibi_search(folder.db(), "6,070", 0)), std::vector<std::string>{});  // no name has it
    // Typed with a leading space it is a name search, space included.
    EXPECT_EQ(stations(eibi_search(folder.db(), " 6070", 0)), (std::vector<std::string>{"Radio 6070 Fan"}));
    EXPECT_EQ(stations(eibi_search(folder.db(), "channel", 0)),
              (std::vector<std::string>{"Channel 292", "Near Channel"}));
    EXPECT_EQ(stations(eibi_search(folder.db(), "r_dio", 0)),
              (std::vector<std::string>{"Radio 6070 Fan", "Radio Top"}));
    // Blank text: ±100 kHz of the current frequency.
    EXPECT_EQ(eibi_search(folder.db(), "  ", 6'180'000).size(), 1u);
    EXPECT_EQ(eibi_search(folder.db(), "", 6'000'000).size(), 6u);
    EXPECT_TRUE(eibi_search(folder.db(), "", 0).empty());
}

TEST(EibiSearch, CapsAtFiftyLowestFirst) {
    test::TempFolder folder;
    load_memories(folder.db());
    {
        auto c = open_database(folder.db());
        auto st = c.value().prepare("INSERT INTO eibi (frequency, station, time, language, target) VALUES (?1, ?2, '', '', '')");
        for (int i = 80; i > 0; --i) ASSERT_TRUE(st.value().execute({7'000'000 + i * 100, "S" + std::to_string(i)}).ok());
    }
    const auto found = eibi_search(folder.db(), "", 7'000'000);
    ASSERT_EQ(found.size(), kEibiSearchLimit);
    EXPECT_EQ(found.front().station, "S1");
    EXPECT_EQ(found.back().station, "S50");
    EXPECT_EQ(eibi_search(folder.db(), "S", 0).size(), kEibiSearchLimit);
    EXPECT_EQ(eibi_near(folder.db(), 7'004'000).size(), 41u);  // 20..60, not capped
    EXPECT_TRUE(eibi_near(folder.path() / "none" / "memories.db", 7'004'000).empty());
}

TEST(EibiOnAir, WindowsAndMalformedTexts) {
    struct Case {
        const char* time;
        unsigned hour, minute;
        bool on_air;
    };
    const Case cases[] = {
        {"2200-0200", 23, 30, true}, {"2200-0200", 1, 15, true},  {"2200-0200", 12, 0, false},
        {"2200-0200", 22, 0, true},  {"2200-0200", 2, 0, true},   {"2200-0200", 2, 1, false},
        {"0600-0800", 6, 0, true},   {"0600-0800", 8, 0, true},   {"0600-0800", 8, 1, false},
        {"0600-0800", 5, 59, false}, {"0600", 6, 0, false},       {"0600-0700-0800", 6, 30, false},
        {"0000-2400", 0, 0, true},   {"-0100", 0, 30, true},      {"x-0100", 0, 30, true},  // bad start is 0
        {"0600- 0800", 5, 0, false},  // unreadable end is 0: a window from 06:00 across midnight to 00:00
        {"0600- 0800", 23, 0, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_on_air(c.time, c.hour, c.minute), c.on_air) << c.time << " at " << c.hour << ":" << c.minute;
    }
    EXPECT_EQ(utc_time_of_day(0).hour, 0u);
    EXPECT_EQ(utc_time_of_day(-5).minute, 0u);
    const auto t = utc_time_of_day(1'700'000'000);  // 2023-11-14 22:13:20 UTC
    EXPECT_EQ(t.hour, 22u);
    EXPECT_EQ(t.minute, 13u);
}

}  // namespace
}  // namespace veltrana::database
