#pragma once
// The application's record of each floating window; what the windows are is the
// window table below every layer.
#include <array>
#include <cstddef>

#include "common/window_table.hpp"

namespace veltrana::app {

using veltrana::index_of;
using veltrana::kWindowCount;
using veltrana::window_traits;
using veltrana::WindowId;
using veltrana::WindowTraits;

// The order in which clicking the main bar raises the visible windows.
inline constexpr std::array<WindowId, 12> kRaiseOrder = {
    WindowId::Vfo, WindowId::Mid, WindowId::Right, WindowId::Scope, WindowId::Clock, WindowId::Menu,
    WindowId::Keyer, WindowId::CwKeyer, WindowId::Memories, WindowId::Config, WindowId::Wiki, WindowId::Csv};

struct FloatingWindow {
    bool visible = false;
    bool open = false;
    float size[2] = {0, 0};      // recorded inner size
    float position[2] = {0, 0};  // recorded outer position
};

}  // namespace veltrana::app
