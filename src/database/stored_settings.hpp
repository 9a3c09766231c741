#pragma once
// Every stored setting as a typed value, with the defaults and parsing rules of
// each key, and the ordered key/value pairs a save writes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "comm/civ.hpp"
#include "comm/radio_messages.hpp"
#include "common/theme_id.hpp"
#include "common/window_table.hpp"
#include "database/settings.hpp"

namespace veltrana::database {

using veltrana::kStoredWindowCount;
using veltrana::WindowGeometry;
using veltrana::WindowId;

inline constexpr std::size_t kCallSlotCount = 20;
// One of the call launcher's recorded messages and its timing.
struct CallMemory {
    std::string label;     // "Slot Mémoire #{n}", n from 1
    std::string mp3_path;  // normally relative to the working folder
    float duration = 5;    // seconds of transmission
    float interval = 10;   // seconds of listening
    bool data_mode = true;
    bool operator==(const CallMemory&) const = default;
};
std::array<CallMemory, kCallSlotCount> default_call_slots();

inline constexpr std::size_t kCwMemoryCount = 8;
// F1 to F8 of the CW keyer; {CALL}, {MYCALL} and {NR} are filled in when sent.
std::array<std::string, kCwMemoryCount> default_cw_memories();
inline constexpr std::uint8_t kDefaultKeySpeed = 20;  // WPM

// The audio device choice the call launcher starts with.
inline constexpr std::string_view kAutomaticDevice = "Sélection automatique";

inline constexpr std::size_t kSettingsKeyCount = 244;
inline constexpr std::size_t kMaxWaterfallWidth = 4096;
inline constexpr std::uint32_t kDefaultTxTimeoutSeconds = 180;
inline constexpr std::uint32_t kMaxTxTimeoutSeconds = 600;
inline constexpr std::size_t kMaxWaterfallHeight = 2048;
inline constexpr std::uint16_t kDefaultClusterPort = 7300;
inline constexpr std::uint32_t kDefaultSpotAgeMinutes = 30;
inline constexpr std::uint32_t kMaxSpotAgeMinutes = 1440;

// The program's own choices kept between runs; the application holds this record as is.
struct ProgramSettings {
    comm::RadioModel selected_radio = comm::RadioModel::Ic7300;
    ThemeId theme = ThemeId::Dark;
    std::string port_name = "COM3";
    std::uint32_t baud_rate = 115200;
    std::uint64_t vfo_step = 10;
    std::array<CallMemory, kCallSlotCount> call_slots = default_call_slots();
    std::string keyer_chosen_device{kAutomaticDevice};
    std::string proxy_port_name;
    // The rigctld endpoint for Hamlib's clients, on 127.0.0.1 only.
    bool rigctld_enabled = false;
    std::uint16_t rigctld_port = 4532;
    // A transmission longer than this is ended, whoever keyed it; 0: no limit.
    std::uint32_t tx_timeout_seconds = kDefaultTxTimeoutSeconds;
    // How the radio is reached: "serial" (USB) or "network" (its UDP protocol, for
    // the models that have it). The password is never among the settings.
    std::string link_type = "serial";
    std::string network_host;
    std::uint16_t network_port = 50001;
    std::string network_user;
    // The radio's audio over the network: the jitter buffer's length, the devices
    // ("Sélection automatique": the system's default), the volume in percent.
    std::uint32_t network_audio_latency_ms = 150;
    std::string network_audio_output{kAutomaticDevice};
    std::string network_audio_input{kAutomaticDevice};
    std::uint8_t network_audio_volume = 80;
    bool network_audio_muted = false;
    // The receive codec asked for at the connection: 0 PCM 16 bits, 1 µ-law, 2 PCM 8 bits.
    std::uint8_t network_audio_codec = 0;
    // The DX-cluster node, off until asked; the callsign is the login.
    bool cluster_enabled = false;
    std::string cluster_host;
    std::uint16_t cluster_port = kDefaultClusterPort;
    std::string cluster_callsign;
    std::uint32_t cluster_max_age_minutes = kDefaultSpotAgeMinutes;  // 1..kMaxSpotAgeMinutes
    bool cluster_band_only = false;  // spots of the operating band only
    std::uint8_t cluster_mode = 0;   // 0 every mode, 1 CW, 2 SSB, 3 digital
    // The radio's CI-V address: its model's own unless it was changed in the radio's menu.
    std::uint8_t civ_address = 0x94;
    // The CW keyer: memories, own call sign, the next serial number, key speed (WPM),
    // break-in (0 off, 1 semi, 2 full) and whether the line goes out as it is typed.
    std::array<std::string, kCwMemoryCount> cw_memories = default_cw_memories();
    std::string cw_my_call;
    std::uint32_t cw_serial = 1;
    std::uint8_t cw_speed = kDefaultKeySpeed;
    std::uint8_t cw_break_in = 1;
    bool cw_send_as_typed = true;
    // The radio served to network clients while it is on a serial port, off until
    // asked; the CI-V and audio ports follow the control port unless set (0). The
    // users are kept apart (server_users.hpp), never in the settings or their CSV.
    bool server_enabled = false;
    std::string server_bind_address = "127.0.0.1";
    std::uint16_t server_control_port = 50001;
    std::uint16_t server_civ_port = 0;
    std::uint16_t server_audio_port = 0;
    // The radio's USB sound card, captured for the clients and played for the keyed one.
    std::string server_audio_input{kAutomaticDevice};
    std::string server_audio_output{kAutomaticDevice};
    bool operator==(const ProgramSettings&) const = default;
};

// One VFO's values, as stored under the keys ending in _a and _b.
struct VfoState {
    std::uint64_t frequency = 14'074'000;
    std::uint8_t mode = 0x01;  // the CI-V byte, USB
    std::uint8_t filter = 1;
    bool is_data_mode = false;
    bool operator==(const VfoState&) const = default;
};

// The radio's values kept between runs. The running mirror of the radio is
// built on this record, so what it shows and what is saved are the same fields.
struct RadioSettings {
    // The table's stored values (radio_values.hpp), each under its own key.
    comm::ValueSet values = comm::default_values();
    bool scope_enabled = false;
    std::uint32_t scope_span = 50'000;
    bool tx_lock = false;
    bool active_vfo = false;  // true = VFO B
    bool split_active = false;
    // VFO A and VFO B. The current frequency, mode, filter and DATA flag are the
    // active VFO's own values, not copies of them.
    std::array<VfoState, 2> vfos{};
    VfoState& vfo() { return vfos[active_vfo ? 1 : 0]; }
    const VfoState& vfo() const { return vfos[active_vfo ? 1 : 0]; }
    VfoState& vfo(bool vfo_b) { return vfos[vfo_b ? 1 : 0]; }
    const VfoState& vfo(bool vfo_b) const { return vfos[vfo_b ? 1 : 0]; }
    bool operator==(const RadioSettings&) const = default;
};

// The default layout of the stored windows, in key order.
std::array<WindowGeometry, kStoredWindowCount> default_window_layout();
std::array<bool, kStoredWindowCount> default_window_visibility();

// Every stored setting: the program's, the radio's, the waterfall's and the windows'.
struct StoredSettings : ProgramSettings, RadioSettings {
    float scope_waterfall_offset = 25;
    float scope_waterfall_gain = 1;
    std::uint8_t scope_waterfall_palette = 0;
    std::size_t scope_waterfall_width = 475;   // 1..kMaxWaterfallWidth
    std::size_t scope_waterfall_height = 100;  // 1..kMaxWaterfallHeight
    // By the windows' key_index; a flag of a window without a visibility key is never stored.
    std::array<WindowGeometry, kStoredWindowCount> windows = default_window_layout();
    std::array<bool, kStoredWindowCount> shown = default_window_visibility();

    WindowGeometry& window(WindowId id) { return windows[window_traits(id).key_index]; }
    const WindowGeometry& window(WindowId id) const { return windows[window_traits(id).key_index]; }
    bool& shows(WindowId id) { return shown[window_traits(id).key_index]; }
    bool shows(WindowId id) const { return shown[window_traits(id).key_index]; }
    bool operator==(const StoredSettings&) const = default;
};

// Applies every key's default and parsing rule. provisional_port is the first
// serial port found at start ("COM3" when none), used when port_name is absent.
StoredSettings settings_from_map(const SettingsMap& map, const std::string& provisional_port);

// The pairs in key order, kSettingsKeyCount of them.
SettingsPairs settings_to_pairs(const StoredSettings& settings);

}  // namespace veltrana::database
