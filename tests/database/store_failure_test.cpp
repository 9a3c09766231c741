// Replacing the memories and EiBi tables when the database refuses the rows
// (another connection holds the write lock, or memories.db is not a database),
// and when the source holds lines of which none is a row.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "database/csv_backup.hpp"
#include "database/database.hpp"
#include "database/eibi.hpp"
#include "database/eibi_import.hpp"
#include "database/memories.hpp"
#include "database/settings.hpp"
#include "database/temp_folder.hpp"
#include "gui/app/eibi_download.hpp"
#include "platform/file_faults.hpp"
#include "platform/http_test_server.hpp"

namespace veltrana::database {
namespace {

using app::EibiDownload;
using app::start_eibi_download;

using test::HttpTestServer;
using namespace std::chrono_literals;

using test::read_file;
using test::write_file;

const std::string kMemoriesCsv =
    "category;name;frequency;mode;is_data;filter;preamp\n"
    "A;Un;7100000;LSB;0;1;0\n"
    "A;Deux;7200000;LSB;0;1;0\n"
    "A;Trois;7300000;LSB;0;1;0\n"
    "A;Quatre;7400000;LSB;0;1;0\n";
const std::string kEibiCsv =
    "frequency;station;time;language;target\n"
    "6070000;Channel 292;0000-2400;E;Eu\n"
    "7490000;WBCQ;0000-0100;E;NAm\n"
    "9420000;Voice of Greece;0000-2400;G;Eu\n";
const std::string kSettingsCsv = "key;value\nport_name;COM7\nbaud_rate;9600\naf_gain;12\nrf_gain;34\n";
const std::string kSeason =
    "kHz:75;Time(UTC):93;Days:59;ITU:49;Station:201;Lng:49;Target:62\n"
    "6070;0000-2400;;DEU;Channel 292;E;Eu\n"
    "7490;0000-0100;;USA;WBCQ;E;NAm\n"
    "9420;0000-2400;;GRC;Voice of Greece;G;Eu\n";

// The last status text of one whole download.
std::string download(const std::filesystem::path& db, const std::string& url) {
    auto [tx, rx] = make_channel<std::string>();
    EibiDownload worker = start_eibi_download({url, db, {}, std::move(tx), nullptr});
    std::string last;
    for (;;) {
        std::string text;
        const RecvStatus status = rx.recv_for(text, 60s);
        if (status == RecvStatus::Closed) break;
        if (status == RecvStatus::Value) last = std::move(text);
    }
    worker.join();
    return last;
}

// A second connection that holds the write lock until it is dropped.
class WriteLock {
public:
    explicit WriteLock(const std::filesystem::path& db) : connection_(open_database(db)) {
        EXPECT_TRUE(connection_.ok());
        EXPECT_TRUE(connection_.value().exec("BEGIN EXCLUSIVE").ok());
    }
    ~WriteLock() { (void)connection_.value().exec("ROLLBACK"); }

private:
    Result<Connection> connection_;
};

class StoreFailureTest : public ::testing::Test {
protected:
    void SetUp() override {
        (void)load_memories(folder.db());
        auto c = open_database(folder.db());
        ASSERT_TRUE(c.ok());
        ASSERT_TRUE(c.value()
                        .exec("INSERT INTO eibi (frequency, station, time, language, target) "
                              "VALUES (9999000, 'Old row', '0000-2400', 'E', 'Eu')")
                        .ok());
        write_file(file("m.csv"), kMemoriesCsv);
        write_file(file("e.csv"), kEibiCsv);
        write_file(file("s.csv"), kSettingsCsv);
    }
    std::filesystem::path file(const char* name) const { return folder.path() / name; }
    std::vector<EibiEntry> eibi_rows() const { return eibi_search(folder.db(), "%", 0); }

