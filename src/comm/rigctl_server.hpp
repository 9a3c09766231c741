#pragma once
// A rigctld-compatible TCP endpoint on 127.0.0.1, so that programs that speak
// Hamlib ("NET rigctl": WSJT-X, fldigi, loggers) share the radio with this one,
// several at once. Like the CAT bridge it answers from a mirror of the radio's
// state and hands sets to the link worker as commands; it never touches the
// radio's port. Started by the link worker, on a thread of its own.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "comm/cat_bridge.hpp"
#include "comm/civ.hpp"
#include "comm/radio_messages.hpp"
#include "common/channel.hpp"
#include "common/clock.hpp"

namespace veltrana::comm {

inline constexpr std::uint16_t kDefaultRigctldPort = 4532;
inline constexpr std::size_t kMaxRigctlClients = 8;

// What the user interface shows of the endpoint; written by the server thread.
struct RigctlStatus {
    std::atomic<bool> listening{false};
    std::atomic<std::uint16_t> port{0};  // the bound port while listening
    std::atomic<int> clients{0};
    std::mutex mutex;
    std::optional<std::string> error;  // the open failure, when it failed

    std::optional<std::string> error_text() {
        std::lock_guard lock(mutex);
        return error;
    }
};

struct RigctlConfig {
    std::uint16_t port = kDefaultRigctldPort;  // 0: any free port (tests)
    FrequencyRange window{kLowestFrequency, 74'800'000};
    Sender<RadioCommand> commands;
    Receiver<BridgeUpdate> updates;
    std::shared_ptr<std::atomic<bool>> stop;  // must not be null
    std::shared_ptr<RigctlStatus> status;     // null: none kept
    const Clock* clock = nullptr;             // the silence limit reads it; null: the system clock
    RadioModel model = RadioModel::Ic7300;    // its levels, functions and keyer are the ones offered
};

// Owns the server thread, which ends within about 50 ms of the stop flag being set.
// A client that keyed the transmitter and went away (closed, reset, no whole
// request for kKeyedSilenceLimit (cat_bridge.hpp), not taking its replies for
// 500 ms, or still connected when the server ends) gets SetPtt off sent for it;
// replies wait in a buffer per client, so no client's reading holds up another.
// Destroying the handle joins the thread, so set the stop flag first.
class RigctlHandle {
public:
    explicit RigctlHandle(std::thread thread) : thread_(std::move(thread)) {}
    RigctlHandle(const RigctlHandle&) = delete;
    RigctlHandle& operator=(const RigctlHandle&) = delete;
    ~RigctlHandle() { join(); }
    void join() {
        if (thread_.joinable()) thread_.join();
    }

private:
    std::thread thread_;
};

struct RigctlStart {
    std::unique_ptr<RigctlHandle> handle;  // null on failure
    std::string error;                     // rigctl_open_error_text(port, system text)
};

std::string rigctl_open_error_text(std::uint16_t port, const std::string& system_text);

// Listens on 127.0.0.1 and starts the server thread; the port is bound on return.
RigctlStart start_rigctl_server(RigctlConfig config);

}  // namespace veltrana::comm
