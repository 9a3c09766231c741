/*
 * Holds one compile-time table row per radio value, giving its CI-V command, encoding, polling,
 * storage key, default, range, model predicates and Hamlib mapping. A static_assert keeps rows at
 * the index of their ValueId, so value_info is a plain index and needs no search. Per-model facts
 * come from function pointers and member pointers into RadioModelInfo, which model_has_value,
 * value_in_range and value_menu_item apply to the model's info.
 */
#include "comm/radio_values.hpp"

namespace veltrana::comm {

namespace {

using E = ValueEncoding;
using P = ValuePolling;
using G = ValueGroup;
using H = HamlibScale;

// Hamlib's level and function bits (rig_level_e, rig_func_e).
constexpr std::uint64_t bit(int n) { return std::uint64_t{1} << n; }

// Plain functions so that their addresses fit the table's on_model and model_highest pointers;
// each reads one field of the model's info.
bool has_tuner(const RadioModelInfo& m) { return m.tuner; }
// An attenuator step of 0 dB means the model has no attenuator.
bool has_attenuator(const RadioModelInfo& m) { return m.attenuator_db != 0; }
bool has_agc(const RadioModelInfo& m) { return m.agc; }
bool has_usb_af(const RadioModelInfo& m) { return m.usb_af_level.has_value(); }
bool has_usb_mod(const RadioModelInfo& m) { return m.usb_mod_level.has_value(); }
// The preamp's highest step: a model with 1 accepts 0..1, so a 2 fails value_in_range.
std::uint8_t preamp_steps(const RadioModelInfo& m) { return m.preamp_steps; }
// A LAN input of 0 means the model has no network modulation input, so both ModInput rows are
// absent for it.
bool has_lan_input(const RadioModelInfo& m) { return m.lan_mod_input != 0; }
// On the three network radios LAN (WLAN) is the last of the inputs.
std::uint8_t lan_input(const RadioModelInfo& m) { return m.lan_mod_input; }

// Rows in ValueId order. Commands from the radios' CI-V references (wfview's rigs/*.rig,
// Hamlib's rigs/icom/*.c); defaults are the program's own.
constexpr std::array<ValueInfo, kValueCount> kValues{{
    {ValueId::AfGain, "af", 0x14, 0x01, E::Level, P::Slow, 0, "af_gain", 60, G::Gains, 0, 255, nullptr, nullptr, nullptr, "AF", bit(3), H::Fraction},
    {ValueId::RfGain, "rf", 0x14, 0x02, E::Level, P::Slow, 1, "rf_gain", 255, G::Gains, 0, 255, nullptr, nullptr, nullptr, "RF", bit(4), H::Fraction},
    {ValueId::Squelch, "squelch", 0x14, 0x03, E::Level, P::Slow, 2, "squelch", 0, G::Gains, 0, 255, nullptr, nullptr, nullptr, "SQL", bit(5), H::Fraction},
    {ValueId::MicGain, "mic", 0x14, 0x0B, E::Level, P::Slow, 4, "mic_gain", 128, G::Gains, 0, 255, nullptr, nullptr, nullptr, "MICGAIN", bit(13), H::Fraction},
    {ValueId::RfPower, "power", 0x14, 0x0A, E::Level, P::Slow, 3, "rf_power", 255, G::Gains, 0, 255, nullptr, nullptr, nullptr, "RFPOWER", bit(12), H::Fraction},
    {ValueId::CompLevel, "comp", 0x14, 0x0E, E::Level, P::Slow, 5, "comp_level", 128, G::Gains, 0, 255, nullptr, nullptr, nullptr, "COMP", bit(16), H::Fraction},
    {ValueId::MonitorLevel, "monitor", 0x14, 0x15, E::Level, P::Slow, 6, "monitor_level", 128, G::Gains, 0, 255, nullptr, nullptr, nullptr, "MONITOR_GAIN", bit(37), H::Fraction},
    {ValueId::Preamp, "preamp", 0x16, 0x02, E::Step, P::Slow, 7, "preamp", 0, G::Gains, 0, 2, nullptr, &preamp_steps},
    {ValueId::Attenuator, "att", 0x11, std::nullopt, E::Attenuator, P::Slow, 8, "attenuator", 0, G::Gains, 0, 1,
     &has_attenuator},
    {ValueId::Agc, "agc", 0x16, 0x12, E::Step, P::Slow, 9, "agc", 2, G::Gains, 1, 3, &has_agc},
    {ValueId::Tuner, "tuner", 0x1C, 0x01, E::Switch, P::Slow, 10, "tuner", 0, G::Gains, 0, 1, &has_tuner, nullptr, nullptr, "TUNER", bit(30), H::Switch},
    {ValueId::NoiseBlanker, "nb", 0x16, 0x22, E::Switch, P::Slow, 13, "noise_blanker", 0, G::Gains, 0, 1, nullptr, nullptr, nullptr, "NB", bit(1), H::Switch},
    {ValueId::NoiseReduction, "nr", 0x16, 0x40, E::Switch, P::Slow, 14, "noise_reduction", 0, G::Gains, 0, 1, nullptr, nullptr, nullptr, "NR", bit(9), H::Switch},
    {ValueId::NbLevel, "nb level", 0x14, 0x12, E::Level, P::Slow, 15, "noise_blanker_level", 128, G::Gains},
    {ValueId::NrLevel, "nr level", 0x14, 0x06, E::Level, P::Slow, 16, "noise_reduction_level", 128, G::Gains},
    {ValueId::UsbRxLevel, "usb rx", 0x1A, 0x05, E::MenuLevel, P::Slow, 11, "usb_rx_level", 128, G::AfterScope, 0, 255,
     &has_usb_af, nullptr, &RadioModelInfo::usb_af_level},
    {ValueId::UsbTxLevel, "usb tx", 0x1A, 0x05, E::MenuLevel, P::Slow, 12, "usb_tx_level", 128, G::AfterScope, 0, 255,
     &has_usb_mod, nullptr, &RadioModelInfo::usb_mod_level},
    {ValueId::AutoNotch, "anf", 0x16, 0x41, E::Switch, P::Slow, 17, "auto_notch", 0, G::AfterScope, 0, 1, nullptr, nullptr, nullptr, "ANF", bit(8), H::Switch},
    // Read for the rigctld endpoint, not stored: the keyer's speed and the compressor switch.
    {ValueId::KeySpeed, "key speed", 0x14, 0x0C, E::Level, P::Slow, 18, {}, 0, G::Gains, 0, 255, nullptr, nullptr, nullptr, "KEYSPD", bit(14), H::Wpm},
    {ValueId::CompSwitch, "comp switch", 0x16, 0x44, E::Switch, P::Slow, 19, {}, 0, G::Gains, 0, 1, nullptr, nullptr, nullptr, "COMP", bit(2), H::Switch},
    // Read to show the modulation inputs beside the network audio, not stored: the
    // user sets them to LAN on purpose, never the state push.
    {ValueId::ModInputPhone, "mod input", 0x1A, 0x05, E::MenuStep, P::Slow, 20, {}, 0, G::Gains, 0, 255,
     &has_lan_input, &lan_input, &RadioModelInfo::data_off_mod_input},
    {ValueId::ModInputData, "data mod input", 0x1A, 0x05, E::MenuStep, P::Slow, 21, {}, 0, G::Gains, 0, 255,
     &has_lan_input, &lan_input, &RadioModelInfo::data_mod_input},
    {ValueId::MeterSquelch, "squelch status", 0x15, 0x01, E::Level, P::ReceiveMeter, 0, {}, 0, G::Gains},
    {ValueId::MeterS, "s meter", 0x15, 0x02, E::Level, P::ReceiveMeter, 0, {}, 0, G::Gains},
    {ValueId::MeterPo, "po meter", 0x15, 0x11, E::Level, P::TransmitMeter, 0, {}, 0, G::Gains, 0, 255, nullptr, nullptr, nullptr, "RFPOWER_METER", bit(32), H::PowerFraction},
    {ValueId::MeterSwr, "swr meter", 0x15, 0x12, E::Level, P::TransmitMeter, 0, {}, 0, G::Gains, 0, 255, nullptr, nullptr, nullptr, "SWR", bit(28), H::Swr},
    {ValueId::MeterAlc, "alc meter", 0x15, 0x13, E::Level, P::TransmitMeter, 0, {}, 0, G::Gains, 0, 255, nullptr, nullptr, nullptr, "ALC", bit(29), H::Alc},
    {ValueId::MeterComp, "comp meter", 0x15, 0x14, E::Level, P::TransmitMeter, 0, {}, 0, G::Gains, 0, 255, nullptr, nullptr, nullptr, "COMP_METER", bit(33), H::CompDb},
}};

// Checked at compile time: a row moved out of ValueId order fails the build instead of making
// value_info return the wrong row.
constexpr bool rows_in_id_order() {
    for (std::size_t i = 0; i < kValues.size(); ++i)
        if (static_cast<std::size_t>(kValues[i].id) != i) return false;
    return true;
}
static_assert(rows_in_id_order(), "value rows must follow ValueId");

}  // namespace

const std::array<ValueInfo, kValueCount>& value_table() { return kValues; }

// An id beyond the table falls back to row 0 rather than reading past the array.
const ValueInfo& value_info(ValueId id) {
    const auto index = static_cast<std::size_t>(id);
    return kValues[index < kValueCount ? index : 0];
}

// A null predicate means every model; e.g. Attenuator on a model whose attenuator_db is 0 gives
// false.
bool model_has_value(RadioModel model, ValueId id) {
    const auto& row = value_info(id);
    return row.on_model == nullptr || row.on_model(model_info(model));
}

// Agc's lowest is 1, so a 0 is refused; Preamp's highest comes from the model, and other rows use
// their own `highest`.
bool value_in_range(RadioModel model, ValueId id, std::uint8_t value) {
    const auto& row = value_info(id);
    const std::uint8_t highest = row.model_highest ? row.model_highest(model_info(model)) : row.highest;
    return value >= row.lowest && value <= highest;
}

// Non-menu rows give nullopt, and so does a model whose menu field is itself empty.
std::optional<MenuItem> value_menu_item(RadioModel model, ValueId id) {
    const auto& row = value_info(id);
    if (row.menu == nullptr) return std::nullopt;
    return model_info(model).*row.menu;
}

// Every row gets its table default; meters and unstored rows have 0.
ValueSet default_values() {
    ValueSet values;
    for (const auto& row : kValues) values[row.id] = row.default_value;
    return values;
}

}  // namespace veltrana::comm
