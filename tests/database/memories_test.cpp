/*
 * Exercises load_memories, insert_memory, update_memory and delete_memory against real SQLite
 * files in a temporary folder. The checks go both through the API and through raw queries that
 * bypass it. Each helper opens its own connection and reads the schema, the column list, the rows
 * in id order or the AUTOINCREMENT counter directly, so assertions see what is stored rather than
 * only what the loader returns. Tests that need the schema call load_memories first, because it
 * creates the tables and seeds the built-in list into an empty memories table. kBuiltIn restates
 * the expected seeds independently, and one test zeroes a page of the file to see how a failed row
 * count is handled.
 */
#include <gtest/gtest.h>

#include <array>
#include <algorithm>
#include <cstdio>
#include <fstream>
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
    // Each call opens a fresh connection. The ASSERTs only return from this void helper, so the
    // calling test goes on after a failure, but the failure is still recorded.
    auto c = open_database(db);
    ASSERT_TRUE(c.ok());
    // The SQL text is streamed into the failure message, so a failing multi-statement script can
    // be identified.
    ASSERT_TRUE(c.value().exec(text).ok()) << text;
}

std::vector<std::string> column_names(const std::filesystem::path& db, const std::string& table) {
    auto c = open_database(db);
    std::vector<std::string> out;
    auto st = c.value().prepare("PRAGMA table_info(" + table + ")");
    while (st.value().step() == StepResult::Row) out.push_back(*st.value().column_text(1));
    return out;
}

// Lists every table and index as 'type:name', leaving out SQLite's internal objects such as
// sqlite_sequence. The list is sorted by name so the expected vector is fixed.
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
    // The columns are selected in the order decode_memory_row reads them. Its result is
    // dereferenced without a check, so this helper is only used on tables where every row decodes.
    auto c = open_database(db);
    std::vector<Memory> out;
    auto st = c.value().prepare(
        "SELECT id, category, name, frequency, mode, is_data, filter, preamp FROM memories ORDER BY id");
    while (st.value().step() == StepResult::Row) out.push_back(*decode_memory_row(st.value()));
    return out;
}

// One expected seed row. The DATA flag and the filter are not held here because builtin() gives
// every seed false and 1.
struct BuiltIn {
    const char* category;
    const char* name;
    std::uint64_t frequency;
    OperatingMode mode;
    std::uint8_t preamp;
};
constexpr const char* kUrgence = "🔴 URGENCE & SÉCURITÉ HF";
constexpr const char* kHoraires = "⏰ SIGNAUX HORAIRES";
constexpr const char* kAviation = "✈️ AVIATION & VOLMET";
constexpr const char* kSwl = "📻 RADIODIFFUSION (SWL)";
constexpr auto Usb = OperatingMode::Usb;
constexpr auto Am = OperatingMode::Am;
// The rows an empty table gets, in insertion order; DATA off and FIL1 in all of them.
constexpr std::array<BuiltIn, 23> kBuiltIn = {{
    {kUrgence, "Détresse Marine (Fréq d'appel mondiale)", 2182000, Usb, 1},
    {kUrgence, "ASN / GMDSS d'urgence mondiale", 8414500, Usb, 1},
    {kUrgence, "Secours Inter-Marine National", 4125000, Usb, 1},
    {kHoraires, "WWV Colorado USA (Standard)", 10000000, Am, 0},
    {kHoraires, "WWV Colorado USA (Alternatif)", 5000000, Am, 0},
    {kHoraires, "WWV Colorado USA (DX)", 15000000, Am, 0},
    {kHoraires, "CHU Canada (Heure Française HF)", 7850000, Am, 0},
    {kHoraires, "CHU Canada (Standard)", 3330000, Am, 0},
    {kHoraires, "RWM Moscou Russie", 4996000, Am, 0},
    {kHoraires, "RWM Moscou Russie (DX)", 14996000, Am, 0},
    {kAviation, "Shannon Volmet Irlande (Météo Atlantique)", 5505000, Usb, 0},
    {kAviation, "Shannon Volmet (DX)", 8957000, Usb, 0},
    {kAviation, "RAF Militaire Volmet Royaume-Uni", 5450000, Usb, 0},
    {kAviation, "Gander Volmet Canada", 6604000, Usb, 0},
    {kAviation, "Aviation Civile Vol transatlantique", 3476000, Usb, 0},
    {kSwl, "Channel 292 Allemagne (Musique/DX)", 6070000, Am, 0},
    {kSwl, "Radio Caroline UK (Bateau Pirate)", 3985000, Am, 0},
    {kSwl, "Radio Taiwan International (FR)", 11995000, Am, 0},
    {kSwl, "Radio Chine Internationale (Europe)", 13645000, Am, 0},
    {kSwl, "RFI Afrique (Ondes courtes)", 15300000, Am, 0},
    {kSwl, "Radio Slovaquie Internationale", 6005000, Am, 0},
    {kSwl, "The Mighty KBC (Musique rétro/Ondes courtes)", 5960000, Am, 0},
    {kSwl, "Voice of America (Grandes ondes/SW)", 9900000, Am, 0},
}};

