#pragma once
// The bands window: the tabbed selector (band buttons, memories, EiBi search,
// the DX cluster's spots) and the stations likely to be heard on the current frequency.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "gui/app/app.hpp"

namespace veltrana::view {

// Opens an address in the browser (the program passes view::open_url; it
// lives above this library). Empty: the "ℹ" buttons open nothing.
using UrlOpener = std::function<void(const std::string&)>;

// The selector's tab, kept from one frame to the next.
enum class PanelTab : std::uint8_t { Bands, Memories, Eibi, Dx };
struct BandsPanelState {
    PanelTab panel_tab = PanelTab::Bands;
    // The rows the lists that change by themselves (spots, stations near) had in the
    // last frame: their areas take their height from the frame before.
    std::size_t rows_drawn = 0;
    int frames_owed = 0;
};

// Draws the bands window's content at the cursor.
void draw_bands_panel(app::App& app, BandsPanelState& state, const UrlOpener& open_address);

// Opens a Google web search for "{name} {kHz} kHz".
void web_search(std::string_view name, std::uint64_t hz, const UrlOpener& open_address);

}  // namespace veltrana::view
