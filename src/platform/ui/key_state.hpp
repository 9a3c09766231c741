#pragma once
#include <optional>

struct SDL_Window;

namespace veltrana::ui {

// Whether the space bar is down on the keyboard now, whichever program has the
// focus (SDL's own key state only follows what its windows were told). Asked
// through the display of `window`, one of ours; nullopt where it cannot be asked.
std::optional<bool> space_bar_down(SDL_Window* window);

}  // namespace veltrana::ui