// Builds the Memory a seed must decode to. The caller supplies the id because it depends on the
// AUTOINCREMENT history: 1..23 on a fresh file, 24..46 after one reseed.
Memory builtin(std::int32_t id, const BuiltIn& b) {
    return Memory{id, b.category, b.name, b.frequency, b.mode, false, 1, b.preamp};
}

// A fresh file must get exactly these four schema objects and the eight-column memories table. The
// seeds must be inserted in kBuiltIn order, so ids 1..23 follow that order.
TEST(LoadMemories, FreshDatabaseGetsSchemaAndSeedsInOrder) {
    test::TempFolder folder;
    const auto list = load_memories(folder.db());

    EXPECT_EQ(schema_objects(folder.db()),
              (std::vector<std::string>{"table:eibi", "index:idx_eibi_freq", "table:memories", "table:settings"}));
    EXPECT_EQ(column_names(folder.db(), "memories"),
              (std::vector<std::string>{"id", "category", "name", "frequency", "mode", "is_data", "filter", "preamp"}));

    const auto rows = rows_by_id(folder.db());
    ASSERT_EQ(rows.size(), kBuiltIn.size());
    // Row i of the id-ordered table must be seed i with id i + 1. This proves insertion order
    // separately from the sorted list.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto id = static_cast<std::int32_t>(i + 1);
        EXPECT_EQ(rows[i], builtin(id, kBuiltIn[i])) << "row " << id;
    }

    // The list: categories in byte order, each by ascending frequency.
    ASSERT_EQ(list.size(), 23u);
    // A category is recorded each time it starts a new run. If a category came back later it would
    // be pushed a second time, so matching the four-entry vector also proves each category is
    // contiguous.
    std::vector<std::string> categories;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (categories.empty() || categories.back() != list[i].category) categories.push_back(list[i].category);
        // Within one category frequencies must strictly rise. Strictly, because no two seeds in a
        // category share a frequency.
        if (i > 0 && list[i].category == list[i - 1].category) {
            EXPECT_LT(list[i - 1].frequency, list[i].frequency);
        }
    }
    // The order is UTF-8 byte order of the labels: ⏰ (E2 8F …) sorts before ✈️ (E2 9C …), and 📻
    // (F0 9F 93 …) before 🔴 (F0 9F 94 …).
    EXPECT_EQ(categories, (std::vector<std::string>{"⏰ SIGNAUX HORAIRES", "✈️ AVIATION & VOLMET",
                                                     "📻 RADIODIFFUSION (SWL)", "🔴 URGENCE & SÉCURITÉ HF"}));
    // The first category is the time signals, and 3330000 is the lowest frequency among them.
    EXPECT_EQ(list.front().name, "CHU Canada (Standard)");
}

