#pragma once
// A radio on a band: the S-meter wanders at every read (a random walk of a few
// S-units around a level that drifts), the transmit meters move while keyed,
// and the scope's floor and signals change from sweep to sweep. Each model has
// its own band; one seed gives the same readings every time.
#include <cstdint>

#include "comm/radio_models.hpp"
#include "sim/sim_state.hpp"

namespace veltrana::sim {

// Meter units: 0 is S0, 120 is S9 (about 13 per S-unit), 241 S9 +60 dB.
struct BandProfile {
    double s_level;      // the level the S-meter starts around
    double level_drift;  // how far that level drifts away, either side
    double swing;        // how far the readings walk around the level, either side
    double step;         // the largest move from one reading to the next
    double scope_floor;  // the scope's noise floor, in sweep amplitude (0..160)
};
const BandProfile& band_profile(comm::RadioModel model);

// How one sweep differs from the calm one `sweep_points` draws by default.
struct SweepMotion {
    double floor_shift = 0;         // added to the whole floor
    double gain_a = 1, gain_b = 1;  // the two carriers' strengths, 1 as drawn calm
    double shift_b = 0;             // the second carrier's drift, in points
    double gain_c = 0;              // a third carrier that comes and goes, 0 absent
};

class BandMotion {
public:
    BandMotion(comm::RadioModel model, std::uint64_t seed);

    // The next S-meter reading with the receiver as `state` has it (preamp, attenuator).
    std::uint8_t next_s_meter(const SimState& state);
    // Keyed: the power, SWR, ALC and compression meters of speech at the power
    // setting; unkeyed: all four at 0, as a radio reports them.
    void next_transmit_meters(SimState& state);
    SweepMotion next_sweep();

private:
    double uniform();  // -1..1
    double walk(double value, double centre, double reach, double step);

    BandProfile profile_;
    std::uint64_t rng_;
    double level_;   // the drifting level
    double offset_;  // the reading's walk around it
    double floor_ = 0, gain_a_ = 1, gain_b_ = 1, shift_b_ = 0, gain_c_ = 0;
    double swr_ = 30;
};

}  // namespace veltrana::sim
