#pragma once
// The call launcher window: the 20 call memories on the left; on the right the
// selected memory's form, the audio device rows and the loop with its status.
#include "gui/app/app.hpp"

namespace veltrana::view {

void draw_call_launcher(app::App& app);

}  // namespace veltrana::view