// A second load of a non-empty table must return an identical list. Seeding is therefore tied to
// an empty table, not to the first run.
TEST(LoadMemories, SecondLoadAddsNothingAndEmptiedTableIsReseeded) {
    test::TempFolder folder;
    const auto first = load_memories(folder.db());
    EXPECT_EQ(load_memories(folder.db()), first);

    // Deleting every row through the API empties the table, which is the condition that makes the
    // next load reseed it.
    for (const Memory& m : first) ASSERT_TRUE(delete_memory(folder.db(), m.id).ok());
    const auto reseeded = load_memories(folder.db());
    ASSERT_EQ(reseeded.size(), 23u);
    // AUTOINCREMENT never reuses ids: the new seeds are 24..46.
    const auto rows = rows_by_id(folder.db());
    EXPECT_EQ(rows.front().id, 24);
    EXPECT_EQ(rows.back().id, 46);
    // The first and last rows are again seeds 0 and 22, now under their new ids, so reseeding
    // keeps the same order.
    EXPECT_EQ(rows.front(), builtin(24, kBuiltIn[0]));
    EXPECT_EQ(rows.back(), builtin(46, kBuiltIn[22]));
}

// A table with only the five original columns gets is_data, filter and preamp appended after mode.
// The existing row decodes its 'LSB' text and takes false, 1 and 0 for the new columns.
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

// The existing filter and is_data columns, with their own defaults 3 and 1, are left alone. The
// column order shows that only preamp is appended, and the old row keeps the table's defaults 3
// and true.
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

// Eight hand-made rows probe the decoder, and only ids 100–102 reach the list. From the
// assertions: the texts 'RTTY' and 'usb' both decode as AM, NULL or out-of-range filter and preamp
// (300, -1) become 1 and 0, and is_data 1 is true while 2 is false. Dropped rows: a negative
// frequency, a text frequency, a blob category, a blob mode, and the id 4294967296, which does not
// fit the int32 id.
TEST(LoadMemories, DecodesOrSkipsOddRows) {
    test::TempFolder folder;
    // Creates the schema. The seeds are then deleted so that only the probe rows remain.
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
    // All surviving rows share category 'a', so the list is ordered by frequency: 1000, 2000,
    // 3000.
    const auto list = load_memories(folder.db());
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0], (Memory{100, "a", "rtty", 1000, OperatingMode::Am, true, 1, 0}));
    EXPECT_EQ(list[1], (Memory{101, "a", "lower", 2000, OperatingMode::Am, false, 1, 0}));
    // A text '1' in an INTEGER column is stored as the integer 1.
    EXPECT_EQ(list[2], (Memory{102, "a", "fm", 3000, OperatingMode::Fm, true, 3, 2}));
}

// Reads the AUTOINCREMENT high-water mark that SQLite keeps in sqlite_sequence, or -1 when there
// is no entry. It lives in a separate table from the rows, so the damage test can still read it to
// tell whether any insert happened.
std::int64_t memories_sequence(const std::filesystem::path& db) {
    auto c = open_database(db);
    auto st = c.value().prepare("SELECT seq FROM sqlite_sequence WHERE name = 'memories'");
    return st.value().step() == StepResult::Row ? st.value().column_int64(0) : -1;
}

