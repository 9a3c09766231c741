#include "gui/app/windows.hpp"

namespace veltrana::app {

const std::array<WindowTraits, kWindowCount>& window_traits_table() {
    static const std::array<WindowTraits, kWindowCount> table = {{
        {WindowId::Wiki, "Mini-Wiki - Guide d'Utilisation v", 400, 300, "wiki", "", "", "Wiki", {540, 420, 300, 200}},
        {WindowId::Config, "Paramètres de Communication", 320, 300, "config", "", "", "Config", {380, 340, 300, 200}},
        {WindowId::Memories, "📚 Gestionnaire des Mémoires SQL", 600, 400, "mem", "", "", "Mémoires SQL",
         {650, 500, 300, 200}},
        {WindowId::Csv, "Importateur / Exportateur CSV", 380, 320, "csv", "", "", "CSV", {420, 360, 300, 200}},
        {WindowId::Gains, "🎚 Réglages Gains & Niveaux", 320, 540, "", "", "", "", {320, 540, 0, 0}},
        {WindowId::Keyer, "🎙 Lanceur d'Appel / Balise", 717, 400, "keyer", "show_keyer_window", "keyer_window",
         "Keyer", {550, 420, 300, 300}},
        {WindowId::Menu, "📂 Menu Principal & Outils", 240, 400, "menu", "show_menu_window", "", "Menu",
         {260, 450, 200, 200}},
        {WindowId::Vfo, "🎛 Double VFO & Modes", 460, 548, "vfo", "show_vfo_window", "vfo_window", "VFO",
         {280, 420, 100, 100}},
        {WindowId::Mid, "📊 Réception & Métrologie", 280, 545, "mid", "show_mid_window", "mid_window", "Métrologie",
         {280, 420, 400, 100}},
        {WindowId::Right, "📋 Bandes, Mémoires & Base EiBi", 316, 488, "right", "show_right_window", "right_window",
         "Bandes/Mémoires", {280, 420, 700, 100}},
        {WindowId::Scope, "📈 Analyseur de Spectre & Waterfall", 604, 390, "scope", "scope_show_window",
         "scope_window", "Spectre/Waterfall", {600, 360, 200, 550}},
        {WindowId::Clock, "⏰ Horloge Station", 267, 140, "clock", "show_clock_window", "clock_window", "Horloge",
         {220, 120, 500, 300}},
    }};
    return table;
}

const WindowTraits& window_traits(WindowId id) { return window_traits_table()[index_of(id)]; }

}  // namespace veltrana::app
