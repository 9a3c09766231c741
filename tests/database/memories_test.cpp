#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "database/database.hpp"
#include "database/memories.hpp"
#include "database/temp_folder.hpp"

namespace veltrana::database {
namespace {

using comm::OperatingMode;

// Runs raw SQL on the test database, outside the code under test's helpers.
void sql(const std::filesystem::path& db, const char* text) {
    auto c = open_database(db);
    ASSERT_TRUE(c.ok());
    ASSERT_TRUE(c.value().exec(text).ok()) << text;
}

std::vector<std::string> column_names(const std::filesystem::path& db, const std::string& table) {
    auto c = open_database(db);
    std::vector<std::string> out;
    auto st = c.value().prepare("PRAGMA table_info(" + table + ")");
    while (st.value().step() == StepResult::Row) out.push_back(*st.value().column_text(1));
    return out;
}

std::vector<std::string> schema_objects(const std::filesystem::path& db) {
    auto c = open_database(db);
    std::vector<std::string> out;
    auto st = c.value().prepare(
        "SELECT type || ':' || name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY name");
    while (st.value().step() == StepResult::Row) out.push_back(*st.value().column_text(0));
    return out;
}

// The table's rows in id order, decoded like the list.
std::vector<Memory> rows_by_id(const std::filesystem::path& db) {
    auto c = open_database(db);
    std::vector<Memory> out;
    auto st = c.value().prepare(
        "SELECT id, category, name, frequency, mode, is_data, filter, preamp FROM memories ORDER BY id");
    while (st.value().step() == StepResult::Row) out.push_back(*decode_memory_row(st.value()));
    return out;
}

TEST(LoadMemories, FreshDatabaseGetsSchemaAndSeedsInOrder) {
    test::TempFolder folder;
    const auto list = load_memories(folder.db());

    EXPECT_EQ(schema_objects(folder.db()),
              (std::vector<std::string>{"table:eibi", "index:idx_eibi_freq", "table:memories", "table:settings"}));
    EXPECT_EQ(column_names(folder.db(), "memories"),
              (std::vector<std::string>{"id", "category", "name", "frequency", "mode", "is_data", "filter", "preamp"}));

    const auto rows = rows_by_id(folder.db());
    const auto seeds = builtin_memories();
    ASSERT_EQ(rows.size(), 23u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        Memory expected = seeds[i];
        expected.id = static_cast<std::int32_t>(i + 1);
        EXPECT_EQ(rows[i], expected) << "row " << i + 1;
    }
    EXPECT_EQ(rows[0].name, "Détresse Marine (Fréq d'appel mondiale)");
    EXPECT_EQ(rows[0].preamp, 1);
    EXPECT_EQ(rows[22].frequency, 9900000u);

    // The list: categories in byte order, each by ascending frequency.
    ASSERT_EQ(list.size(), 23u);
    std::vector<std::string> categories;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (categories.empty() || categories.back() != list[i].category) categories.push_back(list[i].category);
        if (i > 0 && list[i].category == list[i - 1].category) {
            EXPECT_LT(list[i - 1].frequency, list[i].frequency);
        }
    }
    EXPECT_EQ(categories, (std::vector<std::string>{"⏰ SIGNAUX HORAIRES", "✈️ AVIATION & VOLMET",
                                                     "📻 RADIODIFFUSION (SWL)", "🔴 URGENCE & SÉCURITÉ HF"}));
    EXPECT_EQ(list.front().name, "CHU Canada (Standard)");
}

TEST(LoadMemories, SecondLoadAddsNothingAndEmptiedTableIsReseeded) {
    test::TempFolder folder;
    const auto first = load_memories(folder.db());
    EXPECT_EQ(load_memories(folder.db()), first);

    for (const Memory& m : first) ASSERT_TRUE(delete_memory(folder.db(), m.id).ok());
    const auto reseeded = load_memories(folder.db());
    ASSERT_EQ(reseeded.size(), 23u);
    // AUTOINCREMENT never reuses ids: the new seeds are 24..46.
    const auto rows = rows_by_id(folder.db());
    EXPECT_EQ(rows.front().id, 24);
    EXPECT_EQ(rows.back().id, 46);
    EXPECT_EQ(rows.front().name, builtin_memories()[0].name);
}

TEST(LoadMemories, UpgradesAnOldTableAndKeepsItsRows) {
    test::TempFolder folder;
    sql(folder.db(),
        "CREATE TABLE memories (id INTEGER PRIMARY KEY AUTOINCREMENT, category TEXT NOT NULL, "
        "name TEXT NOT NULL, frequency INTEGER NOT NULL, mode TEXT NOT NULL);"
        "INSERT INTO memories (category, name, frequency, mode) VALUES ('Mes', 'Vieille', 7100000, 'LSB');");
    const auto list = load_memories(folder.db());
    EXPECT_EQ(column_names(folder.db(), "memories"),
              (std::vector<std::string>{"id", "category", "name", "frequency", "mode", "is_data", "filter", "preamp"}));
    ASSERT_EQ(list.size(), 1u);  // not empty, so no seeds
    EXPECT_EQ(list[0], (Memory{1, "Mes", "Vieille", 7100000, OperatingMode::Lsb, false, 1, 0}));
}

TEST(LoadMemories, AddsOnlyTheMissingColumn) {
    test::TempFolder folder;
    sql(folder.db(),
        "CREATE TABLE memories (id INTEGER PRIMARY KEY AUTOINCREMENT, category TEXT NOT NULL, "
        "name TEXT NOT NULL, frequency INTEGER NOT NULL, mode TEXT NOT NULL, filter INTEGER DEFAULT 3, "
        "is_data INTEGER DEFAULT 1);"
        "INSERT INTO memories (category, name, frequency, mode) VALUES ('c', 'n', 1, 'CW');");
    const auto list = load_memories(folder.db());
    EXPECT_EQ(column_names(folder.db(), "memories"),
              (std::vector<std::string>{"id", "category", "name", "frequency", "mode", "filter", "is_data", "preamp"}));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].filter, 3);
    EXPECT_TRUE(list[0].is_data);
    EXPECT_EQ(list[0].preamp, 0);
}