// Zeroes a table leaf page from the middle of the file: one holding many rows,
// so it belongs to the big memories table and is far from the page an insert uses.
void damage_a_middle_leaf(const std::filesystem::path& db) {
    std::fstream f(db, std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(f.is_open());
    char header[100];
    // The first 100 bytes of a SQLite file are its header. Bytes 16–17 hold the page size,
    // big-endian.
    ASSERT_TRUE(f.read(header, sizeof header));
    const auto byte = [](char c) { return static_cast<unsigned char>(c); };
    const long page_size = byte(header[16]) << 8 | byte(header[17]);
    std::vector<long> leaves;
    std::vector<char> page(static_cast<std::size_t>(page_size));
    // Walks every page after the first: page 1 starts with the file header, so its b-tree header
    // is not at offset 0. The loop stops when a seek or a full-page read fails at the end of the
    // file.
    for (long offset = page_size; f.seekg(offset) && f.read(page.data(), page_size); offset += page_size) {
        const int cells = byte(page[3]) << 8 | byte(page[4]);
        // In the SQLite format, type byte 0x0D marks a table b-tree leaf and bytes 3–4 hold its
        // cell count. Requiring at least 5 cells picks pages holding the bulk memories rows.
        if (byte(page[0]) == 0x0D && cells >= 5) leaves.push_back(offset);
    }
    // 2000 rows with 200-character names need many leaves, so the middle one is neither the first
    // nor the last page.
    ASSERT_GT(leaves.size(), 20u);
    // The read loop ended on a failed read, which set the stream's fail state. clear() is needed
    // before the seek and write can succeed.
    f.clear();
    std::fill(page.begin(), page.end(), 0);
    ASSERT_TRUE(f.seekp(leaves[leaves.size() / 2]));
    ASSERT_TRUE(f.write(page.data(), page_size));
}

// Adds 2000 rows so the table spans many pages, then closes every connection so the journal is
// written back into the main file. It then zeroes one leaf, so load_memories cannot count the
// rows. The sequence staying put proves that the failed count was not taken for an empty table and
// seeded.
TEST(LoadMemories, ACountThatCannotBeReadSeedsNothing) {
    test::TempFolder folder;
    load_memories(folder.db());
    sql(folder.db(),
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
        "INSERT INTO memories (category, name, frequency, mode) SELECT 'Vrac', printf('%0200d', i), i, 'AM' FROM n;");
    // 23 seeds plus 2000 bulk rows give 2023.
    ASSERT_EQ(memories_sequence(folder.db()), 2023);
    // Every connection is closed: the journal is back in the main file.
    ASSERT_FALSE(std::filesystem::exists(folder.path() / "memories.db-wal"));
    damage_a_middle_leaf(folder.db());

    (void)load_memories(folder.db());
    // The rows were there: no built-in memory may be added after them.
    EXPECT_EQ(memories_sequence(folder.db()), 2023);
}

// A path whose folder does not exist and a file that is not SQLite both give an empty list, since
// load_memories reports only through the vector it returns.
TEST(LoadMemories, UnusableFilesGiveAnEmptyList) {
    test::TempFolder folder;
    EXPECT_TRUE(load_memories(folder.path() / "no" / "such" / "memories.db").empty());
    const auto junk = folder.path() / "junk.db";
    test::write_file(junk, "definitely not a database file; sqlite will refuse every statement here");
    EXPECT_TRUE(load_memories(junk).empty());
}

TEST(MemoryStatements, InsertUpdateDelete) {
    test::TempFolder folder;
    load_memories(folder.db());
    // The id 0 is not used: the row gets 24, the next AUTOINCREMENT value after the 23 seeds. The
    // test copies that id back so whole-struct comparison works.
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
    // An update or delete that matches no row still reports success.
    EXPECT_TRUE(update_memory(folder.db(), gone).ok());
    EXPECT_TRUE(delete_memory(folder.db(), 999).ok());
    ASSERT_TRUE(delete_memory(folder.db(), 24).ok());
    EXPECT_EQ(rows_by_id(folder.db()).size(), 23u);
}

TEST(MemoryStatements, FrequencyBeyondSigned64BitsWritesNothing) {
    test::TempFolder folder;
    load_memories(folder.db());
    // INT64_MAX + 1 does not fit SQLite's signed 64-bit integer. Both insert and update (aimed at
    // row 1) must fail without writing, so row 1 keeps 2182000, while INT64_MAX itself still
    // inserts.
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
    // An unopenable path yields a failed Status that carries a non-empty message.
    const Status s = insert_memory(folder.path() / "no" / "memories.db", Memory{0, "c", "n", 1, comm::OperatingMode::Am, false, 1, 0});
    EXPECT_FALSE(s.ok());
    EXPECT_FALSE(s.error().empty());
}

}  // namespace
}  // namespace veltrana::database
