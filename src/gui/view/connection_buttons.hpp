#pragma once
// The connection buttons at the right edge of the main bar: connect or
// disconnect, the layout reset, and the radio's power switch.
#include "gui/app/app.hpp"

namespace veltrana::view {

// Draws the three buttons on one line at the cursor.
void draw_connection_buttons(app::App& app);

// The actions behind them.
void connect_button(app::App& app);
void power_on(app::App& app);
void power_off(app::App& app);

}  // namespace veltrana::view
