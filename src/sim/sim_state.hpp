#pragma once
// What the simulated radio knows about itself.
#include <cstdint>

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

    std::uint8_t preamp = 0;  // 0 off, 1 P.AMP1, 2 P.AMP2
    std::uint8_t agc = 2;     // 1 FAST, 2 MID, 3 SLOW
    bool attenuator = false;  // 20 dB
    bool tuner = false;
    bool noise_blanker = false;
    bool noise_reduction = false;
    bool auto_notch = false;
    bool compressor = false;      // 16 44
    std::uint8_t key_speed = 85;  // 14 0C: 0..255 for 6..48 WPM (85: 20 WPM)
    bool transmitting = false;

    bool scope_display = false;   // 27 10
    bool scope_output = false;    // 27 11: waveform data on CI-V
    std::uint8_t scope_mode = 0;  // 27 14: 00 centre, 01 fixed
    std::uint32_t scope_half_span = 25'000;

    bool powered = true;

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