TEST(LoadMemories, DecodesOrSkipsOddRows) {
    test::TempFolder folder;
    load_memories(folder.db());
    sql(folder.db(),
        "DELETE FROM memories;"
        "INSERT INTO memories (id, category, name, frequency, mode, is_data, filter, preamp) VALUES "
        "(100, 'a', 'rtty', 1000, 'RTTY', 1, NULL, NULL),"
        "(101, 'a', 'lower', 2000, 'usb', 2, 300, -1),"
        "(102, 'a', 'fm', 3000, 'FM', '1', 3, 2),"
        "(103, 'a', 'negative', -5, 'AM', 0, 1, 0),"
        "(104, 'a', 'text freq', 'abc', 'AM', 0, 1, 0),"
        "(105, X'61', 'blob category', 4000, 'AM', 0, 1, 0),"
        "(106, 'a', 'null mode', 5000, 'x', 0, 1, 0),"
        "(4294967296, 'a', 'big id', 6000, 'AM', 0, 1, 0);");
    // NOT NULL forbids a NULL mode; a blob mode is just as unreadable.
    sql(folder.db(), "UPDATE memories SET mode = X'4146' WHERE id = 106;");
    const auto list = load_memories(folder.db());
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0], (Memory{100, "a", "rtty", 1000, OperatingMode::Am, true, 1, 0}));
    EXPECT_EQ(list[1], (Memory{101, "a", "lower", 2000, OperatingMode::Am, false, 1, 0}));
    // A text '1' in an INTEGER column is stored as the integer 1.
    EXPECT_EQ(list[2], (Memory{102, "a", "fm", 3000, OperatingMode::Fm, true, 3, 2}));
}

TEST(LoadMemories, UnusableFilesGiveAnEmptyList) {
    test::TempFolder folder;
    EXPECT_TRUE(load_memories(folder.path() / "no" / "such" / "memories.db").empty());
    const auto junk = folder.path() / "junk.db";
    std::FILE* f = std::fopen(junk.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("definitely not a database file; sqlite will refuse every statement here", f);
    std::fclose(f);
    EXPECT_TRUE(load_memories(junk).empty());
}

TEST(MemoryStatements, InsertUpdateDelete) {
    test::TempFolder folder;
    load_memories(folder.db());
    Memory m{0, " Mes", " nom ", 14074000, OperatingMode::Usb, true, 2, 1};
    ASSERT_TRUE(insert_memory(folder.db(), m).ok());
    auto rows = rows_by_id(folder.db());
    ASSERT_EQ(rows.size(), 24u);
    m.id = 24;
    EXPECT_EQ(rows.back(), m);  // texts are stored untrimmed

    m.name = "autre";
    m.mode = OperatingMode::Cw;
    m.is_data = false;
    ASSERT_TRUE(update_memory(folder.db(), m).ok());
    EXPECT_EQ(rows_by_id(folder.db()).back(), m);

    Memory gone = m;
    gone.id = 999;  // matches no row: success, nothing changes
    EXPECT_TRUE(update_memory(folder.db(), gone).ok());
    EXPECT_TRUE(delete_memory(folder.db(), 999).ok());
    ASSERT_TRUE(delete_memory(folder.db(), 24).ok());
    EXPECT_EQ(rows_by_id(folder.db()).size(), 23u);
}

TEST(MemoryStatements, FrequencyBeyondSigned64BitsWritesNothing) {
    test::TempFolder folder;
    load_memories(folder.db());
    Memory m{1, "c", "n", std::uint64_t{std::numeric_limits<std::int64_t>::max()} + 1, OperatingMode::Am, false, 1, 0};
    EXPECT_FALSE(insert_memory(folder.db(), m).ok());
    EXPECT_FALSE(update_memory(folder.db(), m).ok());
    const auto rows = rows_by_id(folder.db());
    EXPECT_EQ(rows.size(), 23u);
    EXPECT_EQ(rows[0].frequency, 2182000u);

    m.frequency = std::numeric_limits<std::int64_t>::max();
    EXPECT_TRUE(insert_memory(folder.db(), m).ok());
}

TEST(MemoryStatements, FailOnAnUnopenableDatabase) {
    test::TempFolder folder;
    const Status s = insert_memory(folder.path() / "no" / "memories.db", Memory{0, "c", "n", 1, comm::OperatingMode::Am, false, 1, 0});
    EXPECT_FALSE(s.ok());
    EXPECT_FALSE(s.error().empty());
}

}  // namespace
}  // namespace veltrana::database
