/*
 * Checks the conversion between the flat key/value settings map and StoredSettings in both
 * directions, and the settings table that holds the pairs. settings_from_map parses each known key
 * and falls back to a per-field default whenever a text is absent, malformed or out of range; its
 * second argument is the default serial port. settings_to_pairs emits the fields as text in a
 * fixed key order, kSettingsKeyCount pairs in all. save_settings and load_settings move those
 * pairs through the settings table that load_memories creates, so the store tests call it first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "database/database.hpp"
#include "database/memories.hpp"
#include "database/settings.hpp"
#include "database/stored_settings.hpp"
#include "database/temp_folder.hpp"

namespace veltrana::database {
namespace {

using comm::OperatingMode;
using comm::RadioModel;

// VFO states and settings hold the mode as its raw enum value, so comparisons go through this
// cast.
constexpr std::uint8_t byte(OperatingMode m) { return static_cast<std::uint8_t>(m); }

// Every parsing case uses the same port default, so an absent port_name shows up as /dev/ttyUSB0.
StoredSettings from(const SettingsMap& map) { return settings_from_map(map, "/dev/ttyUSB0"); }

// An empty map must give each documented default. It must also equal a default-constructed
// StoredSettings with only the port set, so no parse default differs from the field's initialiser.
TEST(StoredSettings, EmptyMapGivesEveryDefault) {
    const StoredSettings s = from({});
    EXPECT_EQ(s.selected_radio, RadioModel::Ic7300);
    EXPECT_EQ(s.baud_rate, 115200u);
    EXPECT_EQ(s.theme, ThemeId::Dark);
    EXPECT_EQ(s.port_name, "/dev/ttyUSB0");
    // With active_vfo false, vfo() returns VFO A. Both VFOs start at 14074000, USB, filter 1, data
    // off.
    EXPECT_EQ(s.vfo(), (VfoState{14074000, byte(OperatingMode::Usb), 1, false}));
    EXPECT_EQ(s.vfos[1].frequency, 14074000u);
    EXPECT_EQ(s.vfos[1].mode, byte(OperatingMode::Usb));
    EXPECT_EQ(s.values[comm::ValueId::AfGain], 60);
    EXPECT_EQ(s.values[comm::ValueId::RfGain], 255);
    EXPECT_EQ(s.values[comm::ValueId::Squelch], 0);
    EXPECT_EQ(s.values[comm::ValueId::MicGain], 128);
    EXPECT_EQ(s.values[comm::ValueId::RfPower], 255);
    EXPECT_EQ(s.values[comm::ValueId::Agc], 2);
    EXPECT_TRUE(s.shows(WindowId::Vfo) && s.shows(WindowId::Mid) && s.shows(WindowId::Right));
    EXPECT_FALSE(s.shows(WindowId::Keyer) || s.shows(WindowId::Clock) || s.shows(WindowId::Menu) || s.shows(WindowId::Scope));
    EXPECT_EQ(s.window(WindowId::Vfo), (WindowGeometry{280, 420, 10, 140}));
    EXPECT_EQ(s.window(WindowId::Scope), (WindowGeometry{600, 360, 1160, 610}));
    EXPECT_EQ(s.window(WindowId::Csv), (WindowGeometry{420, 360, 300, 200}));
    EXPECT_EQ(s.call_slots[0], (CallMemory{"Slot Mémoire #1", "", 5, 10, true}));
    EXPECT_EQ(s.call_slots[19].label, "Slot Mémoire #20");
    EXPECT_EQ(s.keyer_chosen_device, kAutomaticDevice);
    EXPECT_EQ(s.proxy_port_name, "");
    EXPECT_FALSE(s.rigctld_enabled);
    EXPECT_EQ(s.rigctld_port, 4532);
    EXPECT_EQ(s.tx_timeout_seconds, 180u);
    // Nothing in the map: the whole record is the documented default.
    StoredSettings expected;
    expected.port_name = "/dev/ttyUSB0";
    EXPECT_EQ(s, expected);
}

// Each case parses one small map and checks only the fields it targets. Its description is
// streamed into the failure message.
TEST(StoredSettings, ParsingRules) {
    struct Case {
        SettingsMap map;
        std::function<bool(const StoredSettings&)> holds;
        const char* what;
    };
    // Integers accept a leading '+' but not a lone '+', an empty text, a negative or an overflow.
    // Any present boolean text other than '1' reads as false rather than the default, even 'true'
    // or ' 1'. Mode names are accepted in lower case, but theme names are case-sensitive. An
    // absent baud rate takes the model's, while an invalid one takes 115200. CI-V addresses 0 and
    // 224 fall back, while 223 is kept.
    const Case cases[] = {
        {{{"af_gain", "256"}}, [](auto& s) { return s.values[comm::ValueId::AfGain] == 60; }, "u8 overflow"},
        {{{"af_gain", "-1"}}, [](auto& s) { return s.values[comm::ValueId::AfGain] == 60; }, "u8 negative"},
        {{{"af_gain", ""}}, [](auto& s) { return s.values[comm::ValueId::AfGain] == 60; }, "u8 empty"},
        {{{"af_gain", "+"}}, [](auto& s) { return s.values[comm::ValueId::AfGain] == 60; }, "u8 lone plus"},
        {{{"af_gain", "+7"}}, [](auto& s) { return s.values[comm::ValueId::AfGain] == 7; }, "u8 plus sign"},
        {{{"show_vfo_window", "true"}}, [](auto& s) { return !s.shows(WindowId::Vfo); }, "bool text true"},
        {{{"show_vfo_window", "1"}, {"tuner", "1"}}, [](auto& s) { return s.shows(WindowId::Vfo) && s.values[comm::ValueId::Tuner]; },
         "bool one"},
        {{{"tuner", " 1"}}, [](auto& s) { return !s.values[comm::ValueId::Tuner]; }, "bool spaced"},
        {{{"mode_a", "usb"}, {"mode", "CW"}}, [](auto& s) { return s.vfos[0].mode == byte(OperatingMode::Usb); },
         "lower-case mode"},
        {{{"mode", "CW"}},
         [](auto& s) { return s.vfos[0].mode == byte(OperatingMode::Cw) && s.vfos[1].mode == byte(OperatingMode::Cw); },
         "mode is the default of both VFOs"},
        {{{"frequency", "7100000"}, {"filter", "3"}, {"is_data_mode", "1"}, {"frequency_b", "21074000"}},
         [](auto& s) {
             // The base keys frequency, filter and is_data_mode seed both VFOs, and a suffixed key
             // overrides one VFO. Filter 3 and data mode reach A and B, while frequency_b 21074000
             // replaces the base only for B.
             return s.vfos[0].frequency == 7100000 && s.vfos[1].frequency == 21074000 && s.vfos[0].filter == 3 &&
                    s.vfos[1].filter == 3 && s.vfos[0].is_data_mode && s.vfos[1].is_data_mode;
         },
         "per-VFO defaults"},
        {{{"frequency", "7100000"}, {"frequency_a", "abc"}}, [](auto& s) { return s.vfos[0].frequency == 7100000; },
         "invalid per-VFO value falls back to the base key"},
        {{{"active_vfo", "2"}, {"frequency_b", "3500000"}, {"mode_b", "LSB"}},
         [](auto& s) {
             // active_vfo '2' selects B, and vfo() then reads B's own frequency_b and mode_b. A
             // non-numeric value leaves A active.
             return s.active_vfo && s.vfo().frequency == 3500000 && s.vfo().mode == byte(OperatingMode::Lsb);
         },
         "active_vfo 2 is B"},
        {{{"active_vfo", "x"}}, [](auto& s) { return !s.active_vfo; }, "invalid active_vfo is A"},
        {{{"selected_radio", "IC-7100"}}, [](auto& s) { return s.baud_rate == 19200; }, "IC-7100 baud absent"},
        {{{"selected_radio", "IC-7100"}, {"baud_rate", "abc"}}, [](auto& s) { return s.baud_rate == 115200; },
         "IC-7100 baud invalid"},
        {{{"selected_radio", "IC-9700"}, {"baud_rate", "+9600"}},
         [](auto& s) { return s.selected_radio == RadioModel::Ic9700 && s.baud_rate == 9600; }, "model and baud"},
        {{{"selected_radio", "IC7100"}}, [](auto& s) { return s.selected_radio == RadioModel::Ic7300 && s.baud_rate == 115200; },
         "unknown model"},
        {{{"selected_radio", "IC-7100"}}, [](auto& s) { return s.civ_address == 0x88; }, "address absent: the model's"},
        {{{"selected_radio", "IC-705"}, {"civ_address", "112"}}, [](auto& s) { return s.civ_address == 0x70; },
         "address kept"},
        {{{"civ_address", "0"}}, [](auto& s) { return s.civ_address == 0x94; }, "broadcast is no address"},
        {{{"civ_address", "224"}}, [](auto& s) { return s.civ_address == 0x94; }, "E0 is the controller's"},
        {{{"civ_address", "223"}}, [](auto& s) { return s.civ_address == 0xDF; }, "DF the highest"},
        {{{"cw_speed", "5"}, {"cw_break_in", "3"}}, [](auto& s) { return s.cw_speed == 20 && s.cw_break_in == 1; },
         "keyer out of bounds"},
        {{{"cw_speed", "48"}, {"cw_break_in", "2"}, {"cw_serial", "10000"}},
         [](auto& s) { return s.cw_speed == 48 && s.cw_break_in == 2 && s.cw_serial == 1; }, "keyer bounds"},
        {{{"vfo_window_width", "280.0"}, {"mid_window_width", "2.8e2"}},
         [](auto& s) { return s.window(WindowId::Vfo).width == 280 && s.window(WindowId::Mid).width == 280; },
         "float syntaxes"},
        {{{"clock_window_y", "oops"}, {"scope_waterfall_gain", "inf"}},
         [](auto& s) { return s.window(WindowId::Clock).y == 740 && std::isinf(s.scope_waterfall_gain); },
         "invalid float, inf accepted"},
        {{{"selected_theme", "light"}}, [](auto& s) { return s.theme == ThemeId::Dark; }, "theme case"},
        {{{"selected_theme", "Colorful"}}, [](auto& s) { return s.theme == ThemeId::Colorful; }, "theme"},
        {{{"scope_waterfall_width", "0"}, {"scope_waterfall_height", "4000"}},
         [](auto& s) { return s.scope_waterfall_width == 475 && s.scope_waterfall_height == 100; },
         "waterfall out of bounds"},
        {{{"scope_waterfall_width", "4096"}, {"scope_waterfall_height", "1"}},
         [](auto& s) { return s.scope_waterfall_width == 4096 && s.scope_waterfall_height == 1; },
         "waterfall bounds inclusive"},
        {{{"keyer_duration_0", "abc"}, {"keyer_duration_1", "7.5"}, {"keyer_interval_2", "-3"},
          {"keyer_duration_3", "NaN"}, {"keyer_interval_4", "0"}},
         [](auto& s) {
             // Durations and intervals must be positive numbers. 'abc' and NaN keep duration 5, -3
             // and 0 keep interval 10, while 7.5 is kept exactly.
             return s.call_slots[0].duration == 5 && s.call_slots[1].duration == 7.5f &&
                    s.call_slots[2].interval == 10 && s.call_slots[3].duration == 5 && s.call_slots[4].interval == 10;
         },
         "slot seconds"},
        {{{"keyer_datamode_3", "0"}, {"keyer_datamode_4", "true"}, {"keyer_datamode_5", ""}},
         [](auto& s) {
             // Slots 3–5 read false from '0', 'true' and an empty text. Slot 6 is absent from the
             // map and keeps its default, on.
             return !s.call_slots[3].data_mode && !s.call_slots[4].data_mode && !s.call_slots[5].data_mode &&
                    s.call_slots[6].data_mode;
         },
         "slot data mode"},
        {{{"keyer_label_19", ""}, {"keyer_mp3path_0", "samples/cq.mp3"}},
         [](auto& s) { return s.call_slots[19].label.empty() && s.call_slots[0].mp3_path == "samples/cq.mp3"; },
         "slot texts"},
        {{{"keyer_chosen_device", ""}, {"port_name", "COM7"}},
         [](auto& s) { return s.keyer_chosen_device == std::string() && s.port_name == "COM7"; },
         "texts present though empty"},
        {{{"rigctld_enabled", "1"}, {"rigctld_port", "+7356"}},
         [](auto& s) { return s.rigctld_enabled && s.rigctld_port == 7356; }, "rigctld endpoint"},
        {{{"rigctld_port", "0"}}, [](auto& s) { return s.rigctld_port == 4532; }, "rigctld port zero"},
        {{}, [](auto& s) {
             return !s.server_enabled && s.server_bind_address == "127.0.0.1" && s.server_control_port == 50001 &&
                    s.server_civ_port == 0 && s.server_audio_port == 0;
         }, "server defaults"},
        {{{"server_enabled", "1"}, {"server_bind_address", "192.168.1.20"}, {"server_control_port", "50011"},
          {"server_civ_port", "50020"}, {"server_audio_port", "x"}},
         [](auto& s) {
             // A non-numeric audio port leaves 0, while the other server fields take the given
             // text.
             return s.server_enabled && s.server_bind_address == "192.168.1.20" && s.server_control_port == 50011 &&
                    s.server_civ_port == 50020 && s.server_audio_port == 0;
         }, "server set"},
        {{{"server_control_port", "0"}, {"server_civ_port", "70000"}},
         [](auto& s) { return s.server_control_port == 50001 && s.server_civ_port == 0; }, "server ports out of range"},
        {{{"rigctld_port", "65536"}}, [](auto& s) { return s.rigctld_port == 4532; }, "rigctld port too high"},
        {{{"rigctld_port", "65535"}}, [](auto& s) { return s.rigctld_port == 65535; }, "rigctld port highest"},
        {{{"rigctld_port", "port"}}, [](auto& s) { return s.rigctld_port == 4532; }, "rigctld port text"},
        {{{"tx_timeout_seconds", "0"}}, [](auto& s) { return s.tx_timeout_seconds == 0; }, "time-out off"},
        {{{"tx_timeout_seconds", "600"}}, [](auto& s) { return s.tx_timeout_seconds == 600; }, "time-out highest"},
        {{{"tx_timeout_seconds", "601"}}, [](auto& s) { return s.tx_timeout_seconds == 180; }, "time-out too long"},
        {{{"tx_timeout_seconds", "-5"}}, [](auto& s) { return s.tx_timeout_seconds == 180; }, "time-out negative"},
        {{{"tx_timeout_seconds", "3 min"}}, [](auto& s) { return s.tx_timeout_seconds == 180; }, "time-out text"},
        {{}, [](auto& s) { return !s.cluster_enabled && s.cluster_port == 7300 && s.cluster_max_age_minutes == 30; },
         "cluster off by default"},
        {{{"cluster_port", "0"}}, [](auto& s) { return s.cluster_port == 7300; }, "cluster port zero"},
        {{{"cluster_max_age_minutes", "1441"}}, [](auto& s) { return s.cluster_max_age_minutes == 30; },
         "spot age too long"},
        {{{"cluster_callsign", "F4ABC"}}, [](auto& s) { return s.cluster_callsign == "F4ABC"; }, "callsign"},
    };
    // Each case gets a fresh parse with the same port default.
    for (const Case& c : cases) EXPECT_TRUE(c.holds(from(c.map))) << c.what;
}

// Geometry becomes whole pixels of the platform: a value that cannot be one falls
// back to that window's default, and the limits themselves are kept.
TEST(StoredSettings, WildWindowGeometryFallsBackToTheDefault) {
    using G = WindowGeometry;
    // Each case sets one geometry field through a member pointer. Accepted values are finite;
    // width and height must be above 0 and at most 100000, and x and y must lie within ±100000.
    // Anything else takes that window's default: 0, -5, 100001, -100001, 100000.5, inf and NaN all
    // fall back, while 0.5 and the limits themselves are kept.
    const struct {
        const char* key;
        const char* text;
        WindowId window;
        float G::*field;
        float expected;
    } cases[] = {
        {"vfo_window_width", "inf", WindowId::Vfo, &G::width, 280},
        {"vfo_window_height", "NaN", WindowId::Vfo, &G::height, 420},
        {"vfo_window_x", "1e30", WindowId::Vfo, &G::x, 10},
        {"vfo_window_y", "-inf", WindowId::Vfo, &G::y, 140},
        {"mid_window_width", "0", WindowId::Mid, &G::width, 280},
        {"mid_window_height", "-5", WindowId::Mid, &G::height, 420},
        {"mid_window_x", "-100001", WindowId::Mid, &G::x, 500},
        {"mid_window_y", "100000.5", WindowId::Mid, &G::y, 140},
        {"scope_window_width", "1e30", WindowId::Scope, &G::width, 600},
        {"scope_window_height", "100001", WindowId::Scope, &G::height, 360},
        {"csv_window_width", "100000", WindowId::Csv, &G::width, 100000},
        {"csv_window_height", "0.5", WindowId::Csv, &G::height, 0.5f},
        {"csv_window_x", "-100000", WindowId::Csv, &G::x, -100000},
        {"csv_window_y", "-20", WindowId::Csv, &G::y, -20},
    };
    // A fresh single-key map per case, so only the named field can differ from its default.
    for (const auto& c : cases) {
        const StoredSettings s = from({{c.key, c.text}});
        // .* applies the stored member pointer to the parsed window's geometry.
        EXPECT_EQ(s.window(c.window).*c.field, c.expected) << c.key << " = " << c.text;
    }
}

// The first 95 keys, written out independently of the code under test.
const std::vector<std::string> kLeadingKeys = {
    "selected_radio", "selected_theme", "port_name", "baud_rate", "frequency", "mode", "filter", "is_data_mode",
    "vfo_step", "af_gain", "rf_gain", "squelch", "mic_gain", "rf_power", "comp_level", "monitor_level", "preamp",
    "attenuator", "agc", "tuner", "noise_blanker", "noise_reduction", "noise_blanker_level",
    "noise_reduction_level", "scope_show_window", "scope_enabled", "scope_span", "scope_waterfall_offset",
    "scope_waterfall_gain", "scope_waterfall_palette", "scope_waterfall_width", "scope_waterfall_height",
    "show_vfo_window", "show_mid_window", "show_right_window", "show_keyer_window", "show_clock_window",
    "show_menu_window", "show_cw_keyer_window", "vfo_window_width", "vfo_window_height", "mid_window_width", "mid_window_height",
    "right_window_width", "right_window_height", "scope_window_width", "scope_window_height",
    "keyer_window_width", "keyer_window_height", "clock_window_width", "clock_window_height",
    "menu_window_width", "menu_window_height", "mem_window_width", "mem_window_height", "config_window_width",
    "config_window_height", "wiki_window_width", "wiki_window_height", "csv_window_width", "csv_window_height",
    "cw_keyer_window_width", "cw_keyer_window_height",
    "vfo_window_x", "vfo_window_y", "mid_window_x", "mid_window_y", "right_window_x", "right_window_y",
    "scope_window_x", "scope_window_y", "keyer_window_x", "keyer_window_y", "clock_window_x", "clock_window_y",
    "menu_window_x", "menu_window_y", "mem_window_x", "mem_window_y", "config_window_x", "config_window_y",
    "wiki_window_x", "wiki_window_y", "csv_window_x", "csv_window_y", "cw_keyer_window_x", "cw_keyer_window_y", "tx_lock", "usb_rx_level",
    "usb_tx_level", "auto_notch", "active_vfo", "split_active", "frequency_a", "frequency_b", "mode_a", "mode_b",
    "filter_a", "filter_b", "is_data_mode_a", "is_data_mode_b"};

// Builds the expected order from independent pieces. First the leading keys, then five keys per
// call slot grouped slot by slot for 20 slots. Then the keyer device, proxy, rigctld and time-out
// keys, followed by the network, cluster, CI-V address, CW memory, CW and server groups.
TEST(StoredSettings, PairsComeInKeyOrder) {
    // The prefix list must hold 101 names before it is used.
    ASSERT_EQ(kLeadingKeys.size(), 101u);
    std::vector<std::string> expected = kLeadingKeys;
    for (int n = 0; n < 20; ++n) {
        for (const char* field : {"label", "duration", "interval", "datamode", "mp3path"}) {
            expected.push_back("keyer_" + std::string(field) + "_" + std::to_string(n));
        }
    }
    expected.push_back("keyer_chosen_device");
    expected.push_back("proxy_port_name");
    expected.push_back("rigctld_enabled");
    expected.push_back("rigctld_port");
    expected.push_back("tx_timeout_seconds");
    for (const char* key :
         {"link_type", "network_host", "network_port", "network_user", "network_audio_latency_ms",
          "network_audio_output", "network_audio_input", "network_audio_volume", "network_audio_muted",
          "network_audio_codec"})
        expected.push_back(key);
    for (const char* key : {"cluster_enabled", "cluster_host", "cluster_port", "cluster_callsign",
                            "cluster_max_age_minutes", "cluster_band_only", "cluster_mode"})
        expected.push_back(key);
    expected.push_back("civ_address");
    for (int n = 0; n < 8; ++n) expected.push_back("cw_memory_" + std::to_string(n));
    for (const char* key : {"cw_my_call", "cw_serial", "cw_speed", "cw_break_in", "cw_send_as_typed"})
        expected.push_back(key);
    for (const char* key : {"server_enabled", "server_bind_address", "server_control_port", "server_civ_port",
                            "server_audio_port", "server_audio_input", "server_audio_output"})
        expected.push_back(key);

    const auto pairs = settings_to_pairs(from({}));
    std::vector<std::string> keys;
    for (const auto& p : pairs) keys.push_back(p.first);
    EXPECT_EQ(keys, expected);
    // 101 + 100 slot keys + 5 + 10 network + 7 cluster + 1 + 8 CW memories + 5 CW + 7 server = 244
    // pairs, which kSettingsKeyCount must equal.
    EXPECT_EQ(pairs.size(), kSettingsKeyCount);

    // Defaults are written as text: enums by their display names, booleans as 1 or 0, and whole
    // floats without a fraction, such as 280 and 1.
    const SettingsMap defaults(pairs.begin(), pairs.end());
    EXPECT_EQ(defaults.at("selected_radio"), "IC-7300");
    EXPECT_EQ(defaults.at("selected_theme"), "Dark");
    EXPECT_EQ(defaults.at("mode_a"), "USB");
    EXPECT_EQ(defaults.at("vfo_window_width"), "280");
    EXPECT_EQ(defaults.at("scope_waterfall_gain"), "1");
    EXPECT_EQ(defaults.at("show_vfo_window"), "1");
    EXPECT_EQ(defaults.at("attenuator"), "0");
    EXPECT_EQ(defaults.at("active_vfo"), "0");
    EXPECT_EQ(defaults.at("keyer_label_4"), "Slot Mémoire #5");
    EXPECT_EQ(defaults.at("keyer_chosen_device"), "Sélection automatique");
    EXPECT_EQ(defaults.at("link_type"), "serial");
    EXPECT_EQ(defaults.at("network_port"), "50001");
    EXPECT_EQ(defaults.at("network_audio_latency_ms"), "150");
    EXPECT_EQ(defaults.at("network_audio_volume"), "80");
}

// 'network' and 'serial' are kept, while an unrecognised link type such as 'réseau' becomes
// 'serial'. A network port of 0 or 70000 falls back to 50001. network_host is copied as given in
// every case.
TEST(StoredSettings, LinkTypeAndNetworkPortReadBackOrFallBack) {
    struct Case {
        const char* link_type;
        const char* port;
        const char* want_type;
        std::uint16_t want_port;
    };
    for (const Case c : {Case{"network", "50011", "network", 50011}, Case{"réseau", "0", "serial", 50001},
                         Case{"serial", "70000", "serial", 50001}}) {
        SettingsMap map{{"link_type", c.link_type}, {"network_port", c.port}, {"network_host", "192.168.1.20"}};
        const StoredSettings s = settings_from_map(map, "COM3");
        EXPECT_EQ(s.link_type, c.want_type) << c.link_type;
        EXPECT_EQ(s.network_port, c.want_port) << c.port;
        EXPECT_EQ(s.network_host, "192.168.1.20");
    }
}

// Moves fields away from their defaults with fractions, negatives, accented text and per-index
// values. A field lost, truncated or swapped by the text round trip then changes the comparison.
StoredSettings unusual_settings() {
    StoredSettings s;
    s.selected_radio = RadioModel::Ic7610;
    s.theme = ThemeId::Light;
    s.port_name = "COM12";
    s.baud_rate = 9600;
    s.vfo_step = 1000;
    s.values[comm::ValueId::AfGain] = 1;
    s.values[comm::ValueId::RfGain] = 2;
    s.values[comm::ValueId::Squelch] = 3;
    s.values[comm::ValueId::MicGain] = 4;
    s.values[comm::ValueId::RfPower] = 5;
    s.values[comm::ValueId::CompLevel] = 6;
    s.values[comm::ValueId::MonitorLevel] = 7;
    s.values[comm::ValueId::Preamp] = 2;
    s.values[comm::ValueId::Attenuator] = s.values[comm::ValueId::Tuner] = s.values[comm::ValueId::NoiseBlanker] = s.values[comm::ValueId::NoiseReduction] = true;
    s.values[comm::ValueId::Agc] = 3;
    s.values[comm::ValueId::NbLevel] = 8;
    s.values[comm::ValueId::NrLevel] = 9;
    // shows() returns a reference, so it can be assigned in the same chain as scope_enabled.
    s.shows(WindowId::Scope) = s.scope_enabled = true;
    s.scope_span = 250'000;
    s.scope_waterfall_offset = -12.75f;
    s.scope_waterfall_gain = 0.1f;
    s.scope_waterfall_palette = 4;
    s.scope_waterfall_width = 689;
    s.scope_waterfall_height = 240;
    for (auto id : {WindowId::Vfo, WindowId::Mid, WindowId::Right}) s.shows(id) = false;
    for (auto id : {WindowId::Keyer, WindowId::Clock, WindowId::Menu}) s.shows(id) = true;
    for (std::size_t i = 0; i < kStoredWindowCount; ++i) {
        const float f = static_cast<float>(i);
        // Window i gets width 300.5+i, height 401.25+i, x -20-i and y 1e-3*(i+1). All are inside
        // the accepted geometry ranges, so a swapped window or a rounded float shows in the
        // comparison.
        s.windows[i] = {300.5f + f, 401.25f + f, -20.f - f, 1e-3f * (f + 1)};
    }
    s.tx_lock = true;
    s.values[comm::ValueId::UsbRxLevel] = 10;
    s.values[comm::ValueId::UsbTxLevel] = 11;
    s.active_vfo = true;
    s.split_active = true;
    s.vfos[0].frequency = 7'074'000;
    s.vfos[1].frequency = 144'300'000;
    s.vfos[0].mode = byte(OperatingMode::Fm);
    s.vfos[1].mode = byte(OperatingMode::Cw);
    s.vfos[0].filter = 3;
    s.vfos[1].filter = 1;
    s.vfos[0].is_data_mode = false;
    s.vfos[1].is_data_mode = true;
    for (std::size_t n = 0; n < kCallSlotCount; ++n) {
        // Slot n gets its own accented label and path, duration 1.5+n, interval 33.3, and data
        // mode on for even n.
        s.call_slots[n] = {"Appel " + std::to_string(n) + " é", "samples/m" + std::to_string(n) + ".mp3",
                           1.5f + static_cast<float>(n), 33.3f, n % 2 == 0};
    }
    s.keyer_chosen_device = "2. USB Audio CODEC";
    s.proxy_port_name = "COM20";
    s.rigctld_enabled = true;
    s.rigctld_port = 14532;
    s.server_enabled = true;
    s.server_bind_address = "10.0.0.2";
    s.server_control_port = 50101;
    s.server_civ_port = 50111;
    s.server_audio_port = 50121;
    return s;
}

// Saving must store each key once. The parsed record must equal the original even though the port
// default passed here differs, because port_name is stored. Active VFO B must report 144300000
// with CW mode and data on.
TEST(SettingsStore, SaveAndLoadRoundTripEveryValue) {
    test::TempFolder folder;
    load_memories(folder.db());
    const StoredSettings original = unusual_settings();
    ASSERT_TRUE(save_settings(folder.db(), settings_to_pairs(original)).ok());
    const SettingsMap map = load_settings(folder.db());
    EXPECT_EQ(map.size(), kSettingsKeyCount);
    EXPECT_EQ(settings_from_map(map, "COM3"), original);
    EXPECT_EQ(settings_from_map(map, "COM3").vfo(), (VfoState{144'300'000, byte(OperatingMode::Cw), 1, true}));
}

// Rowid order follows first insertion here, so it shows whether save_settings updated a row in
// place or inserted it anew.
std::vector<std::pair<std::string, std::string>> rows_in_write_order(const std::filesystem::path& db) {
    auto c = open_database(db);
    std::vector<std::pair<std::string, std::string>> out;
    auto st = c.value().prepare("SELECT key, value FROM settings ORDER BY rowid");
    while (st.value().step() == StepResult::Row) {
        out.emplace_back(*st.value().column_text(0), *st.value().column_text(1));
    }
    return out;
}

// A foreign key and an af_gain row are planted first. Saving must keep the foreign row, update
// af_gain where it stands, and append the other 243 keys in pair order, giving kSettingsKeyCount +
// 1 rows.
TEST(SettingsStore, SaveRewritesAllKeysAndLeavesForeignOnes) {
    test::TempFolder folder;
    load_memories(folder.db());
    {
        auto c = open_database(folder.db());
        ASSERT_TRUE(c.value().exec("INSERT INTO settings VALUES ('imported_key', 'kept'), ('af_gain', '3');").ok());
    }
    // The planted af_gain '3' is read back through load_settings and the parser.
    StoredSettings s = from(load_settings(folder.db()));
    EXPECT_EQ(s.values[comm::ValueId::AfGain], 3);
    s.values[comm::ValueId::AfGain] = 99;  // one slider moved
    const auto pairs = settings_to_pairs(s);
    ASSERT_TRUE(save_settings(folder.db(), pairs).ok());

    auto rows = rows_in_write_order(folder.db());
    ASSERT_EQ(rows.size(), kSettingsKeyCount + 1);
    EXPECT_EQ(rows[0], (std::pair<std::string, std::string>{"imported_key", "kept"}));
    EXPECT_EQ(rows[1], (std::pair<std::string, std::string>{"af_gain", "99"}));  // updated in place
    // The remaining new rows were inserted in list order.
    rows.erase(rows.begin(), rows.begin() + 2);
    std::vector<std::pair<std::string, std::string>> rest;
    for (const auto& p : pairs) {
        if (p.first != "af_gain") rest.push_back(p);
    }
    EXPECT_EQ(rows, rest);
}

// A trigger aborts the insert of 'bad', third in the batch. The error text must come through, and
// the earlier update of af_gain and insert of new_key must be undone, leaving only the first
// save's two rows.
TEST(SettingsStore, FailingPairRollsBackTheWholeSave) {
    test::TempFolder folder;
    load_memories(folder.db());
    ASSERT_TRUE(save_settings(folder.db(), {{"af_gain", "10"}, {"rf_gain", "20"}}).ok());
    {
        auto c = open_database(folder.db());
        ASSERT_TRUE(c.value()
                        .exec("CREATE TRIGGER refuse BEFORE INSERT ON settings WHEN NEW.key = 'bad' "
                              "BEGIN SELECT RAISE(ABORT, 'refused'); END;")
                        .ok());
    }
    const Status s = save_settings(folder.db(), {{"af_gain", "11"}, {"new_key", "x"}, {"bad", "y"}, {"rf_gain", "21"}});
    EXPECT_FALSE(s.ok());
    EXPECT_NE(s.error().find("refused"), std::string::npos) << s.error();
    EXPECT_EQ(load_settings(folder.db()), (SettingsMap{{"af_gain", "10"}, {"rf_gain", "20"}}));
}

// Rows whose value or key is a blob are skipped rather than read as text. A database that cannot
// be opened gives an empty map on load but a failed Status on save.
TEST(SettingsStore, LoadSkipsUnreadableRowsAndMissingDatabases) {
    test::TempFolder folder;
    load_memories(folder.db());
    {
        auto c = open_database(folder.db());
        ASSERT_TRUE(c.value().exec("INSERT INTO settings VALUES ('good', '1'), ('blob', X'31'), (X'6B', 'v');").ok());
    }
    EXPECT_EQ(load_settings(folder.db()), (SettingsMap{{"good", "1"}}));
    EXPECT_TRUE(load_settings(folder.path() / "none" / "memories.db").empty());
    EXPECT_FALSE(save_settings(folder.path() / "none" / "memories.db", {{"a", "b"}}).ok());
}

}  // namespace
}  // namespace veltrana::database
