#pragma once
// The floating windows of the desktop, in one table: what each is called, how
// small it may be, under which settings keys its geometry and visibility live,
// which focus it records and where it starts. The settings, the application
// object and the desktop all read this table; a new window is one row here.
#include <array>
#include <cstddef>
#include <string_view>

namespace veltrana {

// Drawing order: a later window is drawn over an earlier one.
enum class WindowId : std::size_t {
    Wiki, Config, Memories, Csv, Gains, Keyer, CwKeyer, Menu, Vfo, Mid, Right, Scope, Clock
};
inline constexpr std::size_t kWindowCount = 13;
// The windows whose geometry is stored (all but the gains window).
inline constexpr std::size_t kStoredWindowCount = 12;
inline constexpr std::size_t kNotStored = static_cast<std::size_t>(-1);

inline constexpr std::size_t index_of(WindowId id) { return static_cast<std::size_t>(id); }

struct WindowGeometry {
    float width = 0, height = 0, x = 0, y = 0;
    bool operator==(const WindowGeometry&) const = default;
};

struct WindowTraits {
    WindowId id;
    std::string_view title;           // the wiki title takes the version after it
    float min_width, min_height;      // the gains window: its initial inner size
    std::string_view prefix;          // settings prefix and native window name; empty for the gains window
    std::string_view visibility_key;  // empty when the window always starts hidden
    std::string_view focus_name;      // empty when the window records no focus
    std::string_view resize_label;    // "Resize {} -> L: .., H: .."
    std::size_t key_index;            // place of its geometry keys in the settings, or kNotStored
    WindowGeometry layout;            // where it starts, and where "Recentrer" puts it back
    bool shown_by_default;            // its visibility when no setting says otherwise
};

// The sizes show each window's whole content. Where the windows start is worked
// out from the screen (gui/app/window_layout.hpp); the places here are what a
// missing settings key reads as, and mark a window that has none of its own.
inline constexpr std::array<WindowTraits, kWindowCount> kWindows = {{
    {WindowId::Wiki, "Mini-Wiki - Guide d'Utilisation v", 400, 300, "wiki", "", "", "Wiki", 9,
     {540, 420, 300, 200}, false},
    {WindowId::Config, "Paramètres de Communication", 320, 300, "config", "", "", "Config", 8,
     {380, 586, 300, 200}, false},
    {WindowId::Memories, "📚 Gestionnaire des Mémoires SQL", 600, 400, "mem", "", "", "Mémoires SQL", 7,
     {650, 500, 300, 200}, false},
    {WindowId::Csv, "Importateur / Exportateur CSV", 380, 320, "csv", "", "", "CSV", 10, {420, 360, 300, 200}, false},
    {WindowId::Gains, "🎚 Réglages Gains & Niveaux", 320, 540, "", "", "", "", kNotStored, {320, 540, 0, 0}, false},
    {WindowId::Keyer, "🎙 Lanceur d'Appel / Balise", 717, 400, "keyer", "show_keyer_window", "keyer_window", "Keyer", 4,
     {717, 470, 1160, 140}, false},
    {WindowId::CwKeyer, "⌨ Manipulateur CW", 440, 380, "cw_keyer", "show_cw_keyer_window", "cw_keyer_window",
     "Manipulateur CW", 11, {480, 420, 700, 200}, false},
    {WindowId::Menu, "📂 Menu Principal & Outils", 240, 400, "menu", "show_menu_window", "", "Menu", 6,
     {260, 640, 200, 200}, false},
    {WindowId::Vfo, "🎛 Double VFO & Modes", 460, 548, "vfo", "show_vfo_window", "vfo_window", "VFO", 0,
     {280, 420, 10, 140}, true},
    {WindowId::Mid, "📊 Réception & Métrologie", 280, 545, "mid", "show_mid_window", "mid_window", "Métrologie", 1,
     {280, 420, 500, 140}, true},
    {WindowId::Right, "📋 Bandes, Mémoires & Base EiBi", 316, 488, "right", "show_right_window", "right_window",
     "Bandes/Mémoires", 2, {280, 420, 810, 140}, true},
    {WindowId::Scope, "📈 Analyseur de Spectre & Waterfall", 604, 390, "scope", "scope_show_window", "scope_window",
     "Spectre/Waterfall", 3, {600, 360, 1160, 610}, false},
    {WindowId::Clock, "⏰ Horloge Station", 267, 140, "clock", "show_clock_window", "clock_window", "Horloge", 5,
     {220, 120, 10, 740}, false},
}};

constexpr const WindowTraits& window_traits(WindowId id) { return kWindows[index_of(id)]; }

// The stored windows in settings key order (the order of key_index).
inline constexpr std::array<WindowId, kStoredWindowCount> kStoredWindows = [] {
    std::array<WindowId, kStoredWindowCount> order{};
    for (const auto& w : kWindows)
        if (w.key_index != kNotStored) order[w.key_index] = w.id;
    return order;
}();

namespace window_table_checks {
constexpr bool rows_in_id_order() {
    for (std::size_t i = 0; i < kWindowCount; ++i)
        if (index_of(kWindows[i].id) != i) return false;
    return true;
}
constexpr bool key_order_complete() {
    std::array<int, kStoredWindowCount> seen{};
    for (const auto& w : kWindows) {
        if (w.key_index == kNotStored) continue;
        if (w.key_index >= kStoredWindowCount || w.prefix.empty()) return false;
        ++seen[w.key_index];
    }
    for (int n : seen)
        if (n != 1) return false;
    return true;
}
static_assert(rows_in_id_order(), "each row sits at its WindowId");
static_assert(key_order_complete(), "every stored window has one key place and a prefix");
}  // namespace window_table_checks

}  // namespace veltrana