    test::TempFolder folder;
    HttpTestServer server{HttpTestServer::Answer::Body, kSeason};
};

// One store step, run against the test's database: its outcome text.
struct Store {
    const char* name;
    std::function<std::string()> run;
};

TEST_F(StoreFailureTest, ALockedDatabaseFailsAtTheFirstBusyStatementAndKeepsTheTables) {
    const auto memories = load_memories(folder.db());
    const auto eibi = eibi_rows();
    const Store stores[] = {
        {"download", [&] { return download(folder.db(), server.url()); }},
        {"memories CSV", [&] { return import_memories_csv(folder.db(), file("m.csv")).error(); }},
        {"EiBi CSV", [&] { return import_eibi_csv(folder.db(), file("e.csv")).error(); }},
        {"settings CSV", [&] { return import_settings_csv(folder.db(), file("s.csv")).error(); }},
    };
    const std::string expected[] = {"Erreur : memories.db verrouillé.", "database is locked", "database is locked",
                                    "database is locked"};
    for (std::size_t i = 0; i < std::size(stores); ++i) {
        SCOPED_TRACE(stores[i].name);
        const auto started = std::chrono::steady_clock::now();
        std::string outcome;
        {
            WriteLock lock(folder.db());
            outcome = stores[i].run();
        }
        const auto took = std::chrono::steady_clock::now() - started;
        EXPECT_EQ(outcome, expected[i]);
        // One busy wait of 5 s, not one for each of the lines.
        EXPECT_LT(took, 9s);
        EXPECT_EQ(load_memories(folder.db()), memories);
        EXPECT_EQ(eibi_rows(), eibi);
        EXPECT_TRUE(load_settings(folder.db()).empty());
    }
}

TEST_F(StoreFailureTest, AFileThatIsNoDatabaseIsReportedAndLeftAlone) {
    for (const char* companion : {"memories.db-wal", "memories.db-shm"}) std::filesystem::remove(file(companion));
    const std::string garbage(8192, 'x');
    write_file(folder.db(), garbage);

    EXPECT_EQ(download(folder.db(), server.url()), "Erreur : memories.db verrouillé.");
    EXPECT_EQ(import_memories_csv(folder.db(), file("m.csv")).error(), "file is not a database");
    EXPECT_EQ(import_eibi_csv(folder.db(), file("e.csv")).error(), "file is not a database");
    EXPECT_EQ(import_settings_csv(folder.db(), file("s.csv")).error(), "file is not a database");
    EXPECT_EQ(read_file(folder.db()), garbage);

    // The settings backup is read before its file is replaced: the old one stays whole.
    write_file(file("s.csv"), "key;value\nport_name;COM7\n");
    EXPECT_EQ(export_settings_csv(folder.db(), file("s.csv")).error(), "file is not a database");
    EXPECT_EQ(read_file(file("s.csv")), "key;value\nport_name;COM7\n");
}

TEST_F(StoreFailureTest, SourcesWithoutOneReadableRowKeepTheTables) {
    const auto memories = load_memories(folder.db());
    const auto eibi = eibi_rows();

    // A spreadsheet in another locale writes commas.
    write_file(file("commas.csv"),
               "category,name,frequency,mode,is_data,filter,preamp\n"
               "A,Un,7100000,LSB,0,1,0\n"
               "A,Deux,7200000,LSB,0,1,0\n");
    EXPECT_EQ(import_memories_csv(folder.db(), file("commas.csv")).error(),
              "aucune ligne acceptée sur 2 (séparateur attendu : « ; »), table inchangée");
    write_file(file("commas_eibi.csv"), "frequency,station,time,language,target\n6070000,Channel 292,0000-2400,E,Eu\n");
    EXPECT_EQ(import_eibi_csv(folder.db(), file("commas_eibi.csv")).error(),
              "aucune ligne acceptée sur 1 (séparateur attendu : « ; »), table inchangée");

    // A web page served with status 200 in place of the season file.
    HttpTestServer page(HttpTestServer::Answer::Body,
                        "<!DOCTYPE html>\n<html><head><title>Moved</title></head>\n<body>kHz; moved</body></html>\n");
    EXPECT_EQ(download(folder.db(), page.url()), "Erreur : aucune station lisible dans les données reçues.");

    EXPECT_EQ(load_memories(folder.db()), memories);
    EXPECT_EQ(eibi_rows(), eibi);

    // A file of only its header is a backup of an empty table: it still empties it.
    write_file(file("header.csv"), "frequency;station;time;language;target\n\n");
    EXPECT_TRUE(import_eibi_csv(folder.db(), file("header.csv")).ok());
    EXPECT_TRUE(eibi_rows().empty());
    HttpTestServer header_only(HttpTestServer::Answer::Body, "kHz:75;Time(UTC):93;Days:59\n");
    EXPECT_EQ(download(folder.db(), header_only.url()), "Succès ! 0 stations enregistrées.");
}

// The file size limit stands for a disk that fills while the file is written.
TEST_F(StoreFailureTest, AnExportOnAFullDiskKeepsThePreviousBackupWhole) {
    {
        auto c = open_database(folder.db());
        ASSERT_TRUE(c.ok());
        ASSERT_TRUE(c.value().exec("BEGIN").ok());
        auto insert = c.value().prepare(
            "INSERT INTO eibi (frequency, station, time, language, target) VALUES (?1, ?2, '0000-2400', 'E', 'Eu')");
        ASSERT_TRUE(insert.ok());
        for (int i = 0; i < 4000; ++i)
            ASSERT_TRUE(insert.value().execute({std::int64_t{6'000'000 + i}, "Station " + std::to_string(i)}).ok());
        ASSERT_TRUE(c.value().exec("COMMIT").ok());
    }
    const auto backup = file("e.csv");
    const std::string previous = read_file(backup);
    Status exported = Status::success();
    {
        test::FileSizeLimit limit(64 * 1024);  // the export needs about 150 kB
        exported = export_eibi_csv(folder.db(), backup);
    }
    ASSERT_FALSE(exported.ok());
    EXPECT_NE(exported.error().find("e.csv"), std::string::npos) << exported.error();
    const std::string kept = read_file(backup);
    EXPECT_TRUE(kept == previous) << "the backup holds " << kept.size() << " bytes, not its " << previous.size();
    // No temporary file is left beside it.
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
    // With room again, the new backup replaces it.
    ASSERT_TRUE(export_eibi_csv(folder.db(), backup).ok());
    EXPECT_GT(read_file(backup).size(), 100'000u);
}

// A settings import cut short (here by a disk that fills in the middle; a kill
// does the same) leaves every setting as it was, none half-imported.
TEST_F(StoreFailureTest, ASettingsImportCutShortChangesNoSetting) {
    SettingsPairs old_values;
    std::string csv = "key;value\n";
    for (int i = 0; i < 2000; ++i) {
        const std::string key = "key_" + std::to_string(i);
        old_values.emplace_back(key, "old");
        csv += key + ";" + std::string(1000, 'n') + "\n";
    }
    ASSERT_TRUE(save_settings(folder.db(), old_values).ok());
    write_file(file("big.csv"), csv);
    Status imported = Status::success();
    {
        test::FileSizeLimit limit(512 * 1024);  // the import needs about 2 MB
        imported = import_settings_csv(folder.db(), file("big.csv"));
    }
    EXPECT_FALSE(imported.ok());
    const auto after = load_settings(folder.db());
    std::size_t changed = 0;
    for (const auto& [key, value] : old_values) changed += after.at(key) != value;
    EXPECT_EQ(changed, 0u);
    // With room, the same file is imported whole.
    ASSERT_TRUE(import_settings_csv(folder.db(), file("big.csv")).ok());
    EXPECT_EQ(load_settings(folder.db()).at("key_1999"), std::string(1000, 'n'));
}

}  // namespace
}  // namespace veltrana::database
