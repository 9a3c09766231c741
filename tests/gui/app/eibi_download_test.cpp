/*
 * Tests the EiBi schedule download from end to end and in its parts. The worker fetches a season
 * file from a local HTTP test server, decodes it, imports it into the eibi table and reports each
 * step as a French status text on a channel, asking for a repaint after each text. Further tests
 * cover the import rules, the byte decoding, the choice of address and the season chosen for a
 * date. Each fixture test starts from the real schema plus one 'Old row', so a failed, cut or
 * stopped download can be shown to leave the table as it was.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "database/database.hpp"
#include "database/eibi.hpp"
#include "database/eibi_import.hpp"
#include "database/memories.hpp"
#include "database/temp_folder.hpp"
#include "platform/http_test_server.hpp"
#include "gui/app/eibi_download.hpp"

namespace veltrana::database {
namespace {

using app::eibi_season;
using app::eibi_url;
using app::EibiDownload;
using app::EibiDownloadConfig;
using app::EibiSeason;
using app::kEibiPublisher;
using app::kEibiUrlEnvironment;
using app::kEibiUrlKey;
using app::run_eibi_download;
using app::start_eibi_download;

using test::HttpTestServer;
using namespace std::chrono_literals;

// The counter is atomic because the download's worker reports from its own thread; delayed
// repaints are ignored, so only immediate requests are counted.
class CountingRepainter final : public Repainter {
public:
    void request_repaint() override { ++count; }
    void request_repaint_after(std::chrono::milliseconds) override {}
    std::atomic<int> count{0};
};

// A season file as the publisher serves it: Latin-1, CRLF, and lines that must be skipped.
const std::string kSeason =
    "kHz:75;Time(UTC):93;Days:59;ITU:49;Station:201;Lng:49;Target:62;Remarks:135;P:35;Start:60;Stop:60;\r\n"
    "6070;0000-2400;;DEU;Channel 292;E;Eu;;;;\r\n"
    " 4885 ; 0800-2200 ;Mo-Fr;B; R\xE1" "dio Clube do Par\xE1 ;P ; SAm ;\r\n"
    "6000;0000-0100;;X;Six parts;E\r\n"
    "abc;0000-0100;;X;Not a number;E;Eu\r\n"
    "   \r\n"
    "7490.5;0000-0100;;USA;WBCQ;E;NAm";


// Runs one download to its end and returns every status text in order.
std::vector<std::string> download(const std::filesystem::path& db, const std::string& url,
                                  std::shared_ptr<CountingRepainter> repainter,
                                  platform::HttpOptions http = {}) {
    // Texts are read until the channel reports Closed, which ends the loop once the worker is done
    // with its sender. A 30 s timeout just loops again. The worker is joined only after that.
    auto [tx, rx] = make_channel<std::string>();
    EibiDownload worker = start_eibi_download({url, db, http, std::move(tx), repainter, {}});
    std::vector<std::string> texts;
    for (;;) {
        std::string text;
        const RecvStatus status = rx.recv_for(text, 30s);
        if (status == RecvStatus::Closed) break;
        if (status == RecvStatus::Value) texts.push_back(std::move(text));
    }
    worker.join();
    return texts;
}

class EibiDownloadTest : public ::testing::Test {
protected:
    // load_memories is called only to create the schema, its result discarded. The inserted 'Old
    // row' at 9'999'000 Hz lets later checks see whether the table was replaced or left alone.
    void SetUp() override {
        (void)load_memories(folder.db());  // the schema, as at program start
        auto c = open_database(folder.db());
        ASSERT_TRUE(c.ok());
        ASSERT_TRUE(c.value()
                        .exec("INSERT INTO eibi (frequency, station, time, language, target) "
                              "VALUES (9999000, 'Old row', '0000-2400', 'E', 'Eu')")
                        .ok());
    }
    test::TempFolder folder;
    std::shared_ptr<CountingRepainter> repainter = std::make_shared<CountingRepainter>();
};

TEST_F(EibiDownloadTest, ImportsTheServedSeasonFileAndReplacesTheTable) {
    HttpTestServer server(HttpTestServer::Answer::Body, kSeason);
    const auto texts = download(folder.db(), server.url(), repainter);

    EXPECT_EQ(texts, (std::vector<std::string>{"Téléchargement de la base EiBi (A26)...",
                                               "Importation dans SQLite (Transaction)...",
                                               "Succès ! 3 stations enregistrées."}));
    EXPECT_EQ(repainter->count.load(), 3);
    // The expected vector lists the rows in ascending frequency, and that is the order the search
    // returns here.
    EXPECT_EQ(eibi_search(folder.db(), "%", 0),
              (std::vector<EibiEntry>{{4885000, "Rádio Clube do Pará", "0800-2200", "P", "SAm"},
                                      {6070000, "Channel 292", "0000-2400", "E", "Eu"},
                                      {7490500, "WBCQ", "0000-0100", "E", "NAm"}}));
}

// A refused connection, an HTTP 500 and a server that never answers each produce exactly two
// texts, the second beginning "Erreur réseau : " with a detail after it. The 500 case also
// requires "500" in that detail; an empty error_part always matches. The old row stays each time.
TEST_F(EibiDownloadTest, NetworkFailuresLeaveTheTableAsItWas) {
    HttpTestServer failing(HttpTestServer::Answer::ServerError);
    HttpTestServer stalling(HttpTestServer::Answer::Stall);
    // Two one-second limits make the stalling server fail quickly instead of after the default
    // wait.
    const platform::HttpOptions quick{1000ms, 1000ms};
    const struct {
        const char* name;
        std::string url;
        const char* error_part;
    } cases[] = {
        {"refused", HttpTestServer::refused_url(), ""},
        {"status 500", failing.url(), "500"},
        {"stalled", stalling.url(), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto texts = download(folder.db(), c.url, repainter, quick);
        ASSERT_EQ(texts.size(), 2u);
        EXPECT_EQ(texts[0], "Téléchargement de la base EiBi (A26)...");
        const std::string prefix = "Erreur réseau : ";
        ASSERT_TRUE(texts[1].starts_with(prefix)) << texts[1];
        EXPECT_GT(texts[1].size(), prefix.size());
        EXPECT_NE(texts[1].find(c.error_part), std::string::npos) << texts[1];
        EXPECT_EQ(eibi_search(folder.db(), "Old row", 0).size(), 1u);
    }
}

// A body cut short gets its own read-error text, distinct from the network errors, and nothing is
// imported.
TEST_F(EibiDownloadTest, ABodyCutShortIsAReadError) {
    HttpTestServer server(HttpTestServer::Answer::CutBody, kSeason);
    const auto texts = download(folder.db(), server.url(), repainter);
    EXPECT_EQ(texts, (std::vector<std::string>{"Téléchargement de la base EiBi (A26)...",
                                               "Erreur lors de la lecture des données réseau."}));
    EXPECT_EQ(eibi_search(folder.db(), "Old row", 0).size(), 1u);
}

// The header line is not stored, and the third field is ignored. A 7-field row is enough, and a
// negative frequency is stored as 0 Hz. 1e30 kHz cannot be stored, yet it is counted, which makes
// three stations in the text against two rows.
TEST(SeasonImport, RowRules) {
    test::TempFolder folder;
    (void)load_memories(folder.db());
    const auto result = import_season(folder.db(),
                                      "kHz;x;x;x;x;x;x\n"
                                      "6070;0000-2400;ignored;DEU;Channel 292;E;Eu\n"
                                      "-5;0000-0100;;X;Negative;E;Eu\n"
                                      "1e30;0000-0100;;X;Huge;E;Eu\n");
    EXPECT_EQ(result.outcome, SeasonImport::Outcome::Stored);
    // The huge one cannot be stored but is still counted.
    EXPECT_EQ(season_import_text(result), "Succès ! 3 stations enregistrées.");
    EXPECT_EQ(eibi_search(folder.db(), "%", 0),
              (std::vector<EibiEntry>{{0, "Negative", "0000-0100", "E", "Eu"},
                                      {6070000, "Channel 292", "0000-2400", "E", "Eu"}}));
}

// The folder "missing" does not exist, so the database cannot be opened, and that failure is
// worded like a locked database.
TEST(SeasonImport, UnopenableDatabaseIsReportedAsLocked) {
    test::TempFolder folder;
    const auto result = import_season(folder.path() / "missing" / "memories.db", "6070;a;b;c;d;e;f\n");
    EXPECT_EQ(season_import_text(result), "Erreur : memories.db verrouillé.");
}

// The encoding is decided per line. A line that is valid UTF-8 is kept as it is, and any other
// line is read byte by byte as Windows-1252, overlong forms and encoded surrogates included. A
// last line without its end follows the same rule, so a lone lead byte there is read as
// Windows-1252.
TEST(SeasonBytes, Utf8IsKeptAndAnythingElseIsReadAsWindows1252) {
    const struct {
        std::string bytes;
        std::string text;
    } cases[] = {
        {"R\xC3\xA1" "dio", "Rádio"},           // already UTF-8
        {"R\xE1" "dio Par\xE1", "Rádio Pará"},  // Latin-1
        {"\x80 \x9C\xFF", "€ œÿ"},              // the Windows-1252 block
        {"\xC0\xAF", "À¯"},                     // overlong UTF-8 is not UTF-8
        {"\xED\xA0\x80", "í\xC2\xA0€"},         // nor is an encoded surrogate
        // Decided per line: one stray byte does not spoil the UTF-8 lines around it.
        {"Cr\xC3\xA8me\r\nR\xE1" "dio\r\n\xC3\x89t\xC3\xA9", "Crème\r\nRádio\r\nÉté"},
        {"\xC3\xA8\n\xC3", "è\nÃ"},  // a last line without its end
    };
    for (const auto& c : cases) {
        const auto* data = reinterpret_cast<const unsigned char*>(c.bytes.data());
        EXPECT_EQ(decode_season_bytes({data, c.bytes.size()}), c.text) << c.text;
    }
}

// The environment variable wins over the "eibi_url" setting, and the setting over the publisher's
// address; an empty setting counts as none. An address with a path is used as it is. A bare site,
// with or without a final slash, gets the season's file path. setenv changes the whole process, so
// the variable is unset again at the end for the other tests.
TEST(EibiUrl, EnvironmentThenSettingThenPublisher) {
    const EibiSeason b26{'B', 2026};
    ::unsetenv(kEibiUrlEnvironment);
    EXPECT_EQ(eibi_url({}, b26), "http://www.eibispace.de/dx/sked-b26.csv");
    EXPECT_EQ(eibi_url({}, {'A', 2027}), "http://www.eibispace.de/dx/sked-a27.csv");
    EXPECT_EQ(eibi_url({{"eibi_url", ""}}, b26), "http://www.eibispace.de/dx/sked-b26.csv");
    // A full address is used as it is, a bare site gets the season's file.
    EXPECT_EQ(eibi_url({{"eibi_url", "http://mirror/dx/sked-a26.csv"}}, b26), "http://mirror/dx/sked-a26.csv");
    EXPECT_EQ(eibi_url({{"eibi_url", "https://mirror.example"}}, b26), "https://mirror.example/dx/sked-b26.csv");
    EXPECT_EQ(eibi_url({{"eibi_url", "https://mirror.example/"}}, b26), "https://mirror.example/dx/sked-b26.csv");
    ::setenv(kEibiUrlEnvironment, "http://127.0.0.1:1/x.csv", 1);
    EXPECT_EQ(eibi_url({{"eibi_url", "http://mirror/dx/sked-a26.csv"}}, b26), "http://127.0.0.1:1/x.csv");
    ::setenv(kEibiUrlEnvironment, "http://127.0.0.1:1", 1);
    EXPECT_EQ(eibi_url({}, b26), "http://127.0.0.1:1/dx/sked-b26.csv");
    ::unsetenv(kEibiUrlEnvironment);
}

// timegm reads the fields as UTC, unlike mktime, so the cases do not depend on the machine's time
// zone.
std::int64_t utc(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return ::timegm(&t);
}

// A season runs from 01:00 UTC on the last Sunday of March until 01:00 UTC on the last Sunday of
// October; B is the rest of the year. A B season keeps the year it began, so January 2026 is B25.
// Only two digits of the year are kept, so 2100 gives 00. file_path is "/dx/sked-" plus the
// lower-case code and ".csv".
TEST(EibiSeasonOfDate, ChangesAtTheClockChangeAndWinterKeepsItsStartYear) {
    const struct {
        std::int64_t when;
        const char* code;
        const char* path;
    } cases[] = {
        {utc(2026, 1, 10, 12, 0, 0), "B25", "/dx/sked-b25.csv"},
        {utc(2026, 3, 28, 23, 59, 59), "B25", "/dx/sked-b25.csv"},
        // Last Sunday of March 2026 is the 29th: A from 01:00 UTC, when Europe's clocks move.
        {utc(2026, 3, 29, 0, 59, 59), "B25", "/dx/sked-b25.csv"},
        {utc(2026, 3, 29, 1, 0, 0), "A26", "/dx/sked-a26.csv"},
        {utc(2026, 7, 1, 0, 0, 0), "A26", "/dx/sked-a26.csv"},
        // Last Sunday of October 2026 is the 25th.
        {utc(2026, 10, 25, 0, 59, 59), "A26", "/dx/sked-a26.csv"},
        {utc(2026, 10, 25, 1, 0, 0), "B26", "/dx/sked-b26.csv"},
        {utc(2026, 12, 15, 12, 0, 0), "B26", "/dx/sked-b26.csv"},
        {utc(2026, 12, 31, 23, 59, 59), "B26", "/dx/sked-b26.csv"},
        {utc(2027, 1, 1, 0, 0, 0), "B26", "/dx/sked-b26.csv"},
        // 2027: 28 March and 31 October.
        {utc(2027, 3, 28, 0, 59, 59), "B26", "/dx/sked-b26.csv"},
        {utc(2027, 3, 28, 1, 0, 0), "A27", "/dx/sked-a27.csv"},
        {utc(2027, 10, 31, 0, 59, 59), "A27", "/dx/sked-a27.csv"},
        {utc(2027, 10, 31, 1, 0, 0), "B27", "/dx/sked-b27.csv"},
        // Two digits across the century.
        {utc(2100, 2, 1, 0, 0, 0), "B99", "/dx/sked-b99.csv"},
        {utc(2100, 6, 1, 0, 0, 0), "A00", "/dx/sked-a00.csv"},
    };
    for (const auto& c : cases) {
        const EibiSeason season = eibi_season(c.when);
        EXPECT_EQ(season.code(), c.code) << c.when;
        EXPECT_EQ(season.file_path(), c.path) << c.when;
    }
}

// The endless answer serves the season rows without their header line, so every line is a valid
// row. The download must still stop at its 16 MB limit within 10 s, with a network error and the
// old row untouched.
TEST_F(EibiDownloadTest, AnEndlessBodyIsANetworkErrorAtItsLimit) {
    HttpTestServer server(HttpTestServer::Answer::Endless, kSeason.substr(kSeason.find('\n') + 1) + "\r\n");
    const auto begin = std::chrono::steady_clock::now();
    const auto texts = download(folder.db(), server.url(), repainter);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 10s);
    EXPECT_EQ(texts, (std::vector<std::string>{"Téléchargement de la base EiBi (A26)...",
                                               "Erreur réseau : réponse trop volumineuse (plus de 16 Mo)"}));
    EXPECT_EQ(eibi_search(folder.db(), "%", 0).size(), 1u);
}

TEST_F(EibiDownloadTest, AStoppedImportLeavesTheTableAsItWas) {
    std::string rows;
    // 5000 rows with distinct frequencies from 3000 to 7999 kHz.
    for (int i = 0; i < 5000; ++i) rows += std::to_string(3000 + i) + ";0000-2400;;DEU;Station " + std::to_string(i) + ";E;Eu\n";
    std::atomic<bool> stop{true};
    // With the flag already raised the import reports Stopped and the table keeps its single old
    // row. Once the flag is cleared, the same rows are all stored.
    const SeasonImport stopped = import_season(folder.db(), rows, &stop);
    EXPECT_EQ(stopped.outcome, SeasonImport::Outcome::Stopped);
    EXPECT_EQ(eibi_search(folder.db(), "%", 0).size(), 1u);
    stop = false;
    EXPECT_EQ(import_season(folder.db(), rows, &stop).stations, 5000u);
}

// run_eibi_download runs on the calling thread with no repainter, so its texts are already in the
// channel when it returns and try_recv needs no wait. The given season B 2026 shows up as B26 in
// the first text.
TEST_F(EibiDownloadTest, TheFirstTextNamesTheSeason) {
    HttpTestServer server(HttpTestServer::Answer::ServerError);
    auto [tx, rx] = make_channel<std::string>();
    EibiDownloadConfig config{server.url(), folder.db(), {500ms, 500ms}, std::move(tx), nullptr, {'B', 2026}};
    run_eibi_download(std::move(config));
    std::string first;
    ASSERT_EQ(rx.try_recv(first), RecvStatus::Value);
    EXPECT_EQ(first, "Téléchargement de la base EiBi (B26)...");
}

// Two servers are tried: one that never answers and one that sends slowly. The test waits for the
// first text and the server's connection, then 200 ms more so the request is under way.
// stop_and_join must then return within 1 s, with no text after the first and nothing imported.
TEST_F(EibiDownloadTest, StoppingEndsAWaitingDownloadQuicklyAndImportsNothing) {
    for (const auto answer : {HttpTestServer::Answer::Stall, HttpTestServer::Answer::Trickle}) {
        HttpTestServer server(answer, kSeason);
        auto [tx, rx] = make_channel<std::string>();
        EibiDownload worker = start_eibi_download({server.url(), folder.db(), {}, std::move(tx), nullptr, {}});
        std::string text;
        ASSERT_EQ(rx.recv_for(text, 5s), RecvStatus::Value);
        while (server.connections() == 0) std::this_thread::sleep_for(5ms);
        std::this_thread::sleep_for(200ms);

        const auto raised = std::chrono::steady_clock::now();
        worker.stop_and_join();
        EXPECT_LT(std::chrono::steady_clock::now() - raised, 1s);
        // Closed rather than empty: the worker has ended and let go of its sender.
        EXPECT_EQ(rx.try_recv(text), RecvStatus::Closed);  // nothing after the first text
        EXPECT_EQ(eibi_search(folder.db(), "%", 0).size(), 1u);
    }
}

}  // namespace
}  // namespace veltrana::database
