#pragma once
// The CAT bridge: a second, virtual serial port on which other programs (an SSTV
// program, a logger) see a radio. It answers from a mirror of the radio's state and
// turns frequency and PTT requests into commands for the link worker, which keeps
// the real port.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <variant>

#include "comm/civ.hpp"
#include "comm/radio_messages.hpp"
#include "common/channel.hpp"
#include "common/clock.hpp"

namespace veltrana::comm {

// A client of the bridge or of the rigctld endpoint that keyed the transmitter and
// then sends no complete request for this long is taken for gone, and unkeyed.
inline constexpr Duration kKeyedSilenceLimit = std::chrono::seconds(30);

// What the link worker tells the bridge: a copy of every event, and a copy of the
// frequency, mode, DATA and VFO commands it writes to the radio, so that a client
// that sets and then reads reads what it set.
using BridgeUpdate = std::variant<RadioEvent, RadioCommand>;

struct VfoMirror {
    std::uint64_t frequency = 14'074'000;
    std::uint8_t mode = 0x01;  // USB
    std::uint8_t filter = 1;
    bool data = false;
    bool operator==(const VfoMirror&) const = default;
};

// Both VFOs, so that the state push (which writes VFO A, then VFO B, then selects
// the active one) leaves the active VFO's values answering.
struct BridgeMirror {
    std::array<VfoMirror, 2> vfo{};  // A, B
    bool vfo_b = false;
    VfoMirror& active() { return vfo[vfo_b ? 1 : 0]; }
    const VfoMirror& active() const { return vfo[vfo_b ? 1 : 0]; }
};

// Whether the worker copies this command to the bridge.
bool mirrored_by_bridge(const RadioCommand& command);

// Frequency, Mode and ActiveVfo events and the mirrored commands move the mirror; the
// rest is dropped.
void apply_update(BridgeMirror& mirror, const BridgeUpdate& update);

struct BridgeAnswer {
    Bytes reply;                          // from the radio's address to E0
    std::optional<RadioCommand> command;  // for the link worker
};

// The answer to one client frame, or nullopt for a frame that is no request
// (shorter than 6 bytes, not addressed to the radio, not sent from E0). A frequency
// within `window` is passed on as SetFrequency and set in the mirror at once.
std::optional<BridgeAnswer> answer_request(std::span<const std::uint8_t> frame, std::uint8_t radio_address,
                                           FrequencyRange window, BridgeMirror& mirror);

struct BridgeConfig {
    std::string port_name;
    std::uint32_t baud_rate = 115200;
    std::uint8_t radio_address = 0x94;
    FrequencyRange window{kLowestFrequency, 74'800'000};
    Sender<RadioCommand> commands;
    Receiver<BridgeUpdate> updates;
    std::shared_ptr<std::atomic<bool>> stop;
    const Clock* clock = nullptr;  // the silence limit reads it; null: the system clock
};

// Owns the bridge thread. The thread ends within one pass (about 20 ms) of the stop
// flag being set, or by itself on a read error of the virtual port (the client's
// end hung up). A client that keyed the transmitter and did not unkey it gets
// SetPtt off sent for it: when it closes a "pty:" port (seen within a pass), when
// it sends no request for kKeyedSilenceLimit, and when the bridge ends. Destroying
// the handle joins the thread, so set the stop flag first.
class BridgeHandle {
public:
    explicit BridgeHandle(std::thread thread) : thread_(std::move(thread)) {}
    BridgeHandle(const BridgeHandle&) = delete;
    BridgeHandle& operator=(const BridgeHandle&) = delete;
    ~BridgeHandle() { join(); }
    void join() {
        if (thread_.joinable()) thread_.join();
    }

private:
    std::thread thread_;
};

struct BridgeStart {
    std::unique_ptr<BridgeHandle> handle;  // null on failure
    std::string error;                     // "Erreur d'ouverture du port proxy virtuel: {}"
};

// A bridge port named "pty:PATH" is a pseudo-terminal made for the bridge, which
// CAT programs open as PATH (a symbolic link, removed when the bridge ends).
inline constexpr const char* kPtyPortPrefix = "pty:";

// Opens the virtual port (8N1, 10 ms read time-out) and starts the bridge thread.
BridgeStart start_bridge(BridgeConfig config);

}  // namespace veltrana::comm
