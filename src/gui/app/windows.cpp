/*
 * Holds the one table of window traits and the lookup of a window's row by its WindowId.
 */
#include "gui/app/windows.hpp"

namespace veltrana::app {

const std::array<WindowTraits, kWindowCount>& window_traits_table() {
    // A function-local static: the table is built once, on the first call, and every caller gets
    // the same array.
    static const std::array<WindowTraits, kWindowCount> table = {{
        {WindowId::Wiki, "Mini-Wiki - Guide d'Utilisation v", 400, 300, "wiki", "", "", "Wiki"},
        {WindowId::Config, "Paramètres de Communication", 320, 300, "config", "", "", "Config"},
        {WindowId::Memories, "📚 Gestionnaire des Mémoires SQL", 600, 400, "mem", "", "", "Mémoires SQL"},
        {WindowId::Csv, "Importateur / Exportateur CSV", 380, 320, "csv", "", "", "CSV"},
        {WindowId::Gains, "🎚 Réglages Gains & Niveaux", 320, 540, "", "", "", ""},
        {WindowId::Keyer, "🎙 Lanceur d'Appel / Balise", 717, 400, "keyer", "show_keyer_window", "keyer_window",
         "Keyer"},
        {WindowId::Menu, "📂 Menu Principal & Outils", 240, 400, "menu", "show_menu_window", "", "Menu"},
        {WindowId::Vfo, "🎛 Double VFO & Modes", 460, 548, "vfo", "show_vfo_window", "vfo_window", "VFO"},
        {WindowId::Mid, "📊 Réception & Métrologie", 280, 545, "mid", "show_mid_window", "mid_window", "Métrologie"},
        {WindowId::Right, "📋 Bandes, Mémoires & Base EiBi", 316, 488, "right", "show_right_window", "right_window",
         "Bandes/Mémoires"},
        {WindowId::Scope, "📈 Analyseur de Spectre & Waterfall", 604, 390, "scope", "scope_show_window",
         "scope_window", "Spectre/Waterfall"},
        {WindowId::Clock, "⏰ Horloge Station", 267, 140, "clock", "show_clock_window", "clock_window", "Horloge"},
    }};
    return table;
}

// The row is chosen by its position, index_of(id), not by the id stored in the row. The rows must
// therefore stay in the order index_of gives, or a lookup returns another window's traits.
const WindowTraits& window_traits(WindowId id) { return window_traits_table()[index_of(id)]; }

}  // namespace veltrana::app
