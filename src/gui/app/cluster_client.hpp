#pragma once
// The DX-cluster client: a thread of its own that connects to a node (telnet),
// logs in with the operator's callsign, parses the spot lines and sends them to
// the GUI thread; it reconnects with a growing back-off (on the given clock) when
// the node refuses, closes, or stays silent too long. Lines past the length limit,
// telnet negotiation and garbage cost nothing.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "common/channel.hpp"
#include "common/clock.hpp"
#include "common/repaint.hpp"
#include "database/stored_settings.hpp"
#include "gui/app/dx_cluster.hpp"

namespace veltrana::app {

struct ClusterStatus {
    bool connected = false;
    std::string text;  // French, for the status line
    bool operator==(const ClusterStatus&) const = default;
};
using ClusterMessage = std::variant<Spot, ClusterStatus>;

struct ClusterConfig {
    std::string host;
    std::uint16_t port = 7300;
    std::string callsign;
    const Clock* clock = nullptr;        // null: the system's
    Repainter* repaint = nullptr;        // told of each message; may be null
    Duration first_backoff = std::chrono::seconds(2);
    Duration longest_backoff = std::chrono::minutes(5);
    Duration silence_limit = std::chrono::minutes(10);  // no byte for this long: reconnect
    Duration login_wait = std::chrono::seconds(5);       // no prompt by then: log in anyway
};

class ClusterClient {
public:
    ClusterClient(ClusterConfig config, Sender<ClusterMessage> out);
    ~ClusterClient();  // stops and joins
    // Asks the thread to end without waiting for it (it may be inside a connection attempt).
    void request_stop() { stop_ = true; }
    bool finished() const { return finished_.load(); }
    ClusterClient(const ClusterClient&) = delete;
    ClusterClient& operator=(const ClusterClient&) = delete;
    // How many times it has connected (for the tests and the status).
    int connections() const { return connections_.load(); }

private:
    void run();

    ClusterConfig config_;
    Sender<ClusterMessage> out_;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::atomic<bool> finished_{false};
    std::thread thread_;
};

// The spots of the run and the client that brings them, as the settings ask.
class DxSpots {
public:
    // Starts, stops or restarts the client when the node, the callsign or the switch
    // changed; nothing runs while it is off or lacks a node or a callsign.
    void configure(const database::ProgramSettings& settings, const Clock& clock, Repainter* repaint);
    // Takes what the client sent and lets the old spots go; true when anything changed.
    bool step(SteadyTime now, Duration max_age);
    bool running() const { return client_ != nullptr; }
    SpotFilter filter(const database::ProgramSettings& settings) const;

    SpotList list;
    ClusterStatus status;
    // The window's fields for the node, taken into the settings by its button only,
    // so that typing does not reconnect at each key.
    struct Form {
        bool loaded = false;
        std::string host;
        int port = 0;
        std::string callsign;
    } form;

private:
    std::string running_for_;
    std::unique_ptr<ClusterClient> client_;
    // Replaced clients still ending (a connection attempt takes up to its time-out):
    // the frame loop never waits for them; they are joined once done, or at exit.
    std::vector<std::unique_ptr<ClusterClient>> retiring_;
    std::optional<Receiver<ClusterMessage>> messages_;
};

Duration spot_max_age(const database::ProgramSettings& settings);

}  // namespace veltrana::app
