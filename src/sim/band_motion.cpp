#include "sim/band_motion.hpp"

#include <algorithm>
#include <cmath>

namespace veltrana::sim {

namespace {

// HF radios hear the bands' noise; the VHF/UHF one a quiet band with weak signals.
constexpr BandProfile kHf{65, 26, 30, 12, 22};
constexpr BandProfile kPortable{52, 20, 26, 10, 20};  // a short antenna
constexpr BandProfile kVhf{18, 10, 16, 6, 14};
constexpr BandProfile kContest{80, 30, 34, 14, 26};  // the big receiver on a busy band

std::uint8_t meter_byte(double v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 241.0))); }

}  // namespace

const BandProfile& band_profile(comm::RadioModel model) {
    switch (model) {
        case comm::RadioModel::Ic705: return kPortable;
        case comm::RadioModel::Ic9700: return kVhf;
        case comm::RadioModel::Ic7610: return kContest;
        case comm::RadioModel::Ic7100:
        case comm::RadioModel::Ic7300:
        default: return kHf;
    }
}

BandMotion::BandMotion(comm::RadioModel model, std::uint64_t seed)
    : profile_(band_profile(model)), rng_(seed), level_(profile_.s_level), offset_(0) {}

double BandMotion::uniform() {
    // splitmix64: the same numbers on every platform and library.
    std::uint64_t z = (rng_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return static_cast<double>(z >> 11) / static_cast<double>(1ull << 52) - 1.0;
}

// One step of a walk that leans back towards `centre` as it nears `reach`.
double BandMotion::walk(double value, double centre, double reach, double step) {
    const double pull = reach > 0 ? (value - centre) / reach : 0;
    const double move = step * std::clamp(uniform() - 0.5 * pull, -1.0, 1.0);
    return std::clamp(value + move, centre - reach, centre + reach);
}

std::uint8_t BandMotion::next_s_meter(const SimState& state) {
    level_ = walk(level_, profile_.s_level, profile_.level_drift, profile_.step / 6);
    offset_ = walk(offset_, 0, profile_.swing, profile_.step);
    // A preamp step lifts the reading by about 10 dB, the attenuator takes 20 dB (3 S-units).
    const double gain = 20.0 * state.preamp - (state.attenuator ? 40.0 : 0.0);
    return meter_byte(level_ + offset_ + gain);
}

void BandMotion::next_transmit_meters(SimState& state) {
    if (!state.transmitting) {
        state.po_meter = state.swr_meter = state.alc_meter = state.comp_meter = 0;
        return;
    }
    // Speech: the envelope comes and goes between syllables.
    const double envelope = 0.55 + 0.45 * std::abs(uniform());
    state.po_meter = meter_byte(213.0 * state.rf_power / 255.0 * envelope);
    swr_ = walk(swr_, 30, 12, 3);  // about 1.5, the antenna's wind sway
    state.swr_meter = meter_byte(swr_);
    state.alc_meter = meter_byte(120.0 * envelope * (0.3 + 0.7 * state.mic_gain / 255.0));
    state.comp_meter = meter_byte(state.comp_level / 255.0 * 150.0 * envelope);
}

SweepMotion BandMotion::next_sweep() {
    floor_ = walk(floor_, 0, 8, 2);
    gain_a_ = walk(gain_a_, 0.8, 0.3, 0.08);
    gain_b_ = walk(gain_b_, 0.7, 0.4, 0.12);
    shift_b_ = walk(shift_b_, 0, 6, 0.5);
    gain_c_ = walk(gain_c_, 0.3, 0.3, 0.1);
    return {profile_.scope_floor - 22.0 + floor_, gain_a_, gain_b_, shift_b_, gain_c_};
}

}  // namespace veltrana::sim
