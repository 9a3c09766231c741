#pragma once
// The link worker: the only code that touches the transceiver's serial port. On a
// thread of its own it writes the queued commands, polls the radio, decodes what the
// radio sends into events, notices a silent radio or a vanished port, and runs the
// CAT bridge and the rigctld endpoint when they are configured.
//
// Use from the App:
//   auto [commands_tx, commands_rx] = make_channel<RadioCommand>();
//   auto [events_tx, events_rx] = make_channel<RadioEvent>();
//   stop->store(false);
//   StartResult r = start_link({port, baud, address, frequency_range(model), bridge_port,
//                               std::move(commands_rx), std::move(events_tx), commands_tx,
//                               stop, repainter, &clock});
//   if (!r.handle) show(r.error);             // "Erreur d'ouverture: {}", nothing started
//   ...
//   r.handle->bridge_error();                 // the bridge's open error, once tried
//   commands_tx.send(cmd::Disconnect{}); stop->store(true); r.handle->join();
//
// The worker ends on its own after a LinkLost event; it then closes the radio port at
// once, but its thread lasts until the stop flag is set, because it joins the bridge,
// which keeps serving its clients until then. Destroying the handle joins the thread,
// so set the stop flag first; old handles may instead be kept in a list and dropped
// once finished() is true.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "comm/civ.hpp"
#include "comm/network_link.hpp"
#include "comm/radio_messages.hpp"
#include "comm/radio_server.hpp"
#include "common/channel.hpp"
#include "common/clock.hpp"
#include "common/repaint.hpp"

namespace veltrana::comm {

struct RigctlStatus;

struct LinkConfig {
    std::string port_name;
    std::uint32_t baud_rate = 115200;
    std::uint8_t radio_address = 0x94;
    // Frequency reports outside this window are dropped; the bridge takes client
    // frequencies within it only. The App passes the model's range.
    FrequencyRange window{kLowestFrequency, 74'800'000};
    std::optional<std::string> bridge_port;   // trimmed, absent when empty
    Receiver<RadioCommand> commands;
    Sender<RadioEvent> events;
    Sender<RadioCommand> bridge_commands;     // a second sender of `commands`, for the bridge
    std::shared_ptr<std::atomic<bool>> stop;  // must not be null
    std::shared_ptr<Repainter> repaint;       // null: no repaint requests
    // Timers (polls, loss, power-on grace) read this clock; sleeps are real. Must
    // outlive the worker; null means the system clock.
    const Clock* clock = nullptr;
    // The rigctld endpoint's port on 127.0.0.1, absent when it is off; its state
    // (clients, open failure) goes to `rigctld_status` when given.
    std::optional<std::uint16_t> rigctld_port;
    std::shared_ptr<RigctlStatus> rigctld_status;
    // What the radio has and its menu items: what it lacks is neither written nor polled.
    RadioModel model = RadioModel::Ic7300;
    // The transmit time-out in seconds, 0 or null: none. Whoever keyed the radio (the
    // window, the bridge, rigctld, or the radio itself as its reports say), the worker
    // unkeys it once it has transmitted this long, and says so with ev::TxTimer; it
    // reads the value at each pass, so a change applies to the transmission under way.
    std::shared_ptr<const std::atomic<std::uint32_t>> tx_timeout_seconds;
    // Set: the radio is reached over the network instead of `port_name`; the
    // handshake runs on the link's threads, and its failure is told by LinkLost.
    std::optional<NetworkTarget> network;
    // The radio served to network clients (radio_server.hpp) while the link is on a
    // serial port; null: never. The worker reads what it wants at each pass and
    // starts, stops or restarts the server when that changes.
    std::shared_ptr<RadioServerControl> server;
};

// Shared between the worker thread and its handle.
struct LinkStatus {
    std::mutex mutex;
    bool bridge_tried = false;
    std::optional<std::string> bridge_error;
    std::atomic<bool> finished{false};
};

class LinkHandle {
public:
    LinkHandle(std::thread thread, std::shared_ptr<LinkStatus> status)
        : thread_(std::move(thread)), status_(std::move(status)) {}
    LinkHandle(const LinkHandle&) = delete;
    LinkHandle& operator=(const LinkHandle&) = delete;
    ~LinkHandle() { join(); }

    // Waits for the worker (and its bridge) to end. Set the stop flag first.
    void join() {
        if (thread_.joinable()) thread_.join();
    }
    // True once the worker thread has done everything and can be joined at once.
    bool finished() const { return status_->finished.load(); }
    // "Erreur d'ouverture du port proxy virtuel: {}" once the worker has tried to start
    // the bridge and failed; nullopt before the attempt, on success and without a bridge.
    std::optional<std::string> bridge_error() const {
        std::lock_guard lock(status_->mutex);
        return status_->bridge_error;
    }
    // True once the worker has started the bridge or given it up (false without a bridge port).
    bool bridge_tried() const {
        std::lock_guard lock(status_->mutex);
        return status_->bridge_tried;
    }

private:
    std::thread thread_;
    std::shared_ptr<LinkStatus> status_;
};

struct StartResult {
    std::unique_ptr<LinkHandle> handle;  // null on failure
    std::string error;                   // "Erreur d'ouverture: {}"
};

// Opens the radio port (8N1, 10 ms read time-out), or starts the network client,
// and starts the worker thread.
StartResult start_link(LinkConfig config);

inline constexpr const char* kRadioSilentText =
    "Liaison CAT perdue : l'émetteur ne répond plus (hors tension ou câble déconnecté)";
inline constexpr const char* kSerialLostPrefix = "Liaison série perdue : ";

}  // namespace veltrana::comm
