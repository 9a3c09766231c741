/*
 * Drives the App through the shared fixture to check what a first start creates and shows, what a
 * settings export writes, what a shutdown followed by a fresh make_app restores, and how
 * frequencies are clamped to the selected model's range. The restart tests call shutdown before
 * resetting the pointer, so that the values reach memories.db before the next App reads them. They
 * then check the result both through the new App and by reading the file directly with
 * load_settings. A derived fixture moves the data folder to a path with accented and Cyrillic
 * characters before the test body runs.
 */
#include "app_fixture.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "database/settings.hpp"
#include "platform/utf8_path.hpp"

namespace veltrana::testing {
namespace {

// The fixture's App has already started by the time the body runs, so the files must exist at
// once. A first start holds 23 memories, and of the four windows checked only the scope starts
// hidden.
TEST_F(AppFixture, FirstStartUsesTheDefaultsAndCreatesTheFiles) {
    EXPECT_TRUE(std::filesystem::exists(dir / "memories.db"));
    EXPECT_TRUE(std::filesystem::exists(dir / "info.txt"));
    EXPECT_EQ(app->stations.memories.size(), 23u);
    EXPECT_EQ(app->radio.vfo().frequency, 14'074'000u);
    EXPECT_EQ(app->settings.baud_rate, 115200u);
    EXPECT_EQ(app->session.status_text, app::kReadyText);
    EXPECT_TRUE(app->window(app::WindowId::Vfo).visible);
    EXPECT_TRUE(app->window(app::WindowId::Mid).visible);
    EXPECT_TRUE(app->window(app::WindowId::Right).visible);
    EXPECT_FALSE(app->window(app::WindowId::Scope).visible);
    // 10 is the default x of the VFO window, the same value reset_window_layout restores further
    // down.
    EXPECT_EQ(app->window(app::WindowId::Vfo).position[0], 10.0f);
}

TEST_F(AppFixture, ASettingsExportInAFirstSessionWritesTheRunningSettings) {
    app->set_frequency(7'074'000);
    // The export runs in the same session with no restart, so the file must hold the 7074000 set
    // just before, not a value read from the database.
    app->csv_export(app::App::CsvTable::Settings);
    EXPECT_EQ(app->stations.csv_status, "Réglages exportés !");
    std::ifstream in(dir / "settings_backup.csv");
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    EXPECT_TRUE(text.starts_with("key;value\n")) << text;
    EXPECT_NE(text.find("\nselected_radio;IC-7300\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nfrequency_a;7074000\n"), std::string::npos) << text;
    // One line per settings key plus the header gives kSettingsKeyCount + 1 newlines, so a key
    // that is missing or written twice changes the count.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), static_cast<long>(database::kSettingsKeyCount) + 1);
}

TEST_F(AppFixture, RestartRestoresRadioStateThemeWindowsAndGeometry) {
    app->radio.active_vfo = true;
    app->radio.vfos[1].frequency = 7'100'000;
    app->radio.vfos[1].mode = 0x03;
    app->radio.values[comm::ValueId::RfPower] = 42;
    app->radio.tx_lock = true;
    app->settings.theme = ThemeId::Light;
    app->settings.vfo_step = 1000;
    app->window(app::WindowId::Scope).visible = true;
    app->window(app::WindowId::Vfo).visible = false;
    app->window(app::WindowId::Mid).size[0] = 312.5f;
    app->window(app::WindowId::Clock).position[1] = 640.0f;
    // The exit save happens in shutdown; resetting the pointer alone would leave these changes
    // unsaved for the next make_app.
    app->shutdown();
    app.reset();

    make_app();
    EXPECT_TRUE(app->radio.active_vfo);
    EXPECT_EQ(app->radio.vfo().frequency, 7'100'000u);
    EXPECT_EQ(app->radio.vfo().mode, 0x03);
    // VFO A keeps its default 14074000 because only VFO B was changed, so the restore must not
    // copy B's values onto A.
    EXPECT_EQ(app->radio.vfos[0].frequency, 14'074'000u);
    EXPECT_EQ(app->radio.values[comm::ValueId::RfPower], 42);
    EXPECT_TRUE(app->radio.tx_lock);
    EXPECT_EQ(app->settings.theme, ThemeId::Light);
    EXPECT_EQ(app->settings.vfo_step, 1000u);
    EXPECT_TRUE(app->window(app::WindowId::Scope).visible);
    EXPECT_FALSE(app->window(app::WindowId::Vfo).visible);
    EXPECT_EQ(app->window(app::WindowId::Mid).size[0], 312.5f);
    EXPECT_EQ(app->window(app::WindowId::Clock).position[1], 640.0f);
    // The width is stored as the text "312.5", so the fractional part must survive the trip
    // through the database.
    EXPECT_EQ(database::load_settings(dir / "memories.db").at("mid_window_width"), "312.5");
}

// Every file of the program in a folder named with accents and with Cyrillic,
// outside the Windows ANSI code page: the base, the settings, the CSV backups,
// the mini-wiki file and the waterfall history are written there and read back.
struct NonAsciiFolderApp : AppFixture {
    NonAsciiFolderApp() {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing; remove deletes only an
        // empty directory, which this one still is.
        std::filesystem::remove(dir, ec);  // the fixture's own, still empty
        // The process id in the name keeps test processes running at the same time out of each
        // other's folders.
        dir = std::filesystem::temp_directory_path() /
              platform::utf8_path("veltrana-Frédéric-Шрифты-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
    }
};

TEST_F(NonAsciiFolderApp, TheProgramsFilesLiveInAFolderNamedOutsideTheCodePage) {
    EXPECT_TRUE(std::filesystem::exists(dir / "memories.db"));
    EXPECT_TRUE(std::filesystem::exists(dir / "info.txt"));
    EXPECT_FALSE(app->wiki_text.empty());
    app->settings.theme = ThemeId::Light;
    app->window(app::WindowId::Clock).position[1] = 640.0f;
    app->csv_export(app::App::CsvTable::Memories);
    EXPECT_TRUE(std::filesystem::exists(dir / "memories_backup.csv")) << app->stations.csv_status;
    app->shutdown();
    app.reset();

    make_app();
    EXPECT_EQ(app->settings.theme, ThemeId::Light);
    EXPECT_EQ(app->window(app::WindowId::Clock).position[1], 640.0f);
    EXPECT_EQ(app->stations.memories.size(), 23u);
    // Importing the file just exported leaves the count at 23, so the same rows do not end up in
    // the list twice.
    app->csv_import(app::App::CsvTable::Memories);
    EXPECT_EQ(app->stations.memories.size(), 23u) << app->stations.csv_status;
    EXPECT_EQ(database::load_settings(dir / "memories.db").at("clock_window_y"), "640");
}

// Config was shown before the reset and is still shown after it, so the reset adds the eight
// listed windows and hides nothing.
TEST_F(AppFixture, RecentrerRestoresTheDefaultLayoutAndSaves) {
    app->window(app::WindowId::Vfo).position[0] = 999;
    app->window(app::WindowId::Vfo).open = true;
    app->window(app::WindowId::Config).visible = true;
    app->reset_window_layout();
    EXPECT_EQ(app->window(app::WindowId::Vfo).position[0], 10.0f);
    EXPECT_FALSE(app->window(app::WindowId::Vfo).open);
    for (auto id : {app::WindowId::Vfo, app::WindowId::Mid, app::WindowId::Right, app::WindowId::Scope,
                    app::WindowId::Clock, app::WindowId::Menu, app::WindowId::Keyer, app::WindowId::Memories})
        EXPECT_TRUE(app->window(id).visible);
    EXPECT_TRUE(app->window(app::WindowId::Config).visible);
    // The reset saves at once; no shutdown has run, yet the database already holds the default
    // layout.
    const auto saved = database::load_settings(dir / "memories.db");
    EXPECT_EQ(saved.at("show_menu_window"), "1");
    EXPECT_EQ(saved.at("vfo_window_x"), "10");
}

TEST_F(AppFixture, SetFrequencyClampsToTheModelsRange) {
    // For the default model, 10 Hz is raised to 30000 and 144.3 MHz is lowered to 74.8 MHz. Once
    // selected_radio is set to the IC-9700, the same 144.3 MHz passes unchanged and lands on VFO
    // A, the active one.
    app->set_frequency(10);
    EXPECT_EQ(app->radio.vfo().frequency, 30'000u);
    app->set_frequency(144'300'000);
    EXPECT_EQ(app->radio.vfo().frequency, 74'800'000u);
    app->settings.selected_radio = comm::RadioModel::Ic9700;
    app->set_frequency(144'300'000);
    EXPECT_EQ(app->radio.vfo().frequency, 144'300'000u);
    EXPECT_EQ(app->radio.vfos[0].frequency, 144'300'000u);
}

// A memory stored while another model was selected is tuned within this one's range.
TEST_F(AppFixture, RecallMemoryClampsToTheModelsRange) {
    connect_alive();
    database::Memory m;
    m.frequency = 145'500'000;
    m.mode = comm::OperatingMode::Fm;
    const auto from = sim->next_sequence();
    app->recall_memory(m);
    EXPECT_EQ(app->radio.vfo().frequency, 74'800'000u);
    EXPECT_EQ(app->radio.vfos[0].frequency, 74'800'000u);
    EXPECT_EQ(app->session.last_sent_frequency, 74'800'000u);
    // The clamped frequency must reach the simulator within 3 s, and no 05 frame since `from` may
    // carry the unclamped 145.5 MHz.
    EXPECT_TRUE(sim->wait_for_frame(
        [&](const comm::Bytes& b) { return b == set_frequency_frame(0x94, 74'800'000); }, std::chrono::seconds(3),
        from));
    for (const auto& f : received_since(from, {0x05})) EXPECT_NE(f, set_frequency_frame(0x94, 145'500'000));
}

// demo_port chooses where to connect, but the exit save still writes the COM7 from the settings.
TEST_F(AppFixture, DemoPortIsUsedButNeverSaved) {
    app->settings.port_name = "COM7";
    app->demo_port = sim->port_path();
    connect_alive();
    app->shutdown();
    EXPECT_EQ(database::load_settings(dir / "memories.db").at("port_name"), "COM7");
}

}  // namespace
}  // namespace veltrana::testing
