/*
 * Drives the menu, clock, configuration and server-section views headlessly through a TestDriver
 * against a real App built in a temporary data folder, then checks the App's settings and state
 * after simulated clicks, typing and key taps. The fixture builds each App with a manual clock, an
 * empty serial-port list and string streams for its output, and deletes the folder when the test
 * ends. Clicks and item lookups only work on what the last drawn frame recorded, so every test
 * draws once before it clicks. A few plain tests at the end check text helpers: the rigctld status
 * line and the guide file addresses.
 */
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <thread>

#include "database/settings.hpp"
#include "gui/app/app_fixture.hpp"
#include "gui/view/theme.hpp"
#include "gui/view/server_section.hpp"
#include "gui/view/tool_windows.hpp"
#include "headless_host.hpp"
#include "platform/utf8_path.hpp"
#ifndef _WIN32
#include "platform/secret_service.hpp"
#endif

namespace veltrana::testing {
namespace {

using app::WindowId;

// Drop-down lists record no label, only their id: find them by the id their label hashes to.
const ui::ItemRecord* find_combo(ui::TestDriver& driver, const char* label) {
    // The window lookup and the hashing below act on ImGui's current context, so the driver's
    // context is made current first.
    driver.make_current();
    ImGuiWindow* window = ImGui::FindWindowByName("##content");
    if (!window) return nullptr;
    // Hashing the label with the window's ID as seed gives the id ImGui assigns to a widget with
    // that label drawn directly in "##content". A combo drawn inside a child or pushed id scope
    // would hash differently and would not be found.
    const ImGuiID id = ImHashStr(label, 0, window->ID);
    // Only the items recorded in the last frame are searched, so a combo that was not drawn in
    // that frame gives null.
    for (const auto& item : driver.items().last_frame())
        if (item.id == id) return &item;
    return nullptr;
}

bool click_combo(ui::TestDriver& driver, const char* label) {
    const auto* item = find_combo(driver, label);
    if (!item) return false;
    // The click lands on the centre of the recorded rectangle, which opens the combo's popup.
    driver.click_at(item->centre());
    driver.frame();  // a new popup is measured, hidden, in its first frame
    return true;
}

// Each test gets its own temporary data folder and an App set up by make_app, drawn by a driver
// sized 600 by 700 with the shared fonts.
struct ToolWindowFixture : ::testing::Test {
    std::filesystem::path dir = make_temp_dir();
    ManualClock clock;
    std::ostringstream out, err;
    std::unique_ptr<app::App> app;
    ui::TestDriver driver{shared_fonts(), {600, 700}};

