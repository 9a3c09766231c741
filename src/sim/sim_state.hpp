#pragma once
// What the simulated radio knows about itself.
#include <cstdint>
#include <map>
#include <utility>
#include <string>

namespace veltrana::sim {

struct VfoSettings {
    std::uint64_t frequency = 14'074'000;
    std::uint8_t mode = 0x01;  // CI-V mode byte (USB)
    std::uint8_t filter = 1;   // FIL1..FIL3
    bool data = false;
    bool operator==(const VfoSettings&) const = default;
};

struct SimState {
    VfoSettings vfo_a{14'074'000, 0x01, 1, false};
    VfoSettings vfo_b{7'100'000, 0x00, 1, false};
    bool vfo_b_selected = false;
    bool split = false;

    std::uint8_t af_gain = 100;
    std::uint8_t rf_gain = 255;
    std::uint8_t squelch = 0;
    std::uint8_t rf_power = 128;
    std::uint8_t mic_gain = 128;
    std::uint8_t comp_level = 0;
    std::uint8_t monitor_level = 128;
    std::uint8_t nb_level = 128;
    std::uint8_t nr_level = 128;
    std::uint8_t usb_rx_level = 128;
    std::uint8_t usb_tx_level = 128;
    std::uint8_t mod_input_off = 0;   // 1A 05 DATA OFF MOD: 0 MIC
    std::uint8_t mod_input_data = 1;  // 1A 05 DATA1 MOD: 1 USB on the IC-705, ACC elsewhere

    std::uint8_t preamp = 0;  // 0 off, 1 P.AMP1, 2 P.AMP2
    std::uint8_t agc = 2;     // 1 FAST, 2 MID, 3 SLOW
    bool attenuator = false;  // 20 dB
    bool tuner = false;
    bool noise_blanker = false;
    bool noise_reduction = false;
    bool auto_notch = false;
    bool compressor = false;      // 16 44
    bool transmitting = false;

    bool scope_display = false;   // 27 10
    bool scope_output = false;    // 27 11: waveform data on CI-V
    std::uint8_t scope_mode = 0;  // 27 14: 00 centre, 01 fixed
    std::uint32_t scope_half_span = 25'000;
    bool scope_sub = false;          // 27 12
    bool scope_dual = false;         // 27 13
    std::uint8_t scope_edge = 1;     // 27 16
    bool scope_hold = false;         // 27 17
    std::int16_t scope_ref = 0;      // 27 19, tenths of dB
    std::uint8_t scope_speed = 1;    // 27 1A
    bool scope_during_tx = false;    // 27 1B
    bool scope_vbw_wide = false;     // 27 1D
    // 27 1E as set: (range, edge) -> low, high. Unset ones have the radio's defaults.
    std::map<std::pair<std::uint8_t, std::uint8_t>, std::pair<std::uint64_t, std::uint64_t>> scope_edges;

    bool powered = true;

    // The keyer: 14 0C on the radio's 0..255 scale (85 is 20 WPM), 16 47 (0 off,
    // 1 semi, 2 full). Every character taken by 17 is kept in `cw_received`; those
    // not yet keyed wait in `cw_pending`. With break-in on, the radio transmits
    // while it keys them.
    std::uint8_t key_speed = 85;
    std::uint8_t break_in = 1;
    std::string cw_received;
    std::string cw_pending;
    unsigned cw_stops = 0;  // 17 FF taken

    // Meters, as the radio would report them (0..255).
    bool squelch_open = true;
    std::uint8_t s_meter = 60;
    std::uint8_t po_meter = 0;
    std::uint8_t swr_meter = 0;
    std::uint8_t alc_meter = 0;
    std::uint8_t comp_meter = 0;

    VfoSettings& active() { return vfo_b_selected ? vfo_b : vfo_a; }
    const VfoSettings& active() const { return vfo_b_selected ? vfo_b : vfo_a; }
    VfoSettings& other() { return vfo_b_selected ? vfo_a : vfo_b; }

    bool operator==(const SimState&) const = default;
};

}  // namespace veltrana::sim
