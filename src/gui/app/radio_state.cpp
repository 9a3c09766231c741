#include "gui/app/radio_state.hpp"

#include <type_traits>

#include "comm/command_catalogue.hpp"

namespace veltrana::app {

namespace {

using namespace comm;

// Events the radio streams continuously, or that carry no setting, are never held back.
bool exempt_from_rule(const RadioEvent& event) {
    return std::holds_alternative<ev::Meter>(event) || std::holds_alternative<ev::ScopeData>(event) ||
           std::holds_alternative<ev::LinkLost>(event) || std::holds_alternative<ev::TxTimer>(event);
}

void apply_meter(RadioState& state, const ev::Meter& meter) {
    switch (static_cast<MeterKind>(meter.kind)) {
        case MeterKind::S: state.s_meter = meter.level; break;
        case MeterKind::Po: state.po_meter = meter.level; break;
        case MeterKind::Swr: state.swr_meter = meter.level; break;
        case MeterKind::Alc: state.alc_meter = meter.level; break;
        case MeterKind::Comp: state.comp_meter = meter.level; break;
        default: break;  // squelch status and unknown kinds have no meter
    }
}

}  // namespace

bool user_change_wins(const RadioState& state, SteadyTime now) {
    return now - state.last_user_action < kUserChangeWins;
}

bool begin_first_contact(RadioState& state, const comm::RadioEvent& event) {
    // Neither is a word from the radio: the link worker sends them on its own.
    if (state.radio_alive || std::holds_alternative<ev::LinkLost>(event) || std::holds_alternative<ev::TxTimer>(event))
        return false;
    state.radio_alive = true;
    return true;
}

bool apply_event(RadioState& state, const comm::RadioEvent& event, SteadyTime now) {
    if (!exempt_from_rule(event) && user_change_wins(state, now)) return false;

    bool frequency_changed = false;
    std::visit(
        [&](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, ev::Frequency>) {
                state.vfo().frequency = e.hz;
                frequency_changed = true;
            } else if constexpr (std::is_same_v<E, ev::Mode>) {
                auto& vfo = state.vfo();
                vfo.mode = e.mode;
                vfo.filter = e.filter;
                vfo.is_data_mode = e.data;
            } else if constexpr (std::is_same_v<E, ev::ActiveVfo>) {
                const auto before = state.vfo().frequency;
                state.active_vfo = e.vfo_b;
                frequency_changed = state.vfo().frequency != before;
            } else if constexpr (std::is_same_v<E, ev::Split>) {
                state.split_active = e.on;
            } else if constexpr (std::is_same_v<E, ev::Meter>) {
                apply_meter(state, e);
            } else if constexpr (std::is_same_v<E, ev::Transmitting>) {
                state.transmitting = e.on;
            } else if constexpr (std::is_same_v<E, ev::AfGain>) {
                state.af_gain = e.level;
            } else if constexpr (std::is_same_v<E, ev::RfGain>) {
                state.rf_gain = e.level;
            } else if constexpr (std::is_same_v<E, ev::Squelch>) {
                state.squelch = e.level;
            } else if constexpr (std::is_same_v<E, ev::RfPower>) {
                state.rf_power = e.level;
            } else if constexpr (std::is_same_v<E, ev::MicGain>) {
                state.mic_gain = e.level;
            } else if constexpr (std::is_same_v<E, ev::CompLevel>) {
                state.comp_level = e.level;
            } else if constexpr (std::is_same_v<E, ev::MonitorLevel>) {
                state.monitor_level = e.level;
            } else if constexpr (std::is_same_v<E, ev::Preamp>) {
                state.preamp = e.value;
            } else if constexpr (std::is_same_v<E, ev::Attenuator>) {
                state.attenuator = e.on;
            } else if constexpr (std::is_same_v<E, ev::Agc>) {
                state.agc = e.value;
            } else if constexpr (std::is_same_v<E, ev::Tuner>) {
                state.tuner = e.on;
            } else if constexpr (std::is_same_v<E, ev::NoiseBlanker>) {
                state.noise_blanker = e.on;
            } else if constexpr (std::is_same_v<E, ev::NoiseReduction>) {
                state.noise_reduction = e.on;
            } else if constexpr (std::is_same_v<E, ev::NoiseBlankerLevel>) {
                state.noise_blanker_level = e.level;
            } else if constexpr (std::is_same_v<E, ev::NoiseReductionLevel>) {
                state.noise_reduction_level = e.level;
            } else if constexpr (std::is_same_v<E, ev::ScopeSpan>) {
                state.scope_span = e.span_hz;
            } else if constexpr (std::is_same_v<E, ev::UsbRxLevel>) {
                state.usb_rx_level = e.level;
            } else if constexpr (std::is_same_v<E, ev::UsbTxLevel>) {
                state.usb_tx_level = e.level;
            } else {
                // ScopeData goes to the scope, LinkLost and TxTimer to the frame loop; none is a field here.
                // The scope controls' reports go to the scope's own mirror.
                static_assert(std::is_same_v<E, ev::ScopeData> || std::is_same_v<E, ev::LinkLost> ||
                              std::is_same_v<E, ev::TxTimer> || std::is_same_v<E, ev::ScopeControl> ||
                              std::is_same_v<E, ev::ScopeFixedEdges> || std::is_same_v<E, ev::ScopeWindow>);
            }
        },
        event);
    return frequency_changed;
}

