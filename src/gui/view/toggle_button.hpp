#pragma once
// The one painted toggle-style button of the program. Its colours come only
// from the current theme: a caller gives a label, a state and a size.
#include <imgui.h>

#include "gui/view/theme.hpp"

namespace veltrana::view {

// Returns whether it was clicked in this frame. The label may carry a "##id".
bool ToggleButton(const char* label, bool selected, float width, float height);

struct ToggleColours {
    ImU32 body;
    ImU32 label;
};
// Body fill and label colour of a toggle button in that theme and state.
ToggleColours toggle_colours(ThemeId theme, bool selected);

}  // namespace veltrana::view
