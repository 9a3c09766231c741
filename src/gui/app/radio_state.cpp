#include "gui/app/radio_state.hpp"

#include <type_traits>

#include "comm/command_catalogue.hpp"

namespace veltrana::app {

namespace {

using namespace comm;

// Events the radio streams continuously, or that carry no setting, are never held back.
bool exempt_from_rule(const RadioEvent& event) {
    if (const auto* v = std::get_if<ev::Value>(&event)) return !value_info(v->id).stored();
    return std::holds_alternative<ev::ScopeData>(event) || std::holds_alternative<ev::LinkLost>(event) ||
           std::holds_alternative<ev::TxTimer>(event);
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
    if (const auto* tx = std::get_if<ev::Transmitting>(&event)) state.tx_reported = tx->on;
    if (!exempt_from_rule(event) && user_change_wins(state, now)) return false;

    bool frequency_changed = false;
    std::visit(
        [&](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, ev::Frequency>) {
                // Only a new frequency is news: the same one read again needs no frame.
                frequency_changed = state.vfo().frequency != e.hz;
                state.vfo().frequency = e.hz;
            } else if constexpr (std::is_same_v<E, ev::Mode>) {
                auto& vfo = state.vfo();
                vfo.mode = e.mode;
                vfo.filter = e.filter;
                vfo.is_data_mode = e.data;
            } else if constexpr (std::is_same_v<E, ev::VfoFrequency>) {
                frequency_changed = e.vfo_b == state.active_vfo && state.vfo(e.vfo_b).frequency != e.hz;
                state.vfo(e.vfo_b).frequency = e.hz;
            } else if constexpr (std::is_same_v<E, ev::VfoMode>) {
                auto& vfo = state.vfo(e.vfo_b);
                vfo.mode = e.mode;
                vfo.filter = e.filter;
                vfo.is_data_mode = e.data;
            } else if constexpr (std::is_same_v<E, ev::ActiveVfo>) {
                const auto before = state.vfo().frequency;
                state.active_vfo = e.vfo_b;
                frequency_changed = state.vfo().frequency != before;
            } else if constexpr (std::is_same_v<E, ev::Split>) {
                state.split_active = e.on;
            } else if constexpr (std::is_same_v<E, ev::Transmitting>) {
                state.transmitting = e.on;
            } else if constexpr (std::is_same_v<E, ev::Value>) {
                (value_info(e.id).stored() ? state.values : state.meters)[e.id] = e.value;
                state.reported.set(static_cast<std::size_t>(e.id));
            } else if constexpr (std::is_same_v<E, ev::ScopeSpan>) {
                state.scope_span = e.span_hz;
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
    };
    const auto push_values = [&](ValueGroup group) {
        for (const auto& row : value_table())
            if (row.stored() && row.group == group) all.push_back(cmd::SetValue{row.id, s.values[row.id]});
    };
    push_values(ValueGroup::Gains);
    all.push_back(cmd::SetScope{s.scope_enabled});
    all.push_back(cmd::SetScopeSpan{s.scope_span});
    push_values(ValueGroup::AfterScope);
    // Never the transmitter on: a click or a beacon period while the radio did not
    // answer would key it minutes later, or when a radio switched off comes back.
    all.push_back(cmd::SetPtt{false});
    std::erase_if(all, [&](const comm::RadioCommand& c) { return !model_accepts(model, c); });
    return all;
}

}  // namespace veltrana::app
