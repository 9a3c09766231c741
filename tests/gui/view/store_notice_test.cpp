// memories.db that cannot be read or written, as the user sees it: the main
// bar says what and why, the memory list says it too, and nothing the program
// could not read is written over. Real files: a second connection holding the
// lock of a rollback-journal database, a read-only folder, a damaged file, a
// file size limit standing for a full disk.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "database/database.hpp"
#include "database/settings.hpp"
#include "gui/app/app_fixture.hpp"
#include "gui/view/desktop.hpp"
#include "headless_host.hpp"
#include "platform/file_faults.hpp"

namespace veltrana::testing {
namespace {

using app::WindowId;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;

std::string file_bytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Another program holding memories.db in rollback-journal mode: its exclusive
// lock keeps readers out too, which a WAL database would not.
class ForeignLock {
public:
    explicit ForeignLock(const std::filesystem::path& db) : connection_(database::open_database(db)) {
        EXPECT_TRUE(connection_.ok());
        EXPECT_TRUE(connection_.value().exec("PRAGMA journal_mode = DELETE").ok());
        EXPECT_TRUE(connection_.value().exec("BEGIN EXCLUSIVE").ok());
    }
    ~ForeignLock() { release(); }
    void release() {
        if (held_) (void)connection_.value().exec("ROLLBACK");
        held_ = false;
    }

private:
    database::Result<database::Connection> connection_;
    bool held_ = true;
};

struct StoreNotice : ::testing::Test {
    std::filesystem::path dir = make_temp_dir();
    std::filesystem::path db = dir / "memories.db";
    ManualClock clock;
    std::ostringstream out, err;
    std::unique_ptr<app::App> app;
    HeadlessHost host;
    std::unique_ptr<view::Desktop> desktop;

