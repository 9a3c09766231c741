#pragma once
// The table of the radio's scalar values: its levels, its on/off functions and its
// meters. One row says how a value is written and read over CI-V, how often it is
// polled, where it is stored and which models have it; the codec, the poll schedule,
// the state push, the mirror, the settings and the gains sliders all read it. The
// sources of the facts are in docs/radio-models.md.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "comm/radio_models.hpp"

namespace veltrana::comm {

// The table's order: the state push and the stored keys follow it.
enum class ValueId : std::uint8_t {
    AfGain, RfGain, Squelch, MicGain, RfPower, CompLevel, MonitorLevel, Preamp, Attenuator, Agc, Tuner,
    NoiseBlanker, NoiseReduction, NbLevel, NrLevel, UsbRxLevel, UsbTxLevel, AutoNotch, KeySpeed, CompSwitch,
    ModInputPhone, ModInputData, MeterSquelch, MeterS, MeterPo, MeterSwr, MeterAlc, MeterComp,
};
// The meters come last.
inline constexpr std::size_t kValueCount = static_cast<std::size_t>(ValueId::MeterComp) + 1;

enum class ValueEncoding : std::uint8_t {
    Level,      // <cmd> <sub> <two BCD bytes, 0000..0255>
    Switch,     // <cmd> <sub> <00 | 01>
    Step,       // <cmd> <sub> <one byte, lowest..highest>
    Attenuator, // 11 <the model's step in BCD dB | 00>: no sub-command; 1 is on
    MenuLevel,  // 1A 05 <the model's menu item> <two BCD bytes>
    MenuStep,   // 1A 05 <the model's menu item> <one byte, lowest..the model's highest>
};

enum class ValuePolling : std::uint8_t {
    None,
    Slow,           // one of the slow cycle's reads (one every 150 ms, in `poll_rank` order)
    ReceiveMeter,   // every other 40 ms meter read while receiving
    TransmitMeter,  // one in four 40 ms meter reads while transmitting
};

// Where the stored ones go in the state push and among the stored keys: with the
// other gains, or after the scope (the USB levels came later).
enum class ValueGroup : std::uint8_t { Gains, AfterScope };

// How the rigctld endpoint shows a value (Hamlib's units).
enum class HamlibScale : std::uint8_t {
    None,           // not offered
    Fraction,       // a level 0.0..1.0 (0..255)
    Wpm,            // words per minute, 6..48 (0..255)
    Switch,         // a function, 0 or 1
    Swr,            // a meter read through the radios' calibration: SWR 1.0..6.0
    Alc,            // 0.0..1.0 (full scale at 120)
    CompDb,         // dB 0..30
    PowerFraction,  // of the full power, 1.0 at 213
};

struct ValueInfo {
    ValueId id;
    std::string_view name;  // for traces and test names
    std::uint8_t command;
    std::optional<std::uint8_t> sub;
    ValueEncoding encoding;
    ValuePolling polling;
    std::uint8_t poll_rank;         // order within the slow cycle
    std::string_view settings_key;  // empty: not stored (the meters)
    std::uint8_t default_value;
    ValueGroup group;
    std::uint8_t lowest = 0;
    std::uint8_t highest = 255;  // for a Step the model may lower it (the preamp)
    // Whether the model has it; null: every model.
    bool (*on_model)(const RadioModelInfo&) = nullptr;
    // Step values: the model's highest; null: `highest`.
    std::uint8_t (*model_highest)(const RadioModelInfo&) = nullptr;
    // MenuLevel and MenuStep values: the model's menu item.
    std::optional<MenuItem> RadioModelInfo::*menu = nullptr;
    // Hamlib's name and bit (of its level or function set), and the scale; empty: not offered.
    std::string_view hamlib = {};
    std::uint64_t hamlib_bit = 0;
    HamlibScale scale = HamlibScale::None;

    bool stored() const { return !settings_key.empty(); }
    bool meter() const { return polling == ValuePolling::ReceiveMeter || polling == ValuePolling::TransmitMeter; }
};

const std::array<ValueInfo, kValueCount>& value_table();
const ValueInfo& value_info(ValueId id);

bool model_has_value(RadioModel model, ValueId id);
// The values a model accepts: `lowest` up to the model's highest.
bool value_in_range(RadioModel model, ValueId id, std::uint8_t value);
// The model's menu item of a MenuLevel value (nullopt when the model lacks it).
std::optional<MenuItem> value_menu_item(RadioModel model, ValueId id);

// One number per value, indexed by ValueId (the stored ones start at their defaults).
struct ValueSet {
    std::array<std::uint8_t, kValueCount> v{};
    std::uint8_t& operator[](ValueId id) { return v[static_cast<std::size_t>(id)]; }
    std::uint8_t operator[](ValueId id) const { return v[static_cast<std::size_t>(id)]; }
    bool operator==(const ValueSet&) const = default;
};
ValueSet default_values();

}  // namespace veltrana::comm
