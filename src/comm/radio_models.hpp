#pragma once
// One row per radio model with every fact in which the models differ: address,
// baud rate, what each can tune and transmit on, the values it has, its menu items
// for the USB audio levels, its scope. The sources of the facts are in
// docs/radio-models.md; code asks the row instead of testing for a model.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace veltrana::comm {

enum class RadioModel : std::uint8_t { Ic7300 = 0, Ic705 = 1, Ic9700 = 2, Ic7100 = 3, Ic7610 = 4 };
inline constexpr std::size_t kRadioModelCount = 5;

inline constexpr std::uint64_t kLowestFrequency = 30'000;

// Closed range of frequencies.
struct FrequencyRange {
    std::uint64_t lowest;
    std::uint64_t highest;
    bool contains(std::uint64_t hz) const { return hz >= lowest && hz <= highest; }
    std::uint64_t clamp(std::uint64_t hz) const { return hz < lowest ? lowest : (hz > highest ? highest : hz); }
    bool operator==(const FrequencyRange&) const = default;
};

// A set-mode menu item, written and read as 1A 05 <high> <low> <value>.
struct MenuItem {
    std::uint8_t high;
    std::uint8_t low;
    bool operator==(const MenuItem&) const = default;
};

// The radio's own scope controls that differ between the models (27 14, 16, 17,
// 1A, 1B and 1D are on every model with a scope, with the same values).
struct ScopeControlsInfo {
    bool main_sub = false;  // 27 12 / 27 13, and a main/sub byte that picks the scope
    std::int16_t ref_lowest = -200;  // 27 19, tenths of dB
    std::int16_t ref_highest = 200;
    std::uint8_t edge_sets = 4;  // 27 16: 1..edge_sets
    // 27 1E: the frequency ranges of the fixed edges, range id = index + 1.
    std::span<const FrequencyRange> edge_ranges;
};

struct RadioModelInfo {
    RadioModel model;
    std::string_view settings_text;  // "IC-7300", also the name in the UI's reasons
    std::string_view display_name;   // "Icom IC-7300"
    std::uint8_t address;
    std::uint32_t default_baud;
    std::span<const FrequencyRange> tunable;   // what it receives, rising, apart
    std::span<const FrequencyRange> transmit;  // its amateur transmit bands, rising
    // Where a stored frequency it cannot tune goes: the calling frequency of its lowest band.
    std::uint64_t home_frequency;
    std::uint8_t scope_divisions;            // frames per sweep, header included; 0 when it has no scope
    std::uint16_t scope_points;              // amplitudes per sweep
    bool tuner;                              // 1C 01
    std::uint8_t preamp_steps;               // highest 16 02 value
    std::uint8_t attenuator_db;              // the step the ATT switch takes (11 <BCD dB>); 0 when none
    bool agc;                                // 16 12 FAST/MID/SLOW
    std::optional<MenuItem> usb_af_level;    // USB audio to the computer
    std::optional<MenuItem> usb_mod_level;   // USB audio from the computer
    std::optional<MenuItem> lan_mod_level;   // network audio from the computer
    std::optional<MenuItem> data_mod_input;  // the DATA1 modulation input
    // The modulation input with DATA off (phone), and the one value of both input
    // items that selects the network audio (LAN; WLAN on the IC-705): 0 where the
    // model has no network input, and then neither item is written.
    std::optional<MenuItem> data_off_mod_input;
    std::uint8_t lan_mod_input = 0;
    std::span<const std::string_view> mod_input_names;  // by value, up to lan_mod_input
    bool second_receiver;
    // 25 and 26 read a VFO's frequency and its mode, DATA flag and filter without
    // selecting it (00 the selected VFO, 01 the other). False where they address the
    // main and sub receivers instead of VFO A and B.
    bool vfo_reads;
    bool cw_keyer;                  // 17 (send CW), 14 0C (key speed), 16 47 (break-in)
    bool network;                   // Icom's UDP protocol (LAN or WLAN)
    std::string_view device_match;  // lower-case piece of its USB audio device's name
    ScopeControlsInfo scope_controls{};
};

const std::array<RadioModelInfo, kRadioModelCount>& radio_models();
const RadioModelInfo& model_info(RadioModel model);
// Exact match of the settings text; nullopt otherwise.
std::optional<RadioModel> model_from_text(std::string_view text);
std::optional<RadioModel> model_from_index(std::size_t index);

// From the lowest to the highest frequency the model tunes (its ranges may leave gaps).
FrequencyRange frequency_range(RadioModel model);
bool can_tune(RadioModel model, std::uint64_t hz);
// `hz` when the model tunes it, its home frequency otherwise.
std::uint64_t tunable_or_home(RadioModel model, std::uint64_t hz);
// The tunable frequency nearest to `hz` (an edge of the nearest range when outside).
std::uint64_t nearest_tunable(RadioModel model, std::uint64_t hz);
bool has_scope(RadioModel model);
// The 27 1E range id (from 1) whose range holds `hz`; 0 when none does.
std::uint8_t scope_edge_range(RadioModel model, std::uint64_t hz);

}  // namespace veltrana::comm
