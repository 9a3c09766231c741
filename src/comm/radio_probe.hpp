#pragma once
// Finding the radio on a port whose rate or CI-V address is not known: the read ID
// request (19 00) at each rate in turn, to the expected address first, then to
// every address, until a radio answers. Blocking: it runs on a thread of its own
// while no link holds the port.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "comm/civ.hpp"

namespace veltrana::comm {

// Where a radio may sit on the bus (the radios take 01h to DFh; E0 is the controller).
inline constexpr std::uint8_t kLowestRadioAddress = 0x01, kHighestRadioAddress = 0xDF;

struct ProbeConfig {
    std::string port;
    std::vector<std::uint32_t> rates;  // in the order tried
    std::uint8_t address = 0x94;       // asked first at every rate
    // How long a radio is given to answer one write of requests.
    std::chrono::milliseconds reply_wait{100};
    const std::atomic<bool>* cancel = nullptr;  // set: it gives up at the next write
    // Told each rate as it is tried, and whether it is the search of every address.
    std::function<void(std::uint32_t rate, bool every_address)> on_try;
};

struct ProbeFound {
    std::uint32_t baud = 0;
    std::uint8_t address = 0;         // where the radio answered from
    std::uint8_t id = 0;              // its transceiver ID: the model's own address
    std::optional<RadioModel> model;  // the model of that ID, when it is one of ours
    bool operator==(const ProbeFound&) const = default;
};

struct ProbeOutcome {
    std::optional<ProbeFound> found;
    std::string error;  // "Erreur d'ouverture: {}" when the port never opened
    bool cancelled = false;
};

ProbeOutcome probe_radio(const ProbeConfig& config);

// 19 00 to `address`.
Bytes read_id_request(std::uint8_t address);
// A radio's answer to it: its address and transceiver ID; nullopt for any other frame.
std::optional<std::pair<std::uint8_t, std::uint8_t>> read_id_answer(std::span<const std::uint8_t> frame);
// The model whose own address is `id`.
std::optional<RadioModel> model_with_id(std::uint8_t id);

}  // namespace veltrana::comm
