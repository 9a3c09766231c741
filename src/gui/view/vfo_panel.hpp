#pragma once
// The VFO window: the two VFO rows, the frequency readout whose digits choose
// the step, the knob, the VFO and mode buttons, and the transmit block; plus
// the window-level wheel, arrow-key and space-bar input.
#include <cstdint>
#include <optional>
#include <string>

#include "gui/app/app.hpp"

namespace veltrana::view {

// What the panel keeps from one frame to the next; the window-level input reads it too.
struct VfoPanelState {
    float knob_angle = 0, knob_accumulator = 0;
    bool frequency_display_hovered = false;
    // The typed frequency, while its entry is open (a digit typed in the window,
    // or a double-click on the readout); Return tunes, Escape cancels.
    std::optional<std::string> typed_frequency;
    bool typed_frequency_starting = false;  // the entry takes the keyboard in its first frame
    std::string typed_frequency_error;      // why Return tuned nothing
};

// Draws the VFO window's content at the cursor.
void draw_vfo_panel(app::App& app, VfoPanelState& state);

// Right after draw_vfo_panel, in the same window. `raw_wheel_y` is this frame's
// wheel movement as received (unsmoothed); `window_hovered_or_focused` tells
// whether the pointer is over the VFO window or the window has the focus;
// `space_pressed` that the space bar went down in it this frame.
void vfo_window_input(app::App& app, const VfoPanelState& state, float raw_wheel_y, bool window_hovered_or_focused,
                      bool space_pressed);
// The same, with hover, focus and the space bar (press and release) taken from
// the current ImGui context, for a window on its own.
void vfo_window_input(app::App& app, const VfoPanelState& state, float raw_wheel_y);

// The arrow keys of this frame: Left and Right walk the standard steps, Up and Down
// tune by one step. The scope window uses the same rule.
void arrow_key_tuning(app::App& app);

}  // namespace veltrana::view
