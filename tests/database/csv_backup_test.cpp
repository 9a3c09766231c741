#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "database/csv_backup.hpp"
#include "database/database.hpp"
#include "database/eibi.hpp"
#include "database/memories.hpp"
#include "database/settings.hpp"
#include "database/temp_folder.hpp"

namespace veltrana::database {
namespace {

using comm::OperatingMode;

using test::read_file;
using test::write_file;

void sql(const std::filesystem::path& db, const char* text) {
    auto c = open_database(db);
    ASSERT_TRUE(c.ok());
    ASSERT_TRUE(c.value().exec(text).ok()) << text;
}

// Every memory without its id, in list order.
std::vector<Memory> memories_without_ids(const std::filesystem::path& db) {
    auto list = load_memories(db);
    for (auto& m : list) m.id = 0;
    return list;
}

class CsvBackupTest : public ::testing::Test {
protected:
    void SetUp() override { (void)load_memories(folder.db()); }
    std::filesystem::path file(const char* name) const { return folder.path() / name; }
    test::TempFolder folder;
};

TEST(CsvFields, EscapeAndSplit) {
    const struct {
        std::string field;
        std::string written;
    } escapes[] = {
        {"Radio Nord", "Radio Nord"},
        {"Radio \"Nord\"; Ouest", "\"Radio \"\"Nord\"\"; Ouest\""},
        {"a;b", "\"a;b\""},
        {"two\nlines", "\"two\nlines\""},
        {"cr\r", "\"cr\r\""},
        {"", ""},
    };
    for (const auto& e : escapes) {
        EXPECT_EQ(csv_escape(e.field), e.written);
        if (e.field.find_first_of("\r\n") == std::string::npos) {
            EXPECT_EQ(csv_split(e.written), std::vector<std::string>{e.field}) << e.written;
        }
    }

    const struct {
        std::string line;
        std::vector<std::string> fields;
    } splits[] = {
        {"", {""}},
        {"a;", {"a", ""}},
        {";;", {"", "", ""}},
        {"ab\"c;d\"e;f", {"abc;de", "f"}},  // quotes may open mid-field
        {"\"x\"\"\";y", {"x\"", "y"}},
        {"\"open;to the end", {"open;to the end"}},
        {" a ; b ", {" a ", " b "}},  // no trimming
    };
    for (const auto& s : splits) EXPECT_EQ(csv_split(s.line), s.fields) << s.line;
}

TEST_F(CsvBackupTest, MemoriesRoundTripKeepsAQuotedName) {
    sql(folder.db(), "DELETE FROM memories");
    const Memory tricky{0, "📻 SWL", "Radio \"Nord\"; Ouest", 6'070'000, OperatingMode::Am, true, 3, 2};
    const Memory plain{0, "A", "Plain", 14'074'000, OperatingMode::Usb, false, 1, 0};
    ASSERT_TRUE(insert_memory(folder.db(), tricky).ok());
    ASSERT_TRUE(insert_memory(folder.db(), plain).ok());

    ASSERT_TRUE(export_memories_csv(folder.db(), file("m.csv")).ok());
    EXPECT_EQ(read_file(file("m.csv")),
              "category;name;frequency;mode;is_data;filter;preamp\n"
              "A;Plain;14074000;USB;0;1;0\n"
              "📻 SWL;\"Radio \"\"Nord\"\"; Ouest\";6070000;AM;1;3;2\n");

    sql(folder.db(), "DELETE FROM memories");
    ASSERT_TRUE(import_memories_csv(folder.db(), file("m.csv")).ok());
    EXPECT_EQ(memories_without_ids(folder.db()), (std::vector<Memory>{plain, tricky}));
}

TEST_F(CsvBackupTest, MemoriesImportFieldRules) {
    write_file(file("m.csv"),
               "Cat;Skipped although data;7000000;USB;1;2;1\r\n"
               "A;Four fields;7100000;LSB\r\n"
               "B;Three fields;7200000\r\n"
               "C;Fraction;7.1;CW;1;2;1\r\n"
               "D;Odd values;+5;XYZ;abc;;300\r\n"
               "\r\n");
    ASSERT_TRUE(import_memories_csv(folder.db(), file("m.csv")).ok());
    EXPECT_EQ(memories_without_ids(folder.db()),
              (std::vector<Memory>{{0, "A", "Four fields", 7'100'000, OperatingMode::Lsb, false, 1, 0},
                                   {0, "C", "Fraction", 0, OperatingMode::Cw, true, 2, 1},
                                   // an unknown mode reads back as AM
                                   {0, "D", "Odd values", 5, OperatingMode::Am, false, 1, 0}}));
}

TEST_F(CsvBackupTest, HeaderOnlyImportEmptiesMemoriesAndTheReloadSeeds) {
    write_file(file("m.csv"), "category;name;frequency;mode;is_data;filter;preamp\n");
    ASSERT_TRUE(import_memories_csv(folder.db(), file("m.csv")).ok());
    {
        auto c = open_database(folder.db());
        auto st = c.value().prepare("SELECT COUNT(*) FROM memories");
        ASSERT_EQ(st.value().step(), StepResult::Row);
        EXPECT_EQ(st.value().column_int64(0), 0);
    }
    EXPECT_EQ(load_memories(folder.db()).size(), 23u);
}

TEST_F(CsvBackupTest, SettingsRoundTripQuotesAndKeepsOtherKeys) {
    ASSERT_TRUE(save_settings(folder.db(), {{"port_name", "/dev/ttyUSB0"}, {"keyer_label_0", "CQ; de \"F4XYZ\""}}).ok());
    ASSERT_TRUE(export_settings_csv(folder.db(), file("s.csv")).ok());
    const std::string exported = read_file(file("s.csv"));
    EXPECT_TRUE(exported.starts_with("key;value\n"));
    EXPECT_NE(exported.find("keyer_label_0;\"CQ; de \"\"F4XYZ\"\"\"\n"), std::string::npos) << exported;

    sql(folder.db(), "DELETE FROM settings");
    ASSERT_TRUE(save_settings(folder.db(), {{"kept", "yes"}}).ok());
    ASSERT_TRUE(import_settings_csv(folder.db(), file("s.csv")).ok());
    EXPECT_EQ(load_settings(folder.db()), (SettingsMap{{"kept", "yes"},
                                                       {"port_name", "/dev/ttyUSB0"},
                                                       {"keyer_label_0", "CQ; de \"F4XYZ\""}}));

    // Unquoted, only the text before the semicolon is the value; short lines are skipped.
    write_file(file("s2.csv"), "port_name;first line is skipped\nkept;no;more\nlonely\n");
    ASSERT_TRUE(import_settings_csv(folder.db(), file("s2.csv")).ok());
    const auto after = load_settings(folder.db());
    EXPECT_EQ(after.at("kept"), "no");
    EXPECT_EQ(after.at("port_name"), "/dev/ttyUSB0");
    EXPECT_FALSE(after.contains("lonely"));
}

TEST(ImportedSettings, FourKeysTakeEffectWhenPresentAndReadable) {
    EXPECT_EQ(settings_to_apply({}), ImportedSettings{});
    EXPECT_EQ(settings_to_apply({{"port_name", ""}, {"baud_rate", "+19200"}, {"frequency", "-5"}, {"tx_lock", "1"}}),
              (ImportedSettings{"", 19200u, -5, true}));
    EXPECT_EQ(settings_to_apply({{"baud_rate", "-1"}, {"frequency", "7.1"}, {"tx_lock", "true"}}),
              (ImportedSettings{std::nullopt, std::nullopt, std::nullopt, false}));
    EXPECT_EQ(settings_to_apply({{"baud_rate", "4294967296"}, {"frequency", "-9223372036854775808"}}),
              (ImportedSettings{std::nullopt, std::nullopt, INT64_MIN, std::nullopt}));
}

TEST_F(CsvBackupTest, EibiRoundTripInTableOrder) {
    sql(folder.db(),
        "INSERT INTO eibi (frequency, station, time, language, target) VALUES "
        "(9420000, 'Voice of \"Greece\"; Athens', '0000-2400', 'G', 'Eu'),"
        "(6070000, 'Channel 292', '0900-1700', 'E', 'Eu')");
    ASSERT_TRUE(export_eibi_csv(folder.db(), file("e.csv")).ok());
    EXPECT_EQ(read_file(file("e.csv")),
              "frequency;station;time;language;target\n"
              "9420000;\"Voice of \"\"Greece\"\"; Athens\";0000-2400;G;Eu\n"
              "6070000;Channel 292;0900-1700;E;Eu\n");

    sql(folder.db(), "DELETE FROM eibi");
    write_file(file("e2.csv"), read_file(file("e.csv")) + "x;four;fields;only\nabc;Bad number;0000-0100;E;Eu\n");
    ASSERT_TRUE(import_eibi_csv(folder.db(), file("e2.csv")).ok());
    EXPECT_EQ(eibi_search(folder.db(), "%", 0),
              (std::vector<EibiEntry>{{0, "Bad number", "0000-0100", "E", "Eu"},
                                      {6070000, "Channel 292", "0900-1700", "E", "Eu"},
                                      {9420000, "Voice of \"Greece\"; Athens", "0000-2400", "G", "Eu"}}));
}

TEST_F(CsvBackupTest, FileErrorsCarryTheSystemTextAndChangeNothing) {
    const auto missing = folder.path() / "no such folder" / "memories_backup.csv";
    const std::string not_found = "fichier ou dossier introuvable";
    const auto before = load_memories(folder.db());

    for (auto* op : {import_memories_csv, import_settings_csv, import_eibi_csv}) {
        const Status s = op(folder.db(), missing);
        ASSERT_FALSE(s.ok());
        EXPECT_EQ(s.error(), not_found);
    }
    // An export names the file it could not make.
    for (auto* op : {export_memories_csv, export_settings_csv, export_eibi_csv}) {
        const Status s = op(folder.db(), missing);
        ASSERT_FALSE(s.ok());
        EXPECT_NE(s.error().find("création de "), std::string::npos) << s.error();
        EXPECT_NE(s.error().find("memories_backup.csv"), std::string::npos) << s.error();
#ifndef _WIN32
        EXPECT_NE(s.error().find(not_found), std::string::npos) << s.error();
#endif
    }

    write_file(file("latin1.csv"), "category;name;frequency;mode\nA;R\xE1" "dio;7000000;AM\n");
    EXPECT_FALSE(import_memories_csv(folder.db(), file("latin1.csv")).ok());
    EXPECT_EQ(load_memories(folder.db()), before);
}

}  // namespace
}  // namespace veltrana::database
