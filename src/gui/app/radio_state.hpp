#pragma once
// The user interface's mirror of the radio, with the rule that the user's own
// changes win over stale reports for 500 ms, and the state push on first contact.
#include <bitset>
#include <cstdint>
#include <vector>

#include "common/clock.hpp"
#include "comm/radio_messages.hpp"
#include "database/stored_settings.hpp"

namespace veltrana::app {

inline constexpr Duration kUserChangeWins = std::chrono::milliseconds(500);

// The persisted values are the stored record itself; the rest lives for this run only.
struct RadioState : database::RadioSettings {
    bool connected = false;
    bool radio_alive = false;
    bool transmitting = false;
    // The radio's own last report of its transmit state, whatever the 500 ms rule
    // keeps of it: audio goes to a network radio only once it said it transmits.
    bool tx_reported = false;
    // The table's meters as last reported (the stored values are `values`).
    comm::ValueSet meters{};
    // The table's values the radio has reported since the connection (a meter's 0
    // is then a reading, not the start).
    std::bitset<comm::kValueCount> reported{};
    SteadyTime last_user_action{};

    bool operator==(const RadioState&) const = default;
};

// True while the user's last change is younger than 500 ms: reports are then stale.
bool user_change_wins(const RadioState& state, SteadyTime now);

// First contact: for an event other than LinkLost while the radio has not yet
// answered, marks it alive and returns true; the caller then pushes
// full_state_commands (and resets its reconnection budget) before applying the event.
bool begin_first_contact(RadioState& state, const comm::RadioEvent& event);

// Applies one event under the 500 ms rule (Meter, ScopeData and LinkLost are never
// held back; ScopeData and LinkLost change nothing here: the frame loop routes them).
// Returns whether the frequency changed.
bool apply_event(RadioState& state, const comm::RadioEvent& event, SteadyTime now);

// Replaces each VFO's frequency that the model cannot tune by the model's home
// frequency (a stored 14.074 MHz on an IC-9700). Returns whether anything changed.
bool fit_to_model(RadioState& state, comm::RadioModel model);

// The commands of the state push, in order: the 31 of the IC-7300, without those
// the model lacks (no scope on the IC-7100, no tuner on the IC-9700...). The last one
// unkeys the radio, whatever `transmitting` says: the caller sets it false (the
// display follows).
std::vector<comm::RadioCommand> full_state_commands(const RadioState& state,
                                                    comm::RadioModel model = comm::RadioModel::Ic7300);

}  // namespace veltrana::app
