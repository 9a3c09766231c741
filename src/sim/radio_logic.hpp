#pragma once
// The simulated radio's answers to one frame, and its scope sweeps. No I/O:
// the simulator feeds frames in and writes the returned frames out.
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "comm/civ.hpp"
#include "sim/band_motion.hpp"
#include "common/clock.hpp"
#include "sim/sim_state.hpp"

namespace veltrana::sim {

// What each simulated radio is. Written here from the radios' CI-V references and
// not read from the program's model table, so that the simulator stays a check on it.
struct SimRadio {
    std::uint8_t address;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;  // what it tunes, closed
    std::uint8_t scope_divisions;  // 11, 15, or 0 without a scope
    bool tuner;
    std::uint8_t preamp_max;
    std::uint8_t attenuator_byte;  // the one 11 value besides 00 it takes; 0 without one
    std::optional<std::pair<std::uint8_t, std::uint8_t>> usb_af;   // 1A 05 menu item
    std::optional<std::pair<std::uint8_t, std::uint8_t>> usb_mod;  // 1A 05 menu item
    bool main_sub = false;                              // 27 12 / 27 13
    std::pair<std::int16_t, std::int16_t> ref_range{-200, 200};  // 27 19, tenths of dB
    std::vector<std::pair<std::uint64_t, std::uint64_t>> edge_ranges;  // 27 1E, range id = index + 1
    // 25/26 01 is VFO B (or A) here; on a radio with a sub receiver it is that receiver,
    // which the simulator does not play: it answers 00 (the main one) and refuses 01.
    bool other_is_vfo = true;
    // 1A 05 menu items of the modulation input with DATA off and DATA1 (0..mod_input_max,
    // the last LAN or WLAN); none on the radios without a network input.
    std::optional<std::pair<std::uint8_t, std::uint8_t>> mod_input_off;
    std::optional<std::pair<std::uint8_t, std::uint8_t>> mod_input_data;
    std::uint8_t mod_input_max = 0;
    bool tunes(std::uint64_t hz) const;
    // The 27 1E range id of `hz` (0: none).
    std::uint8_t edge_range(std::uint64_t hz) const;
};
// The fixed edges the radio shows for its range and edge set: the set ones, else its defaults.
std::pair<std::uint64_t, std::uint64_t> fixed_edges(const SimRadio& radio, const SimState& state, std::uint8_t range,
                                                    std::uint8_t edge);
const SimRadio& sim_radio(comm::RadioModel model);

// The length of one keyed character at the 14 0C speed `key_speed`, the gap after
// it included (a space is the rest of a word gap); 0 units for what is no sign.
unsigned morse_units(char c);
Duration morse_duration(char c, std::uint8_t key_speed);

// A frame as the radio sends it: FE FE to from <body> FD.
comm::Bytes radio_frame(std::uint8_t to, std::uint8_t from, std::span<const std::uint8_t> body);

// Answers a frame addressed to the radio (preamble already reduced to FE FE):
// the reply to a read request, FB after a set command it applied, FA for what it
// does not know. Power commands change `powered`; waking a radio that is off is
// the simulator's business, not this function's.
std::vector<comm::Bytes> answer_frame(SimState& state, std::span<const std::uint8_t> frame, std::uint8_t address,
                                      comm::RadioModel model);

// How a sweep is cut into 27 00 frames.
struct SweepLayout {
    std::uint8_t divisions;                   // including the header division 01
    std::vector<std::size_t> points;          // points carried by divisions 02 onwards, in order
    std::size_t total() const;
};
// 475 points: header + 9 divisions of 50 + one of 25 (divisions 01..11).
// Wide (689 points, 15 divisions 01..15): a receiver assembles divisions 02..11,
// so those ten carry all 689 points (9 x 69 + 68) and 12..15 carry none.
SweepLayout sweep_layout(bool wide);

// Amplitudes of one sweep: a noisy floor with two signals, values 0..160; `motion`
// moves the floor and the signals (a band's, from `BandMotion`).
std::vector<std::uint8_t> sweep_points(const SimState& state, std::size_t count, std::uint32_t sweep_number,
                                       const SweepMotion& motion = {});

// The 27 00 frames of one sweep, division 01 first, addressed to the controller.
// Fixed modes carry the model's fixed edges for the active frequency in the header.
std::vector<comm::Bytes> sweep_frames(const SimState& state, std::uint8_t address, bool wide,
                                      std::uint32_t sweep_number, const SweepMotion& motion = {},
                                      comm::RadioModel model = comm::RadioModel::Ic7300);

}  // namespace veltrana::sim
