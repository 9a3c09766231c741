// What the App keeps in memories.db across an exit and a restart, and what it
// shows when the database refuses a write.
#include <fstream>
#include <sstream>

#include "app_fixture.hpp"
#include "database/temp_folder.hpp"
#include "database/csv_backup.hpp"
#include "database/settings.hpp"

namespace veltrana::testing {
namespace {

using comm::OperatingMode;
using app::WindowId;

// The VFO mode fields hold the mode as its raw byte, so the enum is converted before it is stored.
constexpr std::uint8_t byte(OperatingMode m) { return static_cast<std::uint8_t>(m); }

using test::read_file;
using test::write_file;

// A value other than the default for every stored key.
database::StoredSettings distinctive(const std::string& port) {
    // Every field is given a non-default value so that DifferFromTheDefaultInEveryKey can catch
    // any key that matches its default. A field added to StoredSettings but left at its default
    // here makes that test fail.
    database::StoredSettings s;
    s.selected_radio = comm::RadioModel::Ic705;
    s.theme = ThemeId::Colorful;
    s.port_name = port;
    s.baud_rate = 9600;
    s.vfo_step = 500;
    // The commas chain the assignments into one statement; each value still goes to its own key.
    s.values[comm::ValueId::AfGain] = 61, s.values[comm::ValueId::RfGain] = 201, s.values[comm::ValueId::Squelch] = 17,
    s.values[comm::ValueId::MicGain] = 77, s.values[comm::ValueId::RfPower] = 42;
    s.values[comm::ValueId::CompLevel] = 33, s.values[comm::ValueId::MonitorLevel] = 99;
    s.values[comm::ValueId::Preamp] = 2;
    s.values[comm::ValueId::Attenuator] = true;
    s.values[comm::ValueId::Agc] = 3;
    s.values[comm::ValueId::Tuner] = s.values[comm::ValueId::NoiseBlanker] = s.values[comm::ValueId::NoiseReduction] =
        true;
    s.values[comm::ValueId::NbLevel] = 11, s.values[comm::ValueId::NrLevel] = 222;
    // A chained assignment that sets both the scope window's visibility and scope_enabled to true.
    s.shows(WindowId::Scope) = s.scope_enabled = true;
    s.scope_span = 25'000;
    s.scope_waterfall_offset = 12.5f;
    s.scope_waterfall_gain = 2.25f;
    s.scope_waterfall_palette = 3;
    s.scope_waterfall_width = 689;
    s.scope_waterfall_height = 150;
    for (auto id : {WindowId::Vfo, WindowId::Mid, WindowId::Right}) s.shows(id) = false;
    for (auto id : {WindowId::Keyer, WindowId::Clock, WindowId::Menu, WindowId::CwKeyer}) s.shows(id) = true;
    // Window k gets the four numbers 301+k, 402+k, 51+10k and 61.5+10k, so window 2 gets 303, 404,
    // 71 and 81.5. Each window differs from the others, and the .5 tests how floats are stored.
    for (std::size_t k = 0; k < s.windows.size(); ++k) {
        const auto n = static_cast<float>(k);
        s.windows[k] = {301 + n, 402 + n, 51 + 10 * n, 61.5f + 10 * n};
    }
    s.tx_lock = true;
    s.values[comm::ValueId::UsbRxLevel] = 5, s.values[comm::ValueId::UsbTxLevel] = 250;
    s.values[comm::ValueId::AutoNotch] = 1;
    s.active_vfo = true;
    s.split_active = true;
    s.vfos[0].frequency = 3'650'000, s.vfos[1].frequency = 7'074'000;
    s.vfos[0].mode = byte(OperatingMode::Lsb), s.vfos[1].mode = byte(OperatingMode::Cw);
    s.vfos[0].filter = 2, s.vfos[1].filter = 3;
    s.vfos[0].is_data_mode = s.vfos[1].is_data_mode = true;
    // The index in each name, path and pair of numbers keeps every call slot distinct, so two
    // slots swapped on load are caught.
    for (std::size_t n = 0; n < s.call_slots.size(); ++n) {
        const auto i = static_cast<float>(n);
        s.call_slots[n] = {"Appel " + std::to_string(n), "/sons/appel" + std::to_string(n) + ".mp3", 2.5f + i,
                           30.5f + i, false};
    }
    s.keyer_chosen_device = "Casque USB";
    s.proxy_port_name = "/dev/pts/99";
    s.rigctld_enabled = true;
    s.rigctld_port = 4533;
    s.tx_timeout_seconds = 45;
    s.link_type = "network";
    s.network_host = "192.168.1.20";
    s.network_port = 50011;
    s.network_user = "alice";
    s.network_audio_latency_ms = 180;
    s.network_audio_output = "1. Haut-parleurs";
    s.network_audio_input = "1. Micro";
    s.network_audio_volume = 55;
    s.network_audio_muted = true;
    s.network_audio_codec = 2;
    // A node nobody listens on: the client only fails and waits.
    s.cluster_enabled = true;
    s.cluster_host = "127.0.0.1";
    s.cluster_port = 9;
    s.cluster_callsign = "F4TEST";
    s.cluster_max_age_minutes = 45;
    s.cluster_band_only = true;
    s.cluster_mode = 3;
    s.civ_address = 0x70;
    for (std::size_t n = 0; n < s.cw_memories.size(); ++n) s.cw_memories[n] = "TEST " + std::to_string(n) + " {CALL}";
    s.cw_my_call = "F4ABC";
    s.cw_serial = 42;
    s.cw_speed = 32;
    s.cw_break_in = 2;
    s.cw_send_as_typed = false;
    s.server_enabled = true;
    s.server_bind_address = "192.168.1.5";
    s.server_control_port = 50101;
    s.server_civ_port = 50111;
    s.server_audio_port = 50121;
    s.server_audio_input = "USB Audio CODEC (capture)";
    s.server_audio_output = "USB Audio CODEC";
    return s;
}

// Key by key, so that a lost one is named.
void expect_pairs(const database::SettingsPairs& got, const database::SettingsPairs& wanted) {
    // Checking the size first keeps the indexed loop from reading past the end of `got`, and each
    // value failure names its key.
    ASSERT_EQ(got.size(), wanted.size());
    for (std::size_t k = 0; k < wanted.size(); ++k) {
        EXPECT_EQ(got[k].first, wanted[k].first);
        EXPECT_EQ(got[k].second, wanted[k].second) << wanted[k].first;
    }
}

// Unlike expect_pairs, this checks only the wanted keys, so extra rows in the table pass; a
// missing key stops the test and names that key.
void expect_table_holds(const database::SettingsMap& table, const database::SettingsPairs& wanted) {
    for (const auto& [key, value] : wanted) {
        auto it = table.find(key);
        ASSERT_NE(it, table.end()) << key;
        EXPECT_EQ(it->second, value) << key;
    }
}

TEST(DistinctiveSettings, DifferFromTheDefaultInEveryKey) {
    const auto pairs = database::settings_to_pairs(distinctive("/dev/pts/1"));
    const auto defaults = database::settings_to_pairs(database::StoredSettings{});
    ASSERT_EQ(pairs.size(), database::kSettingsKeyCount);
    // The comparison goes by index, relying on settings_to_pairs giving the keys in the same order
    // for both inputs; the size check before it makes sure no key is left out.
    for (std::size_t k = 0; k < pairs.size(); ++k) EXPECT_NE(pairs[k].second, defaults[k].second) << pairs[k].first;
}

TEST_F(AppFixture, EverySettingSurvivesASaveAndARestart) {
    const auto wanted = database::settings_to_pairs(distinctive(sim->port_path()));
    // The first App is shut down before the direct write, so its own exit save cannot overwrite
    // the file afterwards.
    app->shutdown();
    app.reset();
    ASSERT_TRUE(database::save_settings(dir / "memories.db", wanted).ok());

    make_app();
    // The second run's exit save must write back the very values it read; the third run then shows
    // what the App loaded.
    app->shutdown();  // the exit save, from the values this run read
    app.reset();
    expect_table_holds(database::load_settings(dir / "memories.db"), wanted);

    make_app();
    expect_pairs(database::settings_to_pairs(app->stored_settings()), wanted);
}

TEST_F(AppFixture, AnImportedSettingsFileOutlivesTheExitSave) {
    const auto wanted = database::settings_to_pairs(distinctive(sim->port_path()));
    std::string csv = "key;value\n";
    // Each key and value is escaped and joined with ';' under a header, the same form the settings
    // export writes.
    for (const auto& [key, value] : wanted) csv += database::csv_escape(key) + ";" + database::csv_escape(value) + "\n";
    write_file(dir / "settings_backup.csv", csv);

    app->csv_import(app::App::CsvTable::Settings);
    EXPECT_EQ(app->stations.csv_status, "Réglages importés !");
    expect_pairs(database::settings_to_pairs(app->stored_settings()), wanted);
    // The windows are moved to the imported places at the next frame.
    EXPECT_FALSE(app->window(app::WindowId::Vfo).open);

    // The exit save must keep the imported values, not the ones the App held before the import.
    app->shutdown();
    expect_table_holds(database::load_settings(dir / "memories.db"), wanted);
}

TEST_F(AppFixture, AnAnsweringRadioGetsTheImportedStateAndItsReportsDoNotUndoIt) {
    connect_alive();
    write_file(dir / "settings_backup.csv", "key;value\naf_gain;61\nfrequency_a;7074000\n");
    const auto marker = sim->next_sequence();
    app->csv_import(app::App::CsvTable::Settings);
    EXPECT_EQ(app->radio.values[comm::ValueId::AfGain], 61);
    // Waits up to 300 frames for a 14 01 set carrying the level 61 as the bytes 00 61, sent to the
    // answering radio.
    ASSERT_TRUE(frames_until([&] { return !received_since(marker, {0x14, 0x01, 0x00, 0x61}).empty(); }, 300));
    // A whole slow cycle later, the radio's own reports agree with the import.
    for (int i = 0; i < 400; ++i) frame();
    EXPECT_EQ(app->radio.values[comm::ValueId::AfGain], 61);
    // The radio's polled reports would otherwise overwrite VFO A with its old frequency; both
    // values still match the import after 400 frames.
    EXPECT_EQ(app->radio.vfo().frequency, 7'074'000u);
    app->shutdown();
    const auto saved = database::load_settings(dir / "memories.db");
    EXPECT_EQ(saved.at("af_gain"), "61");
    EXPECT_EQ(saved.at("frequency_a"), "7074000");
}

TEST_F(AppFixture, AnImportedFrequencyIsClampedToTheImportedModel) {
    write_file(dir / "settings_backup.csv", "key;value\nselected_radio;IC-9700\nfrequency;-5\n");
    app->csv_import(app::App::CsvTable::Settings);
    EXPECT_EQ(app->settings.selected_radio, comm::RadioModel::Ic9700);
    // The negative text is expected to end up as the IC-9700's clamp of 0, which is the lowest
    // frequency of that model's range.
    EXPECT_EQ(app->radio.vfo().frequency, comm::frequency_range(comm::RadioModel::Ic9700).clamp(0));
}

TEST_F(AppFixture, AMemoryThatCannotBeStoredStaysInTheForm) {
    const auto before = app->stations.memories;
    auto& f = app->stations.memory_form;
    f.category = "Essais";
    f.name = "Trop haut";
    f.frequency_text = "1e14";  // 10^20 Hz: beyond what SQLite can store
    // The failed store leaves both the form fields and the memory list as they were, and sets an
    // error message.
    app->stations.memory_form_confirm();
    EXPECT_EQ(f.name, "Trop haut");
    EXPECT_EQ(f.frequency_text, "1e14");
    EXPECT_EQ(app->stations.memory_form_error, "Erreur : frequency does not fit a signed 64-bit integer");
    EXPECT_EQ(app->stations.memories, before);

    // Loading a memory for editing clears the error left by the failed attempt.
    app->stations.memory_form_edit(before[0]);
    EXPECT_TRUE(app->stations.memory_form_error.empty());
    f.frequency_text = "1e14";
    app->stations.memory_form_confirm();
    // editing_id survives the failure, so the retry below updates the same memory instead of
    // adding a new one.
    EXPECT_EQ(f.editing_id, before[0].id);
    EXPECT_FALSE(app->stations.memory_form_error.empty());

    // The text is read in MHz and a comma is accepted as the decimal point, so 7,1 becomes 7100000
    // Hz.
    f.frequency_text = "7,1";
    app->stations.memory_form_confirm();
    EXPECT_TRUE(app->stations.memory_form_error.empty());
    // A successful store clears editing_id and the frequency text.
    EXPECT_FALSE(f.editing_id);
    EXPECT_TRUE(f.frequency_text.empty());
    const auto edited = std::find_if(app->stations.memories.begin(), app->stations.memories.end(),
                                     [&](const database::Memory& m) { return m.id == before[0].id; });
    ASSERT_NE(edited, app->stations.memories.end());
    EXPECT_EQ(edited->frequency, 7'100'000u);
}

TEST_F(AppFixture, AForeignDatabaseFileIsReportedAndLeftAlone) {
    write_file(dir / "settings_backup.csv", "key;value\nport_name;COM7\n");
    write_file(dir / "memories_backup.csv", "category;name;frequency;mode\nA;Un;7100000;LSB\n");
    // The WAL and SHM companions are removed so that only the garbage file stands for the
    // database.
    for (const char* companion : {"memories.db-wal", "memories.db-shm"}) std::filesystem::remove(dir / companion);
    const std::string garbage(8192, 'x');
    write_file(dir / "memories.db", garbage);
    const auto before = app->stations.memories;

    app->csv_import(app::App::CsvTable::Memories);
    EXPECT_EQ(app->stations.csv_status, "Erreur : file is not a database");
    EXPECT_EQ(app->stations.memories, before);
    // The export first saves the running settings, which cannot be: nothing is written.
    app->csv_export(app::App::CsvTable::Settings);
    EXPECT_EQ(app->stations.csv_status,
              "Erreur : ⚠️ Réglages non enregistrés (ce fichier n'est pas une base de données) : nouvel essai dans 5 s");
    // The backup keeps exactly the text written at the start of the test, since the failed save
    // stops the export.
    EXPECT_EQ(read_file(dir / "settings_backup.csv"), "key;value\nport_name;COM7\n");

    app->shutdown();
    // The exit save's failure is written to the fixture's err stream and not shown in the window.
    EXPECT_NE(err.str().find("Échec de la sauvegarde des réglages : file is not a database"), std::string::npos)
        << err.str();
    // The foreign file is left byte for byte as written, with nothing created over it.
    EXPECT_EQ(read_file(dir / "memories.db"), garbage);
}

}  // namespace
}  // namespace veltrana::testing
