#pragma once
// The floating windows of the desktop: what each one is called, how small it may be,
// and under which settings keys its geometry and visibility live. Where each one
// starts is database::default_window_layout.
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace veltrana::app {

// Drawing order.
enum class WindowId : std::size_t { Wiki, Config, Memories, Csv, Gains, Keyer, Menu, Vfo, Mid, Right, Scope, Clock };
inline constexpr std::size_t kWindowCount = 12;

struct WindowTraits {
    WindowId id;
    std::string_view title;            // the wiki title takes the version after it
    float min_width, min_height;       // the gains window: its initial inner size
    std::string_view prefix;           // settings prefix; empty for the gains window
    std::string_view visibility_key;   // empty when the window always starts hidden
    std::string_view focus_name;       // empty when the window records no focus
    std::string_view resize_label;     // "Resize {} -> L: .., H: .."
};

const std::array<WindowTraits, kWindowCount>& window_traits_table();
const WindowTraits& window_traits(WindowId id);

// The order in which the settings keys of the geometry are written.
inline constexpr std::array<WindowId, 11> kGeometryKeyOrder = {
    WindowId::Vfo, WindowId::Mid, WindowId::Right, WindowId::Scope, WindowId::Keyer, WindowId::Clock,
    WindowId::Menu, WindowId::Memories, WindowId::Config, WindowId::Wiki, WindowId::Csv};

// The order in which clicking the main bar raises the visible windows.
inline constexpr std::array<WindowId, 11> kRaiseOrder = {
    WindowId::Vfo, WindowId::Mid, WindowId::Right, WindowId::Scope, WindowId::Clock, WindowId::Menu,
    WindowId::Keyer, WindowId::Memories, WindowId::Config, WindowId::Wiki, WindowId::Csv};

struct FloatingWindow {
    bool visible = false;
    bool open = false;
    float size[2] = {0, 0};      // recorded inner size
    float position[2] = {0, 0};  // recorded outer position
};

inline constexpr std::size_t index_of(WindowId id) { return static_cast<std::size_t>(id); }

}  // namespace veltrana::app
