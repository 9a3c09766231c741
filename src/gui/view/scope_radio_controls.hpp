#pragma once
// The scope window's additions: the radio's own scope controls, the frequency
// axis in fixed mode, and what is drawn over the plots (the receive passband,
// the transmit frequency in split, the peak trace, the marker, the dB scale).
#include <cstdint>
#include <optional>

#include <imgui.h>

#include "gui/app/app.hpp"
#include "gui/scope/scope_controls.hpp"

namespace veltrana::view {

// The frequencies across both plots now: the fixed edges in a fixed mode, else the span.
scope::PlotWindow current_plot_window(const app::App& app);
// The frequency under fraction x of a plot: the centre-mode rule, or the edges' in fixed mode.
std::int64_t plot_frequency_at(const app::App& app, float x);

// Sets one of the radio's scope controls: the mirror at once, the radio when it answers.
void set_scope_control(app::App& app, comm::ScopeControl control, std::int16_t value);
// The edges of the current range and edge set.
void set_scope_fixed_edges(app::App& app, std::uint64_t low_hz, std::uint64_t high_hz);

// The collapsible section with the radio's scope controls and the trace options.
void draw_scope_radio_controls(app::App& app);

// The collapsible section of the DX cluster: the node, the login, the age and the filters.
void draw_cluster_settings(app::App& app);

// Over a plot at [min, min + size), under the trace: passband, transmit mark.
void draw_plot_overlays(ImDrawList* dl, const app::App& app, ImVec2 min, ImVec2 size);
// The trace's dB scale and reference level, drawn over the trace.
void draw_db_scale(ImDrawList* dl, const app::App& app, ImVec2 min, ImVec2 size);
// On the trace: the held peaks, and the marker with its frequency and level under the pointer.
void draw_peak_trace(ImDrawList* dl, const app::App& app, ImVec2 min, ImVec2 size);
void draw_marker(ImDrawList* dl, const app::App& app, ImVec2 min, ImVec2 size, float pointer_fraction);
// The DX cluster's spots as labels at their frequencies, fading with age; the
// frequency of the label under `click`, when a click hit one.
std::optional<std::uint64_t> draw_spot_labels(ImDrawList* dl, const app::App& app, ImVec2 min, ImVec2 size,
                                              std::optional<ImVec2> click);

}  // namespace veltrana::view
