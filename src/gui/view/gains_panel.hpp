#pragma once
// The gains window's eleven level sliders, and the toggle that shows it.
#include <cstdint>
#include <string_view>

#include "gui/app/app.hpp"
#include "gui/view/panel_logic.hpp"

namespace veltrana::view {

// A header line (label, "{} %") over a 14-point bar that follows the pointer while
// pressed. Returns whether `value` changed this frame. The bar's item id is "##" + label.
bool level_slider(std::string_view label, std::uint8_t& value, Rgb colour);

// The gains window's content: the sliders, then "Fermer".
void draw_gains_panel(app::App& app);
// "REGLAGES GAINS & PUISSANCE", across the available width.
void draw_gains_toggle(app::App& app);

}  // namespace veltrana::view
