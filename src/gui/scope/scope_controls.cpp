/*
 * Keeps a GUI-side copy of the radio's scope controls up to date from radio events, decides when
 * the fixed edges must be read back, and turns that state into the frequency window a plot spans.
 * apply_scope_event and scope_read_due both clear sweep_window when the receiver, the mode or the
 * edge range changes. After that, plot_window falls back to the reported edges or to the centre
 * span until a new sweep header arrives. forget_radio_reports sets read_range to 0, so the next
 * scope_read_due call with a nonzero range asks again. The trace extras, the dB scale and the
 * passband offsets are helpers over the same scope data.
 */
#include "gui/scope/scope_controls.hpp"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "gui/scope/scope_tuning.hpp"

namespace veltrana::scope {

// std::visit with if constexpr picks the branch from the event's alternative type at compile time.
// Only the three scope events give true; every other event gives false, so the caller can handle
// it elsewhere.
bool apply_scope_event(RadioScopeControls& c, const comm::RadioEvent& event) {
    return std::visit(
        [&](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, comm::ev::ScopeControl>) {
                const auto v = e.value;
                switch (e.control) {
                    case comm::ScopeControl::Receiver:
                        // Switching between the main and the sub receiver drops the last sweep
                        // window, which described the other receiver's scope. The comparison runs
                        // before sub is overwritten.
                        if (c.sub != (v == 1)) c.sweep_window.reset();
                        c.sub = v == 1;
                        break;
                    case comm::ScopeControl::Dual: c.dual = v == 1; break;
                    case comm::ScopeControl::Mode:
                        c.mode = static_cast<std::uint8_t>(v);
                        // Entering a non-fixed mode clears the window. An old fixed window then
                        // cannot reappear when a fixed mode is chosen again before a new sweep
                        // header arrives.
                        if (!c.fixed()) c.sweep_window.reset();
                        break;
                    case comm::ScopeControl::Edge: c.edge = static_cast<std::uint8_t>(v); break;
                    case comm::ScopeControl::Hold: c.hold = v == 1; break;
                    case comm::ScopeControl::RefLevel: c.ref_level = v; break;
                    case comm::ScopeControl::Speed: c.speed = static_cast<std::uint8_t>(v); break;
                    case comm::ScopeControl::DuringTx: c.during_tx = v == 1; break;
                    case comm::ScopeControl::Vbw: c.vbw_wide = v == 1; break;
                }
                return true;
            } else if constexpr (std::is_same_v<E, comm::ev::ScopeFixedEdges>) {
                // Stored under the (range, edge) key the radio reported, and a later report for
                // the same key replaces it. Nothing checks low < high here; plot_window checks it
                // on use.
                c.edges[{e.range, e.edge}] = FixedEdges{e.low_hz, e.high_hz};
                return true;
            } else if constexpr (std::is_same_v<E, comm::ev::ScopeWindow>) {
                // An empty or inverted window is ignored, but the event still counts as handled,
                // and any earlier window stays in place.
                if (e.low_hz < e.high_hz) c.sweep_window = FixedEdges{e.low_hz, e.high_hz};
                return true;
            } else {
                return false;
            }
        },
        event);
}

std::optional<comm::cmd::ReadScopeControls> scope_read_due(RadioScopeControls& c, comm::RadioModel model,
                                                           std::uint64_t frequency) {
    if (!comm::has_scope(model)) return std::nullopt;
    const auto range = comm::scope_edge_range(model, frequency);
    // A request is due only when the range or the chosen edge set differs from the last request.
    // With read_range at 0 after forget_radio_reports, any nonzero range triggers one.
    if (range == c.read_range && c.edge == c.read_edge) return std::nullopt;
    if (range != c.read_range) c.sweep_window.reset();  // the old band's edges no longer hold
    // The request is recorded before the caller sends it, so later calls for the same range and
    // edge set return nothing even if no reply ever comes.
    c.read_range = range;
    c.read_edge = c.edge;
    return comm::cmd::ReadScopeControls{range, c.edge};
}

void forget_radio_reports(RadioScopeControls& c) {
    c.read_range = 0;
    c.read_edge = 0;
    c.sweep_window.reset();
    c.edges.clear();
}

PlotWindow plot_window(const RadioScopeControls& c, comm::RadioModel model, std::uint64_t frequency,
                       std::uint32_t span_hz) {
    // Fixed modes prefer the latest sweep's own window, then the reported edges for the current
    // range and edge set. A stored pair whose low is not below its high is ignored. With neither,
    // the centre span is used and fixed is false.
    if (c.fixed()) {
        std::optional<FixedEdges> edges = c.sweep_window;
        if (!edges) {
            const auto it = c.edges.find({comm::scope_edge_range(model, frequency), c.edge});
            if (it != c.edges.end() && it->second.low_hz < it->second.high_hz) edges = it->second;
        }
        if (edges)
            return {static_cast<std::int64_t>(edges->low_hz), static_cast<std::int64_t>(edges->high_hz), true};
    }
    // The frequency is capped at INT64_MAX / 2 so that adding half the span stays in range.
    // Example: 14 200 000 Hz with a 50 000 Hz span gives 14 175 000 to 14 225 000.
    const auto f = static_cast<std::int64_t>(std::min<std::uint64_t>(frequency, INT64_MAX / 2));
    const std::int64_t half = span_hz / 2;
    return {f - half, f + half, false};
}

