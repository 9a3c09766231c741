#pragma once
// "⌨ Manipulateur CW": the line sent through the radio's keyer, the key speed and
// break-in, the eight memories on F1 to F8, and Escape to stop.
#include "gui/app/app.hpp"

namespace veltrana::view {

// `focused`: the window has the keyboard, so F1..F8 and Escape are its own.
void draw_cw_keyer(app::App& app, bool focused);

}  // namespace veltrana::view
