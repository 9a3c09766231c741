#pragma once
// The mirror of the radio's own scope controls (27 12 to 27 1E), the frequency
// window the plots show (the centre and span, or the fixed edges), and the
// program's own trace options: peak hold and averaging. GUI thread only.
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "comm/radio_messages.hpp"
#include "comm/radio_models.hpp"

namespace veltrana::scope {

struct FixedEdges {
    std::uint64_t low_hz = 0;
    std::uint64_t high_hz = 0;
    bool operator==(const FixedEdges&) const = default;
};

struct RadioScopeControls {
    bool sub = false;   // 27 12: the sub receiver's scope
    bool dual = false;  // 27 13
    std::uint8_t mode = comm::kScopeCentre;
    std::uint8_t edge = 1;
    bool hold = false;
    std::int16_t ref_level = 0;  // tenths of dB
    std::uint8_t speed = 1;      // mid
    bool during_tx = false;
    bool vbw_wide = false;
    // The range whose edges were last asked for (0: none yet, asks at the next chance).
    std::uint8_t read_range = 0;
    std::uint8_t read_edge = 0;
    // The radio keeps edges per range and edge set; these are the ones it reported.
    std::map<std::pair<std::uint8_t, std::uint8_t>, FixedEdges> edges;
    // What the latest sweep in a fixed mode covered, from its header.
    std::optional<FixedEdges> sweep_window;

    bool fixed() const { return comm::is_fixed_scope_mode(mode); }
};

// Takes the scope controls' events; false for any other event.
bool apply_scope_event(RadioScopeControls& controls, const comm::RadioEvent& event);

// The read-back due when the frequency entered another range of fixed edges (or
// another edge set was chosen), or after a new connection: the caller sends it.
std::optional<comm::cmd::ReadScopeControls> scope_read_due(RadioScopeControls& controls, comm::RadioModel model,
                                                           std::uint64_t frequency);
// After a new connection everything is read again.
void forget_radio_reports(RadioScopeControls& controls);

// The frequencies across a plot, left edge to right edge.
struct PlotWindow {
    std::int64_t low = 0;
    std::int64_t high = 0;
    bool fixed = false;
    std::int64_t width() const { return high - low; }
};
// Centre mode: the span around `frequency`. Fixed modes: the latest sweep's edges,
// else the reported edges of the current range and edge set, else the centre's.
PlotWindow plot_window(const RadioScopeControls& controls, comm::RadioModel model, std::uint64_t frequency,
                       std::uint32_t span_hz);
// Frequency under fraction x (0..1, limited) in a fixed window, rounded to the
// step its width calls for.
std::int64_t window_frequency_at(float x, const PlotWindow& window);
// Where `hz` falls across the window (not limited: outside is below 0 or above 1).
float window_fraction(const PlotWindow& window, std::int64_t hz);

// The trace options of the program (not the radio's): both off by default.
inline constexpr std::uint8_t kMaxAveraging = 16;
struct TraceExtras {
    bool peak_hold = false;
    std::uint8_t averaging = 0;  // sweeps averaged, 0 or 1: off
    std::vector<std::uint8_t> peak;
    std::vector<float> average;
    std::vector<std::uint8_t> shown;  // the trace to draw when averaging is on
};
// Feeds one trace (after the model's own smoothing); a trace of another length starts over.
void update_trace_extras(TraceExtras& extras, const std::vector<std::uint8_t>& spectrum);
void reset_peaks(TraceExtras& extras);

// The relative level of a sample in dB, 0.5 dB per step, 160 at the reference level.
float sample_db(int sample, std::int16_t ref_level_tenths);

// The receive passband around the carrier, from the mode and the filter (FIL1..3),
// as offsets in Hz (low below high).
struct Passband {
    std::int64_t low = 0;
    std::int64_t high = 0;
    bool operator==(const Passband&) const = default;
};
Passband receive_passband(std::uint8_t mode, std::uint8_t filter);

}  // namespace veltrana::scope
