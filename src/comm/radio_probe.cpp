#include "comm/radio_probe.hpp"

#include <array>
#include <thread>

#include "platform/serial.hpp"

namespace veltrana::comm {
namespace {

// Requests written together when every address is asked: a reply has room
// between two writes, and a slow rate does not write for long.
constexpr std::size_t kAddressesPerWrite = 16;

bool cancelled(const ProbeConfig& config) { return config.cancel && config.cancel->load(); }

// Writes the requests, then reads until the wait is over or a radio has answered.
std::optional<std::pair<std::uint8_t, std::uint8_t>> ask(platform::SerialPort& port, const Bytes& requests,
                                                         std::chrono::milliseconds wait) {
    (void)port.write_all(requests);
    port.flush();
    FrameSplitter splitter;
    std::array<std::uint8_t, 512> buffer{};
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < deadline) {
        const platform::ReadResult read = port.read(buffer);
        if (read.status == platform::ReadStatus::Error) return std::nullopt;
        if (read.status != platform::ReadStatus::Data) continue;
        splitter.append(std::span(buffer.data(), read.count));
        while (auto frame = splitter.next_frame()) {
            if (auto answer = read_id_answer(*frame)) return answer;
        }
    }
    return std::nullopt;
}

ProbeFound found(std::uint32_t baud, std::pair<std::uint8_t, std::uint8_t> answer) {
    return {baud, answer.first, answer.second, model_with_id(answer.second)};
}

}  // namespace

Bytes read_id_request(std::uint8_t address) {
    const std::array<std::uint8_t, 1> sub{0x00};
    return build_frame(address, 0x19, std::nullopt, sub);
}

std::optional<std::pair<std::uint8_t, std::uint8_t>> read_id_answer(std::span<const std::uint8_t> frame) {
    // FE FE E0 <radio> 19 00 <id> FD; the echo of a request comes from E0 and is no answer.
    if (frame.size() != 8 || (frame[2] != kControllerAddress && frame[2] != kBroadcastAddress)) return std::nullopt;
    if (frame[3] == kControllerAddress || frame[4] != 0x19 || frame[5] != 0x00) return std::nullopt;
    return std::pair{frame[3], frame[6]};
}

std::optional<RadioModel> model_with_id(std::uint8_t id) {
    for (const auto& row : radio_models())
        if (row.address == id) return row.model;
    return std::nullopt;
}

ProbeOutcome probe_radio(const ProbeConfig& config) {
    ProbeOutcome outcome;
    bool opened_once = false;
    // The expected address at every rate first: most often only the rate is wrong.
    for (bool every_address : {false, true}) {
        for (std::uint32_t rate : config.rates) {
            if (cancelled(config)) {
                outcome.cancelled = true;
                return outcome;
            }
            if (config.on_try) config.on_try(rate, every_address);
            platform::OpenedPort opened = platform::open_serial_port(config.port, rate);
            if (!opened.port) {
                if (!opened_once) outcome.error = "Erreur d'ouverture: " + opened.error;
                continue;
            }
            opened_once = true;
            outcome.error.clear();
            if (!every_address) {
                if (auto answer = ask(*opened.port, read_id_request(config.address), config.reply_wait)) {
                    outcome.found = found(rate, *answer);
                    return outcome;
                }
                continue;
            }
            Bytes requests;
            std::size_t asked = 0;
            for (unsigned a = kLowestRadioAddress; a <= kHighestRadioAddress; ++a) {
                if (a != config.address) {
                    const Bytes one = read_id_request(static_cast<std::uint8_t>(a));
                    requests.insert(requests.end(), one.begin(), one.end());
                    ++asked;
                }
                const bool last = a == kHighestRadioAddress;
                if (asked < kAddressesPerWrite && !last) continue;
                if (cancelled(config)) {
                    outcome.cancelled = true;
                    return outcome;
                }
                if (auto answer = ask(*opened.port, requests, config.reply_wait)) {
                    outcome.found = found(rate, *answer);
                    return outcome;
                }
                requests.clear();
                asked = 0;
            }
        }
        if (!opened_once) return outcome;  // the port never opened: nothing to search
    }
    return outcome;
}

}  // namespace veltrana::comm
