#pragma once
// The user interface's mirror of the radio, with the rule that the user's own
// changes win over stale reports for 500 ms, and the state push on first contact.
#include <cstdint>
#include <vector>

#include "common/clock.hpp"
#include "comm/radio_messages.hpp"

namespace veltrana::app {

inline constexpr Duration kUserChangeWins = std::chrono::milliseconds(500);

struct RadioState {
    bool connected = false;
    bool radio_alive = false;
    std::uint64_t frequency = 14'074'000;
    std::uint64_t frequency_a = 14'074'000;
    std::uint64_t frequency_b = 14'074'000;
    bool active_vfo = false;  // true = VFO B
    bool split_active = false;
    std::uint8_t mode = 0x01, filter = 1;
    bool is_data_mode = false;
    std::uint8_t mode_a = 0x01, filter_a = 1;
    bool is_data_mode_a = false;
    std::uint8_t mode_b = 0x01, filter_b = 1;
    bool is_data_mode_b = false;
    std::uint8_t af_gain = 60, rf_gain = 255, squelch = 0, mic_gain = 128, rf_power = 255;
    std::uint8_t comp_level = 128, monitor_level = 128;
    std::uint8_t noise_blanker_level = 128, noise_reduction_level = 128;
    std::uint8_t usb_rx_level = 128, usb_tx_level = 128;
    std::uint8_t preamp = 0;
    std::uint8_t agc = 2;
    bool attenuator = false, tuner = false, noise_blanker = false, noise_reduction = false;
    bool scope_enabled = false;
    std::uint32_t scope_span = 50'000;
    bool transmitting = false;
    bool tx_lock = false;
    std::uint8_t s_meter = 0, po_meter = 0, swr_meter = 0, alc_meter = 0, comp_meter = 0;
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

// Copies the active VFO's frequency, mode, filter and DATA flag into the current values.
void load_active_vfo(RadioState& state);

// The 30 commands of the state push, in order.
std::vector<comm::RadioCommand> full_state_commands(const RadioState& state);

}  // namespace veltrana::app