std::int64_t window_frequency_at(float x, const PlotWindow& w) {
    // NaN maps to the left edge. The width, limited to 0..UINT32_MAX, picks a 100 Hz step up to 50
    // kHz and 1000 Hz above. Example: a window of 14 000 000 to 14 200 000 with x 0.3 gives 14 060
    // 000 on the 1000 Hz step.
    if (std::isnan(x)) x = 0.0f;
    const double fraction = std::clamp(static_cast<double>(x), 0.0, 1.0);
    const auto step = static_cast<std::int64_t>(
        rounding_step(static_cast<std::uint32_t>(std::clamp<std::int64_t>(w.width(), 0, UINT32_MAX))));
    const double hz = static_cast<double>(w.low) + fraction * static_cast<double>(w.width());
    return static_cast<std::int64_t>(std::llround(hz / static_cast<double>(step))) * step;
}

float window_fraction(const PlotWindow& w, std::int64_t hz) {
    // An empty or inverted window puts every frequency at the middle instead of dividing by a zero
    // or negative width.
    if (w.width() <= 0) return 0.5f;
    return static_cast<float>(static_cast<double>(hz - w.low) / static_cast<double>(w.width()));
}

void update_trace_extras(TraceExtras& x, const std::vector<std::uint8_t>& spectrum) {
    const std::size_t n = spectrum.size();
    // A change in trace length resets the peaks to zero, so peaks from bins of another width are
    // never mixed in. Peaks are still updated when averaging is off.
    if (x.peak.size() != n) x.peak.assign(n, 0);
    if (x.peak_hold) {
        for (std::size_t i = 0; i < n; ++i) x.peak[i] = std::max(x.peak[i], spectrum[i]);
    }
    // Averaging of 0 or 1 frees the running mean and leaves shown empty.
    if (x.averaging <= 1) {
        x.average.clear();
        x.shown.clear();
        return;
    }
    if (x.average.size() != n) {
        // The first sweep at a new length seeds the mean with the sweep itself.
        x.average.assign(spectrum.begin(), spectrum.end());
    } else {
        // A running mean over about `averaging` sweeps.
        const float k = 1.0f / static_cast<float>(std::min(x.averaging, kMaxAveraging));
        for (std::size_t i = 0; i < n; ++i) x.average[i] += (static_cast<float>(spectrum[i]) - x.average[i]) * k;
    }
    x.shown.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        x.shown[i] = static_cast<std::uint8_t>(std::clamp(std::lround(x.average[i]), 0L, 255L));
}

// The length is kept, so peak hold restarts from zero without a new allocation.
void reset_peaks(TraceExtras& x) { std::fill(x.peak.begin(), x.peak.end(), std::uint8_t{0}); }

float sample_db(int sample, std::int16_t ref_level_tenths) {
    // Example: sample 180 with ref_level -50 tenths gives (180 - 160) * 0.5 - 5 = 5 dB. Sample 160
    // gives exactly the reference level.
    return static_cast<float>(sample - 160) * 0.5f + static_cast<float>(ref_level_tenths) / 10.0f;
}

Passband receive_passband(std::uint8_t mode, std::uint8_t filter) {
    // The radios' default filter widths for FIL1, FIL2 and FIL3.
    const auto pick = [&](std::int64_t w1, std::int64_t w2, std::int64_t w3) {
        // Any filter other than 2 or 3, 0 included, takes the FIL1 width.
        return filter == 2 ? w2 : filter == 3 ? w3 : w1;
    };
    switch (mode) {
        case 0x00: {  // LSB: below the carrier, from 100 Hz off it
            const auto w = pick(3'000, 2'400, 1'800);
            return {-w - 100, -100};
        }
        // Mode byte 0x02 centres the passband on the carrier; for example, FIL2 gives -3000..3000
        // Hz.
        case 0x02: {
            const auto w = pick(9'000, 6'000, 3'000);
            return {-w / 2, w / 2};
        }
        // Mode bytes 0x03 and 0x07 share the narrow widths; for example, FIL3 gives -125..125 Hz.
        case 0x03:
        case 0x07: {
            const auto w = pick(1'200, 500, 250);
            return {-w / 2, w / 2};
        }
        case 0x05: {
            const auto w = pick(15'000, 10'000, 7'000);
            return {-w / 2, w / 2};
        }
        default: {  // USB and the rest
            const auto w = pick(3'000, 2'400, 1'800);
            // With FIL1 the default case gives 100..3100 Hz, the mirror of the LSB case's
            // -3100..-100 Hz.
            return {100, w + 100};
        }
    }
}

}  // namespace veltrana::scope