bool fit_to_model(RadioState& state, comm::RadioModel model) {
    bool changed = false;
    for (auto& vfo : state.vfos) {
        const auto f = tunable_or_home(model, vfo.frequency);
        changed |= f != vfo.frequency;
        vfo.frequency = f;
    }
    return changed;
}

std::vector<comm::RadioCommand> full_state_commands(const RadioState& s, comm::RadioModel model) {
    // Both VFOs are written by selecting each in turn; the active one is selected last
    // so the radio ends up where the user left it.
    std::vector<comm::RadioCommand> all{
        cmd::SelectVfo{false},
        cmd::SetFrequency{s.vfos[0].frequency},
        cmd::SetMode{s.vfos[0].mode, s.vfos[0].filter},
        cmd::SetDataMode{s.vfos[0].is_data_mode},
        cmd::SelectVfo{true},
        cmd::SetFrequency{s.vfos[1].frequency},
        cmd::SetMode{s.vfos[1].mode, s.vfos[1].filter},
        cmd::SetDataMode{s.vfos[1].is_data_mode},
        cmd::SelectVfo{s.active_vfo},
        cmd::SetSplit{s.split_active},
        cmd::SetAfGain{s.af_gain},
        cmd::SetRfGain{s.rf_gain},
        cmd::SetSquelch{s.squelch},
        cmd::SetMicGain{s.mic_gain},
        cmd::SetRfPower{s.rf_power},
        cmd::SetCompLevel{s.comp_level},
        cmd::SetMonitorLevel{s.monitor_level},
        cmd::SetPreamp{s.preamp},
        cmd::SetAttenuator{s.attenuator},
        cmd::SetAgc{s.agc},
        cmd::SetTuner{s.tuner},
        cmd::SetNoiseBlanker{s.noise_blanker},
        cmd::SetNoiseReduction{s.noise_reduction},
        cmd::SetNoiseBlankerLevel{s.noise_blanker_level},
        cmd::SetNoiseReductionLevel{s.noise_reduction_level},
        cmd::SetScope{s.scope_enabled},
        cmd::SetScopeSpan{s.scope_span},
        cmd::SetUsbRxLevel{s.usb_rx_level},
        cmd::SetUsbTxLevel{s.usb_tx_level},
        // Never the transmitter on: a click or a beacon period while the radio did not
        // answer would key it minutes later, or when a radio switched off comes back.
        cmd::SetPtt{false},
    };
    std::erase_if(all, [&](const comm::RadioCommand& c) { return !model_accepts(model, c); });
    return all;
}

}  // namespace veltrana::app