    void TearDown() override {
        ::chmod(dir.c_str(), 0755);
        desktop.reset();
        if (app) app->shutdown();
        app.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    void start() {
        app::AppEnvironment env;
        env.data_dir = dir;
        env.clock = &clock;
        env.list_ports = [] { return std::optional<std::vector<std::string>>(std::vector<std::string>{}); };
        env.out = &out;
        env.err = &err;
        app = std::make_unique<app::App>(env);
        desktop = std::make_unique<view::Desktop>(*app, host, view::standard_contents());
        host.log_text = true;
    }
    // A first run that leaves its own settings in the file, then no connection.
    void first_run() {
        start();
        app->radio.values[comm::ValueId::AfGain] = 12;
        app->settings.port_name = "/dev/ttyUSB7";
        frame();
        ASSERT_FALSE(frame(true));
        desktop.reset();
        app->shutdown();
        app.reset();
        host.windows.clear();
        ASSERT_EQ(database::load_settings(db).at("af_gain"), "12");
        ASSERT_FALSE(std::filesystem::exists(dir / "memories.db-wal"));
    }
    // One update and one drawing; `close` presses the main window's close button.
    bool frame(bool close = false) {
        if (close) host.windows["root"].info.close_requested = true;
        app->before_draw();
        const bool keep = desktop->draw_frame();
        host.end_frame();
        return keep;
    }
    std::string bar() { return host.windows["root"].text; }
    // The main window's height as last asked for: the bar, and a line for the notice.
    float bar_height() { return host.windows["root"].asked_size.y; }
};

TEST_F(StoreNotice, ALockedDatabaseAtStartIsSaidAndItsSettingsAreNotWrittenOver) {
    first_run();
    const auto before = database::load_settings(db);
    {
        ForeignLock lock(db);
        start();
    }
    app->window(WindowId::Memories).visible = true;
    frame();
    frame();
    EXPECT_THAT(bar(),
                HasSubstr("⚠️ memories.db illisible (base verrouillée par un autre programme) : réglages par "
                          "défaut, rien ne sera enregistré"));
    EXPECT_THAT(host.windows["mem"].text,
                HasSubstr("⚠️ Mémoires illisibles : base verrouillée par un autre programme."));
    EXPECT_EQ(bar_height(), 71);
    EXPECT_EQ(app->radio.values[comm::ValueId::AfGain], 60);

    // Neither a save point of the run nor the exit writes the defaults over the file.
    app->radio.values[comm::ValueId::AfGain] = 99;
    app->reset_window_layout();
    EXPECT_FALSE(frame(true));
    EXPECT_EQ(database::load_settings(db), before);
}

// What the start reads is unreadable: the main bar says why, in French, and
// the file is left exactly as it was, though the fault is over by the exit.
TEST_F(StoreNotice, AnUnreadableDatabaseAtStartIsSaidAndLeftUntouched) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> spoil;  // once, before the start
        std::function<std::shared_ptr<void>()> fault;             // held during the start
        const char* reason;
    };
    const Case cases[] = {
        {"read-only folder", [](const std::filesystem::path& d) { ::chmod(d.c_str(), 0555); },
         [] { return std::make_shared<test::WithoutPermissionOverride>(); },
         "écriture refusée (fichier ou dossier en lecture seule ?)"},
        {"damaged file",
         [](const std::filesystem::path& d) {
             // Page 1 past its header: the schema's own b-tree.
             std::fstream f(d / "memories.db", std::ios::binary | std::ios::in | std::ios::out);
             f.seekp(100);
             const std::string noise(3000, '\xA5');
             f.write(noise.data(), static_cast<std::streamsize>(noise.size()));
         },
         [] { return std::shared_ptr<void>(); }, "base endommagée"},
        {"full disk", [](const std::filesystem::path&) {}, [] { return std::make_shared<test::FileSizeLimit>(0); },
         "erreur de lecture ou d'écriture du disque (disque plein ?)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        first_run();
        c.spoil(dir);
        const std::string before = file_bytes(db);
        {
            const auto fault = c.fault();
            start();
        }
        ::chmod(dir.c_str(), 0755);
        app->window(WindowId::Memories).visible = true;
        frame();
        frame();
        EXPECT_THAT(bar(), HasSubstr(std::string("⚠️ memories.db illisible (") + c.reason + ")"));
        EXPECT_THAT(host.windows["mem"].text, HasSubstr(std::string("⚠️ Mémoires illisibles : ") + c.reason));
        EXPECT_THAT(host.windows["mem"].text, Not(HasSubstr("Aucune mémoire enregistrée.")));
        EXPECT_FALSE(frame(true));
        desktop.reset();
        app->shutdown();
        app.reset();
        host.windows.clear();
        EXPECT_EQ(file_bytes(db), before);
        for (const char* name : {"memories.db", "memories.db-wal", "memories.db-shm"})
            std::filesystem::remove(dir / name);
    }
}

TEST_F(StoreNotice, AFailedExitSaveIsSaidBeforeTheWindowsCloseAndASecondCloseEnds) {
    first_run();
    start();
    frame();
    app->radio.values[comm::ValueId::AfGain] = 77;
    ForeignLock lock(db);
    EXPECT_TRUE(frame(true));
    frame();
    EXPECT_THAT(bar(),
                HasSubstr("⚠️ Réglages non enregistrés (base verrouillée par un autre programme). Fermez à "
                          "nouveau pour quitter sans enregistrer"));
    lock.release();
    // Closed again, the program tries once more and ends.
    EXPECT_FALSE(frame(true));
    EXPECT_EQ(database::load_settings(db).at("af_gain"), "77");
}

TEST_F(StoreNotice, ASaveMeetingALockDoesNotFreezeTheWindowsAndIsMadeLater) {
    first_run();
    start();
    frame();
    ForeignLock lock(db);
    const auto began = std::chrono::steady_clock::now();
    app->reset_window_layout();  // "Recentrer" saves
    EXPECT_LT(std::chrono::steady_clock::now() - began, 1s);
    frame();
    EXPECT_THAT(bar(),
                HasSubstr("⚠️ Réglages non enregistrés (base verrouillée par un autre programme) : nouvel "
                          "essai dans 5 s"));
    frame();
    EXPECT_EQ(bar_height(), 71);
    lock.release();
    clock.advance(4s);
    frame();
    EXPECT_EQ(database::load_settings(db).at("show_clock_window"), "0");
    clock.advance(1s);
    frame();
    frame();
    EXPECT_EQ(database::load_settings(db).at("show_clock_window"), "1");
    EXPECT_THAT(bar(), Not(HasSubstr("Réglages non enregistrés")));
    EXPECT_EQ(bar_height(), 45);
}

}  // namespace
}  // namespace veltrana::testing
