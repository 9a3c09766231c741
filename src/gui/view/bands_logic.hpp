#pragma once
// The rules behind the bands, memories and EiBi views, without drawing: the
// band plan, the selection and "★" rules, the MHz texts, the proximity rules
// for memories and the web-search address.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "comm/civ.hpp"
#include "database/memories.hpp"

namespace veltrana::view {

enum class BandRow : std::uint8_t { Hf1, Hf2, Vhf, Cb1, Cb2 };

struct Band {
    BandRow row;
    std::string_view label;
    std::uint64_t lowest, highest;  // closed range that selects the button
    std::uint64_t tune;             // where a click tunes
    std::uint8_t mode;              // CI-V mode byte
    bool contains(std::uint64_t hz) const { return hz >= lowest && hz <= highest; }
};

// Every band button in drawing order, the VHF/UHF/SHF row included.
std::span<const Band> band_table();
// Whether the model tunes one of the VHF/UHF/SHF bands (the IC-705, IC-9700, IC-7100).
bool model_has_vhf(comm::RadioModel model);
// Whether the frequency lies in a band the model shows and tunes.
bool in_shown_band(std::uint64_t hz, comm::RadioModel model);
// "BANDES ★" inside a shown band, "BANDES " otherwise.
std::string bands_tab_label(std::uint64_t hz, comm::RadioModel model);

// MHz with 3 decimals, zero-padded to 6 characters: 7 100 000 -> "07.100".
std::string mhz_short(std::uint64_t hz);
// Zero-padded to 7 characters plus the unit: 7 100 000 -> "007.100 MHz".
std::string mhz_long(std::uint64_t hz);
// "[USB / FIL1 / AMP0]", or "[USB-D / FIL1 / AMP0]" with DATA on.
std::string memory_settings_text(const database::Memory& memory);
// "STATIONS PROBABLES (UTC 00:07)".
std::string stations_heading(std::int64_t utc_seconds);

// A memory row is highlighted when it lies within 1 000 Hz of the frequency.
bool highlights(std::uint64_t memory_hz, std::uint64_t current_hz);
// Memories within 2 000 Hz of the frequency, in list order.
std::vector<const database::Memory*> nearby_memories(const std::vector<database::Memory>& memories,
                                                     std::uint64_t current_hz);

// Query-string encoding: unreserved bytes kept, space as "+", others as %XX.
std::string url_query_encode(std::string_view text);
// "{name} {kHz} kHz", kHz rounded down.
std::string web_search_query(std::string_view name, std::uint64_t hz);
// The address of a Google web search for that query.
std::string web_search_url(std::string_view name, std::uint64_t hz);

}  // namespace veltrana::view