    void SetUp() override { make_app(); }
    // This is kept apart from SetUp so that a test can build a new App partway through on the same
    // folder and clock, as the system-store test does.
    void make_app() {
        app::AppEnvironment env;
        env.data_dir = dir;
        env.clock = &clock;
        // The optional holds an empty list, so the port listing reports that it succeeded but
        // found no ports, rather than returning nullopt.
        env.list_ports = [] { return std::optional<std::vector<std::string>>(std::vector<std::string>{}); };
        env.out = &out;
        env.err = &err;
        app = std::make_unique<app::App>(env);
    }
    void TearDown() override {
        // The App is released before its data folder is removed. The error_code overload keeps a
        // failed removal from throwing during teardown.
        app.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

// The VFO entry starts checked, so the first click hides that window and the second shows it
// again. For the other entries, one click is expected to make the window visible. The keyer is
// tracked by its own keyer_visible flag instead of a window entry.
TEST_F(ToolWindowFixture, MenuCheckBoxesShowAndHideWindows) {
    driver.set_draw([&] { view::draw_menu(*app); });
    driver.frame();
    ASSERT_TRUE(driver.click("🎛 Double VFO & Modes"));
    EXPECT_FALSE(app->window(WindowId::Vfo).visible);
    ASSERT_TRUE(driver.click("🎛 Double VFO & Modes"));
    EXPECT_TRUE(app->window(WindowId::Vfo).visible);
    ASSERT_TRUE(driver.click("⚙ Configuration COM"));
    EXPECT_TRUE(app->window(WindowId::Config).visible);
    ASSERT_TRUE(driver.click("🎙 Lanceur d'Appel"));
    EXPECT_TRUE(app->keyer_visible);
    ASSERT_TRUE(driver.click("⏰ Horloge UTC / CET"));
    EXPECT_TRUE(app->window(WindowId::Clock).visible);
}

// Stores every delayed repaint request so a test can read which delay the view asked for.
// Immediate repaint requests are ignored.
class DelayRecorder final : public Repainter {
public:
    void request_repaint() override {}
    void request_repaint_after(std::chrono::milliseconds delay) override { delays.push_back(delay); }
    std::vector<std::chrono::milliseconds> delays;
};

// With the radio idle nothing else draws a frame: the clock asks for the one that
// shows its next second.
TEST_F(ToolWindowFixture, TheClockAsksForTheFrameOfItsNextSecond) {
    // The App is built by hand here instead of through make_app, because its environment must
    // carry the recorder as the repainter.
    auto recorder = std::make_shared<DelayRecorder>();
    app::AppEnvironment env;
    env.data_dir = dir;
    env.clock = &clock;
    env.repaint = recorder;
    env.list_ports = [] { return std::optional<std::vector<std::string>>(std::vector<std::string>{}); };
    env.out = &out;
    env.err = &err;
    app = std::make_unique<app::App>(env);
    driver.set_draw([&] { view::draw_clock(*app); });
    // Each pair is a UTC time in milliseconds and the expected wait until the next whole second.
    // At an exact second the wait is 1000 ms, at 750 ms past a second it is 250 ms, and at 999 ms
    // past it is 1 ms.
    for (const auto& [utc_ms, wait] : {std::pair{1'765'800'000'000LL, 1000}, {1'765'800'000'750LL, 250},
                                       {1'765'800'000'999LL, 1}}) {
        clock.set_utc_milliseconds(utc_ms);
        // Clearing before each frame makes back() the last request made by that frame alone.
        recorder->delays.clear();
        driver.frame();
        ASSERT_FALSE(recorder->delays.empty()) << utc_ms;
        EXPECT_EQ(recorder->delays.back(), std::chrono::milliseconds(wait)) << utc_ms;
    }
}

TEST_F(ToolWindowFixture, ThemeChoiceChangesTheStyleInTheNextFrame) {
    driver.set_draw([&] {
        // The theme is applied before the menu is drawn, so a theme picked in the menu reaches the
        // style only in the following frame.
        view::apply_theme(app->settings.theme);
        view::draw_menu(*app);
    });
    driver.frame();
    // This is the window background of the starting theme, read after the first frame.
    const ImVec4 dark = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
    ASSERT_TRUE(driver.click("Clair (Blanc lumineux)"));
    EXPECT_EQ(app->settings.theme, ThemeId::Light);
    driver.frame();
    driver.make_current();
    const ImVec4 light = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
    // Only the red channel is compared. Scaled to 0–255, the light theme's panel fill must be
    // about 255 and its popup background about 244, each within 0.6.
    EXPECT_NE(dark.x, light.x);
    EXPECT_NEAR(light.x * 255.0f, 255.0f, 0.6f);  // the panel fill of the light theme
    EXPECT_NEAR(ImGui::GetStyle().Colors[ImGuiCol_PopupBg].x * 255.0f, 244.0f, 0.6f);
}

// Picking a model sets that model's baud rate: 19200 for the IC-7100 and 115200 for the IC-7300.
// Picking the model that is already selected leaves a hand-set 4800 alone, so the rate changes
// only when the model changes.
TEST_F(ToolWindowFixture, ModelChoiceSetsTheBaudRateAndTheFormIsLockedWhileConnected) {
    driver.set_draw([&] { view::draw_config(*app); });
    driver.frame();
    ASSERT_TRUE(click_combo(driver, "##model"));
    ASSERT_TRUE(driver.click("Icom IC-7100"));
    EXPECT_EQ(app->settings.selected_radio, comm::RadioModel::Ic7100);
    EXPECT_EQ(app->settings.baud_rate, 19200u);
    ASSERT_TRUE(click_combo(driver, "##model"));
    ASSERT_TRUE(driver.click("Icom IC-7300"));
    EXPECT_EQ(app->settings.baud_rate, 115200u);
    // Choosing the model already selected changes nothing.
    app->settings.baud_rate = 4800;
    ASSERT_TRUE(click_combo(driver, "##model"));
    ASSERT_TRUE(driver.click("Icom IC-7300"));
    EXPECT_EQ(app->settings.baud_rate, 4800u);

    // Two frames give the view time to draw the locked form. Once connected, the combo can still
    // be clicked, but its model entries are not offered.
    app->radio.connected = true;
    driver.frames(2);
    ASSERT_TRUE(click_combo(driver, "##model"));
    EXPECT_EQ(driver.find_item("Icom IC-7100"), nullptr);
    app->radio.connected = false;
}

TEST_F(ToolWindowFixture, AManualPortCanBeTypedWithNoPortDetected) {
    driver.set_draw([&] { view::draw_config(*app); });
    driver.frame();
    // The port combo is drawn even though no port was found; the manual field next to it receives
    // the typed name.
    ASSERT_NE(find_combo(driver, "##port"), nullptr);
    ASSERT_TRUE(driver.click("##manual_port"));
    driver.text("COM7");
    driver.frames(2);
    // This checks only that the typed text appears in the stored name.
    EXPECT_NE(app->settings.port_name.find("COM7"), std::string::npos);
}

TEST_F(ToolWindowFixture, TheNetworkIsOfferedToNetworkModelsAndLocksTheSerialControls) {
    driver.set_draw([&] { view::draw_config(*app); });
    driver.frame();
    // The IC-7300 has no network port.
    ASSERT_TRUE(driver.click("réseau"));
    EXPECT_EQ(app->settings.link_type, "serial");
    EXPECT_EQ(driver.find_item("##network_host"), nullptr);

    // The model is changed directly on the App. Two frames let the config form redraw with the
    // network choice available.
    app->select_model(comm::RadioModel::Ic705);
    driver.frames(2);
    ASSERT_TRUE(driver.click("réseau"));
    driver.frames(2);
    EXPECT_EQ(app->settings.link_type, "network");
    // Each field is clicked, given its text, and drawn for two frames before the next one. The
    // host and user go into settings, while the password goes to app->network_password. The port
    // is not typed, so the check below sees 50001, the value the App holds.
    for (const auto& [field, text] : {std::pair{"##network_host", "192.168.1.20"},
                                      {"##network_user", "alice"},
                                      {"##network_password", "s3cret-pw"}}) {
        ASSERT_TRUE(driver.click(field)) << field;
        driver.text(text);
        driver.frames(2);
    }
    EXPECT_EQ(app->settings.network_host, "192.168.1.20");
    EXPECT_EQ(app->settings.network_user, "alice");
    EXPECT_EQ(app->network_password, "s3cret-pw");
    EXPECT_EQ(app->settings.network_port, 50001);
    // The serial controls take nothing while the network is chosen.
    const std::string port = app->settings.port_name;
    (void)driver.click("##manual_port");
    driver.text("COM9");
    driver.frames(2);
    EXPECT_EQ(app->settings.port_name, port);

    // Switching back to USB sets the link to serial and removes the network fields from the next
    // frames.
    ASSERT_TRUE(driver.click("USB"));
    EXPECT_EQ(app->settings.link_type, "serial");
    driver.frames(2);
    EXPECT_EQ(driver.find_item("##network_host"), nullptr);
}

#ifndef _WIN32
// "Mémoriser" and "Oublier" work only where the system's store answers.
TEST_F(ToolWindowFixture, TheSystemStoreChoicesFollowWhetherItAnswers) {
    // Puts the App on a networked model with a host and user filled in, then draws the config form
    // so the keyring buttons are present.
    const auto network_chosen = [&] {
        app->select_model(comm::RadioModel::Ic705);
        app->settings.link_type = "network";
        app->settings.network_host = "192.168.1.20";
        app->settings.network_user = "alice";
        driver.set_draw([&] { view::draw_config(*app); });
        driver.frames(2);
    };
    {
        test::ScopedEnvironment env;
        // The session bus address points at a path that does not exist, so the system secret store
        // cannot answer.
        env.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/veltrana-bus");
        network_chosen();
        ASSERT_TRUE(driver.click("Mémoriser dans le trousseau du système"));
        driver.frames(2);
        EXPECT_FALSE(app->remember_network_password) << "no store: nothing to remember in";
        ASSERT_TRUE(driver.click("Oublier"));
        driver.frames(2);
        // With no store, Forget leaves no notice.
        EXPECT_TRUE(app->secret_notice.empty());
    }
    test::PrivateSecretService service;
    // If the service object gives a reason in skipped, the rest of the test is skipped with that
    // reason.
    if (!service.skipped.empty()) GTEST_SKIP() << service.skipped;
    make_app();
    network_chosen();
    ASSERT_TRUE(driver.click("Mémoriser dans le trousseau du système"));
    driver.frames(2);
    EXPECT_TRUE(app->remember_network_password);
    // The password is saved straight into the store so that Forget has an entry to erase. The load
    // that follows must report Missing.
    ASSERT_EQ(platform::system_secret_store()->save({"192.168.1.20", "alice"}, "s3cret-pw"), std::nullopt);
    ASSERT_TRUE(driver.click("Oublier"));
    driver.frames(2);
    EXPECT_EQ(app->secret_notice, "🗑 Mot de passe de alice@192.168.1.20 effacé du trousseau");
    EXPECT_FALSE(app->remember_network_password);
    EXPECT_EQ(platform::system_secret_store()->load({"192.168.1.20", "alice"}).status,
              platform::SecretLoad::Status::Missing);
}
#endif

TEST_F(ToolWindowFixture, TheRigctldEndpointIsSwitchedOnWithItsPort) {
    driver.set_draw([&] { view::draw_config(*app); });
    driver.frame();
    // The port field is drawn before the endpoint is switched on.
    EXPECT_EQ(driver.find_item("##rigctld_port") != nullptr, true);
    ASSERT_TRUE(driver.click("Activer (127.0.0.1 uniquement)"));
    EXPECT_TRUE(app->settings.rigctld_enabled);
    ASSERT_TRUE(driver.click("##rigctld_port"));
    // End followed by four backspaces clears the four-character value in the field. Enter then
    // commits the typed port.
    driver.key_tap(ImGuiKey_End);
    for (int i = 0; i < 4; ++i) driver.key_tap(ImGuiKey_Backspace);
    driver.text("7356");
    driver.key_tap(ImGuiKey_Enter);
    driver.frames(2);
    EXPECT_EQ(app->settings.rigctld_port, 7356);

    // Locked with the rest of the form while connected.
    app->radio.connected = true;
    driver.frames(2);
    // While connected, the click still lands on the checkbox, but the setting stays on, so the
    // control takes no input.
    ASSERT_TRUE(driver.click("Activer (127.0.0.1 uniquement)"));
    EXPECT_TRUE(app->settings.rigctld_enabled);
    app->radio.connected = false;
}

// The address is typed in hexadecimal, one no radio can have is not taken, and the
// model's own is one click away; choosing a model brings its address.
TEST_F(ToolWindowFixture, TheCivAddressIsTypedInHexAndFollowsTheModel) {
    driver.set_draw([&] { view::draw_config(*app); });
    driver.frame();
    // Helper that jumps to the end of the field, erases up to three characters, types the new hex
    // text and commits it with Enter.
    const auto type = [&](const char* text) {
        ASSERT_TRUE(driver.click("##civ_address"));
        driver.key_tap(ImGuiKey_End);
        for (int i = 0; i < 3; ++i) driver.key_tap(ImGuiKey_Backspace);
        driver.text(text);
        driver.key_tap(ImGuiKey_Enter);
        driver.frames(2);
    };
    // The address starts at 0x94. "70" is accepted, "E0" and "00" are refused and 0x70 stays, and
    // lowercase "5c" is read as 0x5C. Selecting the IC-7100 brings its own 0x88 and its 19200
    // baud.
    EXPECT_EQ(app->settings.civ_address, 0x94);
    type("70");
    EXPECT_EQ(app->settings.civ_address, 0x70);
    type("E0");  // the controller's own
    EXPECT_EQ(app->settings.civ_address, 0x70);
    type("00");
    EXPECT_EQ(app->settings.civ_address, 0x70);
    ASSERT_TRUE(driver.click("Par défaut (94h)"));
    EXPECT_EQ(app->settings.civ_address, 0x94);
    type("5c");
    EXPECT_EQ(app->settings.civ_address, 0x5C);
    app->select_model(comm::RadioModel::Ic7100);
    EXPECT_EQ(app->settings.civ_address, 0x88);
    EXPECT_EQ(app->settings.baud_rate, 19200u);
    // "Détecter" on a port that does not open says so under the button.
    app->settings.port_name = (dir / "no-such-port").string();
    ASSERT_TRUE(driver.click("Détecter"));
    for (int i = 0; i < 500 && app->detection.running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    app->before_draw();
    driver.frames(2);
    // rfind with position 0 checks that the status starts with the prefix.
    EXPECT_EQ(app->detection.status().rfind("Erreur d'ouverture: ", 0), 0u);
}

TEST_F(ToolWindowFixture, TheMenuOpensTheCwKeyer) {
    driver.set_draw([&] { view::draw_menu(*app); });
    driver.frame();
    ASSERT_TRUE(driver.click("⌨ Manipulateur CW"));
    EXPECT_TRUE(app->window(WindowId::CwKeyer).visible);
}

// A safety limit: typed in seconds, kept within 0 to 600, and open while connected.
TEST_F(ToolWindowFixture, TheTransmitTimeOutIsTypedInSecondsEvenWhileConnected) {
    driver.set_draw([&] { view::draw_config(*app); });
    driver.frame();
    EXPECT_NE(driver.find_item("##tx_timeout"), nullptr);
    const auto type = [&](const char* text) {
        ASSERT_TRUE(driver.click("##tx_timeout"));
        driver.key_tap(ImGuiKey_End);
        for (int i = 0; i < 6; ++i) driver.key_tap(ImGuiKey_Backspace);
        driver.text(text);
        driver.key_tap(ImGuiKey_Enter);
        driver.frames(2);
    };
    EXPECT_EQ(app->settings.tx_timeout_seconds, 180u);
    app->radio.connected = true;
    driver.frames(2);
    type("30");
    EXPECT_EQ(app->settings.tx_timeout_seconds, 30u);
    type("9999");
    EXPECT_EQ(app->settings.tx_timeout_seconds, 600u);
    type("0");
    EXPECT_EQ(app->settings.tx_timeout_seconds, 0u);
    app->radio.connected = false;
}

TEST_F(ToolWindowFixture, ServerUsersAreAddedAndRemovedAndThePasswordFieldEmptied) {
    driver.set_draw([&] { view::draw_server_section(*app); });
    driver.frame();
    // The section starts folded, so its fields are absent until the header is clicked.
    EXPECT_EQ(driver.find_item("##server_user"), nullptr) << "folded at first";
    ASSERT_TRUE(driver.click("🔌 Serveur réseau"));
    driver.frames(2);
    const auto type_into = [&](const char* field, const char* text) {
        ASSERT_TRUE(driver.click(field));
        driver.text(text);
        driver.frames(2);
    };
    type_into("##server_user", "alice");
    type_into("##server_password", "s3cret-pw");
    ASSERT_TRUE(driver.click("➕ Ajouter"));
    driver.frames(2);
    ASSERT_EQ(app->server_users.size(), 1u);
    EXPECT_EQ(app->server_users[0].name, "alice");
    // The stored credential is checked with password_matches against the encoded typed password,
    // not by comparing strings.
    EXPECT_TRUE(comm::net::password_matches(app->server_users[0], comm::net::encode_credential("s3cret-pw")));
    // A second add with nothing typed is refused, and says why.
    ASSERT_TRUE(driver.click("➕ Ajouter"));
    driver.frames(2);
    EXPECT_EQ(app->server_users.size(), 1u);
    ASSERT_TRUE(driver.click("🗑 Supprimer"));
    driver.frames(2);
    EXPECT_TRUE(app->server_users.empty());
    // The span is 135 s − 10 s = 125 s, which is shown as 2 minutes and 05 seconds, with the
    // seconds padded to two digits.
    EXPECT_EQ(view::connected_since_text(SteadyTime{} + 10s, SteadyTime{} + 135s), "depuis 2 min 05 s");
}

TEST_F(ToolWindowFixture, TheNetworkAudioRowIsThereForANetworkLinkAndItsMuteIsSaved) {
    driver.set_draw([&] { view::draw_config(*app); });
    app->select_model(comm::RadioModel::Ic705);
    driver.frames(2);
    // The IC-705 starts on USB, where no network audio controls are drawn. Setting link_type to
    // network makes them appear.
    EXPECT_EQ(driver.find_item("##net_volume"), nullptr) << "USB: no network audio";
    app->settings.link_type = "network";
    driver.frames(2);
    for (const char* item : {"##net_volume", "##net_latency", "Muet"})
        EXPECT_NE(driver.find_item(item), nullptr) << item;
    ASSERT_TRUE(driver.click("Muet"));
    EXPECT_TRUE(app->settings.network_audio_muted);
    // Mute is written to the database at once: loading the settings afterwards gives "1".
    EXPECT_EQ(database::load_settings(dir / "memories.db").at("network_audio_muted"), "1");
    // The receive codec: picked in its list, saved, asked for at the next connection.
    ASSERT_TRUE(click_combo(driver, "##net_codec"));
    driver.frames(2);
    ASSERT_TRUE(driver.click("µ-law (8 bits)"));
    driver.frames(2);
    // µ-law is stored as codec 1, both in settings and in the database. The target built for the
    // next connection asks for that codec on receive.
    EXPECT_EQ(app->settings.network_audio_codec, 1u);
    EXPECT_EQ(database::load_settings(dir / "memories.db").at("network_audio_codec"), "1");
    EXPECT_EQ(app->network_target()->rx_codec, comm::net::AudioCodec::Ulaw);
    // The IC-705's inputs go to WLAN, the IC-9700's to LAN.
    for (const char* item : {"Mettre sur WLAN##mod_input_phone", "Mettre sur WLAN##mod_input_data"})
        EXPECT_NE(driver.find_item(item), nullptr) << item;
    app->select_model(comm::RadioModel::Ic9700);
    driver.frames(2);
    EXPECT_NE(driver.find_item("Mettre sur LAN##mod_input_phone"), nullptr);
    // The models without a network port show no network block at all.
    app->select_model(comm::RadioModel::Ic7100);
    driver.frames(2);
    EXPECT_EQ(driver.find_item("Mettre sur LAN##mod_input_phone"), nullptr);
}

// A null status means the endpoint starts at connection, and a fresh status means it is starting.
// While listening, the client count is shown, with the plural form only from 2 up, so 0 and 1 are
// singular. When listening has stopped and an error is set, the line carries the error and failed
// is true.
TEST(RigctldStatusLine, ShowsThePortAndTheClientsOrWhyItDoesNotListen) {
    EXPECT_EQ(view::rigctld_status_text(4532, nullptr).text, "Port 4532 : démarre à la connexion");
    comm::RigctlStatus status;
    EXPECT_EQ(view::rigctld_status_text(4532, &status).text, "Port 4532 : démarrage...");
    status.listening = true;
    status.port = 4532;
    const std::pair<int, const char*> counts[] = {{0, "Port 4532 : 0 client connecté"},
                                                  {1, "Port 4532 : 1 client connecté"},
                                                  {2, "Port 4532 : 2 clients connectés"}};
    for (const auto& [n, text] : counts) {
        status.clients = n;
        EXPECT_EQ(view::rigctld_status_text(4532, &status).text, text);
        EXPECT_FALSE(view::rigctld_status_text(4532, &status).failed);
    }
    status.listening = false;
    status.error = comm::rigctl_open_error_text(4532, "Address already in use");
    const auto failed = view::rigctld_status_text(4532, &status);
    EXPECT_EQ(failed.text, "Serveur rigctld indisponible sur le port 4532 : Address already in use");
    EXPECT_TRUE(failed.failed);
}

TEST(GuideAddress, JoinsTheFolderAndUsesForwardSlashes) {
    EXPECT_EQ(view::guide_address("C:\\Radio\\App", "Tutoriel compilation.html"),
              "file:///C:/Radio/App/Tutoriel compilation.html");
}

// Started from a folder named with accents and Cyrillic (outside the Windows
// ANSI code page), the address holds that name as UTF-8.
TEST(GuideAddress, AWorkingFolderOutsideTheCodePageGivesItsUtf8Name) {
    // The working folder is restored right after the call, so later tests run from where they
    // started. The process id makes the folder name unique to this run.
    const auto previous = std::filesystem::current_path();
    const auto folder = std::filesystem::temp_directory_path() /
                        platform::utf8_path("veltrana-Frédéric-Руководство-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::filesystem::current_path(folder);
    const auto address = view::working_dir_guide_address("Tutoriel géneral.html");
    std::filesystem::current_path(previous);
    std::string expected = platform::utf8_text(std::filesystem::canonical(folder) /
                                               platform::utf8_path("Tutoriel géneral.html"));
    std::replace(expected.begin(), expected.end(), '\\', '/');
    if (expected.front() == '/') expected.erase(0, 1);
    // The folder is removed before the assertions, so a failing check still leaves nothing behind.
    std::filesystem::remove(folder);
    ASSERT_TRUE(address.has_value());
    EXPECT_EQ(*address, "file:///" + expected);
    EXPECT_NE(address->find("Frédéric-Руководство"), std::string::npos) << *address;
}

}  // namespace
}  // namespace veltrana::testing
