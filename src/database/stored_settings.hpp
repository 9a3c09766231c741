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
#include "database/settings.hpp"

namespace veltrana::database {

inline constexpr std::size_t kWindowCount = 11;
// Settings prefixes of the windows with a stored geometry, in key order.
inline constexpr std::array<std::string_view, kWindowCount> kWindowPrefixes = {
    "vfo", "mid", "right", "scope", "keyer", "clock", "menu", "mem", "config", "wiki", "csv"};
enum class WindowId : std::uint8_t { Vfo, Mid, Right, Scope, Keyer, Clock, Menu, Mem, Config, Wiki, Csv };

struct WindowGeometry {
    float width = 0, height = 0, x = 0, y = 0;
    bool operator==(const WindowGeometry&) const = default;
};
// The default layout, also what "Recentrer" restores.
const std::array<WindowGeometry, kWindowCount>& default_window_layout();

inline constexpr std::size_t kCallSlotCount = 20;
struct CallSlot {
    std::string label;  // "Slot Mémoire #{n}", n from 1
    float duration = 5;   // seconds of transmission
    float interval = 10;  // seconds of listening
    bool data_mode = true;
    std::string mp3_path;
    bool operator==(const CallSlot&) const = default;
};
std::array<CallSlot, kCallSlotCount> default_call_slots();

// The audio device choice the call launcher starts with.
inline constexpr std::string_view kAutomaticDevice = "Sélection automatique";

inline constexpr std::size_t kSettingsKeyCount = 197;
inline constexpr std::size_t kMaxWaterfallWidth = 4096;
inline constexpr std::size_t kMaxWaterfallHeight = 2048;

struct StoredSettings {
    comm::RadioModel selected_radio = comm::RadioModel::Ic7300;
    std::uint8_t theme = 0;  // index of "Dark", "MediumDark", "Colorful", "Light"
    std::string port_name = "COM3";
    std::uint32_t baud_rate = 115200;
    // Only defaults of the per-VFO values below; never the current state.
    std::uint64_t frequency = 14'074'000;
    comm::OperatingMode mode = comm::OperatingMode::Usb;
    std::uint8_t filter = 1;
    bool is_data_mode = false;
    std::uint64_t vfo_step = 10;
    std::uint8_t af_gain = 60, rf_gain = 255, squelch = 0, mic_gain = 128, rf_power = 255;
    std::uint8_t comp_level = 128, monitor_level = 128;
    std::uint8_t preamp = 0;
    bool attenuator = false;
    std::uint8_t agc = 2;
    bool tuner = false, noise_blanker = false, noise_reduction = false;
    std::uint8_t noise_blanker_level = 128, noise_reduction_level = 128;
    bool scope_show_window = false;
    bool scope_enabled = false;
    std::uint32_t scope_span = 50'000;
    float scope_waterfall_offset = 25;
    float scope_waterfall_gain = 1;
    std::uint8_t scope_waterfall_palette = 0;
    std::size_t scope_waterfall_width = 475;   // 1..kMaxWaterfallWidth
    std::size_t scope_waterfall_height = 100;  // 1..kMaxWaterfallHeight
    bool show_vfo_window = true, show_mid_window = true, show_right_window = true;
    bool show_keyer_window = false, show_clock_window = false, show_menu_window = false;
    std::array<WindowGeometry, kWindowCount> windows = default_window_layout();
    bool tx_lock = false;
    std::uint8_t usb_rx_level = 128, usb_tx_level = 128;
    bool active_vfo = false;  // true = VFO B
    bool split_active = false;
    std::uint64_t frequency_a = 14'074'000, frequency_b = 14'074'000;
    comm::OperatingMode mode_a = comm::OperatingMode::Usb, mode_b = comm::OperatingMode::Usb;
    std::uint8_t filter_a = 1, filter_b = 1;
    bool is_data_mode_a = false, is_data_mode_b = false;
    std::array<CallSlot, kCallSlotCount> call_slots = default_call_slots();
    std::optional<std::string> keyer_chosen_device;  // set only when stored
    std::string proxy_port_name;

    WindowGeometry& window(WindowId id) { return windows[static_cast<std::size_t>(id)]; }
    const WindowGeometry& window(WindowId id) const { return windows[static_cast<std::size_t>(id)]; }
    bool operator==(const StoredSettings&) const = default;
};

// Applies every key's default and parsing rule. provisional_port is the first
// serial port found at start ("COM3" when none), used when port_name is absent.
StoredSettings settings_from_map(const SettingsMap& map, const std::string& provisional_port);

// The 197 pairs in key order. An unset keyer_chosen_device is written as the
// automatic choice.
SettingsPairs settings_to_pairs(const StoredSettings& settings);

// The current VFO state, taken from VFO A or B according to active_vfo.
struct VfoState {
    std::uint64_t frequency;
    comm::OperatingMode mode;
    std::uint8_t filter;
    bool is_data_mode;
    bool operator==(const VfoState&) const = default;
};
VfoState current_vfo(const StoredSettings& settings);

}  // namespace veltrana::database
