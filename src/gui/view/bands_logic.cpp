/*
 * Holds the fixed band plan and the small text and proximity rules that the bands, memories and
 * station views draw from. Whether a band is visible goes through comm::can_tune on the band's
 * tune frequency. model_has_vhf decides whether the VHF row counts at all, so in_shown_band and
 * bands_tab_label agree with what the model can reach. The remaining functions turn frequencies,
 * memories and times into display strings and a search address.
 */
#include "gui/view/bands_logic.hpp"

#include <algorithm>
#include <array>
#include <cstdio>

#include "comm/radio_messages.hpp"
#include "database/eibi.hpp"

namespace veltrana::view {

namespace {

constexpr std::uint8_t kLsb = 0x00, kUsb = 0x01, kAm = 0x02, kCw = 0x03, kFm = 0x05;

// The closed ranges are tested independently, so one frequency can select two buttons: 3 500 000
// Hz lies in both 80m and 88m. Each tune frequency lies inside its own range.
constexpr std::array<Band, 18> kBands = {{
    {BandRow::Hf1, "160m", 1'800'000, 2'000'000, 1'840'000, kLsb},
    {BandRow::Hf1, "80m", 3'500'000, 3'800'000, 3'650'000, kLsb},
    {BandRow::Hf1, "40m", 7'000'000, 7'200'000, 7'100'000, kLsb},
    {BandRow::Hf1, "30m", 10'100'000, 10'150'000, 10'100'000, kCw},
    {BandRow::Hf1, "20m", 14'000'000, 14'350'000, 14'200'000, kUsb},
    {BandRow::Hf2, "17m", 18'068'000, 18'168'000, 18'100'000, kUsb},
    {BandRow::Hf2, "15m", 21'000'000, 21'450'000, 21'200'000, kUsb},
    {BandRow::Hf2, "12m", 24'890'000, 24'990'000, 24'900'000, kUsb},
    {BandRow::Hf2, "10m", 28'000'000, 29'700'000, 28'500'000, kUsb},
    {BandRow::Hf2, "6m", 50'000'000, 52'000'000, 50'100'000, kUsb},
    {BandRow::Vhf, "2m VHF", 144'000'000, 146'000'000, 145'500'000, kFm},
    {BandRow::Vhf, "70cm UHF", 430'000'000, 440'000'000, 433'500'000, kFm},
    {BandRow::Vhf, "23cm SHF", 1'240'000'000, 1'300'000'000, 1'296'000'000, kFm},
    {BandRow::Cb1, "CB C19", 26'960'000, 27'410'000, 27'185'000, kAm},
    {BandRow::Cb1, "SSTV", 27'650'000, 27'750'000, 27'700'000, kUsb},
    {BandRow::Cb1, "11m DX", 27'553'000, 27'557'000, 27'555'000, kUsb},
    {BandRow::Cb2, "45m", 6'500'000, 6'700'000, 6'660'000, kLsb},
    {BandRow::Cb2, "88m", 3'200'000, 3'500'000, 3'420'000, kLsb},
}};

// Absolute difference computed in unsigned arithmetic without passing through a signed type.
std::uint64_t distance(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : b - a; }

std::string mhz_padded(std::uint64_t hz, int width) {
    char buf[48];
    // Frequencies of 100 MHz and above exceed the width and print in full: 145 500 000 Hz at width
    // 6 gives 145.500.
    std::snprintf(buf, sizeof buf, "%0*.3f", width, static_cast<double>(hz) / 1e6);
    return buf;
}

}  // namespace

std::span<const Band> band_table() { return kBands; }

bool model_has_vhf(comm::RadioModel model) {
    // A model counts as VHF when it can tune at least one of the VHF row's tune frequencies.
    return std::any_of(kBands.begin(), kBands.end(),
                       [&](const Band& b) { return b.row == BandRow::Vhf && comm::can_tune(model, b.tune); });
}

bool in_shown_band(std::uint64_t hz, comm::RadioModel model) {
    const bool vhf = model_has_vhf(model);
    // A band counts only when the model can tune its tune frequency and hz lies in its closed
    // range.
    return std::any_of(kBands.begin(), kBands.end(), [&](const Band& b) {
        return (vhf || b.row != BandRow::Vhf) && comm::can_tune(model, b.tune) && b.contains(hz);
    });
}

std::string bands_tab_label(std::uint64_t hz, comm::RadioModel model) {
    return in_shown_band(hz, model) ? "BANDES ★" : "BANDES ";
}

std::string mhz_short(std::uint64_t hz) { return mhz_padded(hz, 6); }

std::string mhz_long(std::uint64_t hz) { return mhz_padded(hz, 7) + " MHz"; }

std::string memory_settings_text(const database::Memory& m) {
    // filter and preamp are printed as numbers through std::to_string; "-D" marks DATA.
    return "[" + std::string(comm::mode_text(m.mode)) + (m.is_data ? "-D" : "") + " / FIL" +
           std::to_string(m.filter) + " / AMP" + std::to_string(m.preamp) + "]";
}

std::string stations_heading(std::int64_t utc_seconds) {
    const auto t = database::utc_time_of_day(utc_seconds);
    char buf[64];
    std::snprintf(buf, sizeof buf, "STATIONS PROBABLES (UTC %02u:%02u)", t.hour, t.minute);
    return buf;
}

// Using < 1001 makes the 1000 Hz edge itself highlight: 7 101 000 against 7 100 000 highlights,
// while 7 101 001 does not.
bool highlights(std::uint64_t memory_hz, std::uint64_t current_hz) { return distance(memory_hz, current_hz) < 1001; }

std::vector<const database::Memory*> nearby_memories(const std::vector<database::Memory>& memories,
                                                     std::uint64_t current_hz) {
    std::vector<const database::Memory*> out;
    // The pointers refer to elements of the caller's vector and stay valid only while that vector
    // is not resized or destroyed.
    for (const auto& m : memories)
        if (distance(m.frequency, current_hz) <= 2000) out.push_back(&m);
    return out;
}

std::string url_query_encode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        // Bytes are tested as unsigned char, so each byte of a UTF-8 character is percent-encoded:
        // é (C3 A9) gives %C3%A9.
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += ch;
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            // High nibble first, then low nibble: '/' (0x2F) gives %2F.
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

std::string web_search_query(std::string_view name, std::uint64_t hz) {
    // hz / 1000 drops the remainder: 6 175 900 Hz gives 6175 kHz.
    return std::string(name) + " " + std::to_string(hz / 1000) + " kHz";
}

std::string web_search_url(std::string_view name, std::uint64_t hz) {
    // The whole query is encoded, so '&' and '=' in a name become %26 and %3D instead of
    // separating parameters.
    return "https://www.google.com/search?q=" + url_query_encode(web_search_query(name, hz));
}

}  // namespace veltrana::view
