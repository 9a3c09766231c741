#pragma once
// The receive settings block, the meter block and the transmit block.
#include <cstdint>

#include "gui/app/app.hpp"

namespace veltrana::view {

// "FILTRES & RÉCEPTION": filter, preamplifier, AGC rows and the four switches.
void draw_receive_block(app::App& app);
// "MÉTROLOGIE": the S-meter, or the four transmit meters while transmitting.
void draw_meter_block(app::App& app);
// The middle window: receive block, meter block, and the gains window's toggle.
void draw_mid_panel(app::App& app);
// The transmit button and the TX LOCK switch (the last row of the VFO window),
// across `width` points (the available width when negative).
void draw_transmit_block(app::App& app, float width = -1.0f);

// What the meter block draws, reduced to a number: the meters shown, their lit
// segments, value texts and colours. Readings with the same look draw the same.
std::uint64_t meter_look(const app::RadioState& radio);

// The transmit button's action.
void toggle_transmit(app::App& app);

}  // namespace veltrana::view
