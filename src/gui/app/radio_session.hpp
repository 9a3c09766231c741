#pragma once
// The connection to the radio: opening and closing the link, the automatic
// reconnection after a lost link, the frequency throttle and the events of each
// frame. It owns the link worker and writes the radio mirror it is given.
// GUI thread only.
#include <atomic>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "comm/link_worker.hpp"
#include "comm/radio_messages.hpp"
#include "comm/rigctl_server.hpp"
#include "common/channel.hpp"
#include "common/clock.hpp"
#include "common/repaint.hpp"
#include "gui/app/radio_state.hpp"
#include "gui/scope/scope_model.hpp"

namespace veltrana::app {

inline constexpr std::string_view kReadyText = "Prêt (memories.db actif)";
inline constexpr std::string_view kReconnectingText = "Réaffectation USB... Reconnexion dans 1.5s";
inline constexpr Duration kFrequencyThrottle = std::chrono::milliseconds(50);
inline constexpr Duration kReconnectDelay = std::chrono::milliseconds(1500);
// The main bar counts down the last seconds of a transmission the time-out will end.
inline constexpr Duration kTxCountdownShown = std::chrono::seconds(10);
// Its notice then takes the place of the connection state for this long.
inline constexpr Duration kTxNoticeShown = std::chrono::seconds(15);
// "Émission coupée : durée maximale de 180 s atteinte", until the next transmission.
std::string tx_timeout_notice(std::uint32_t seconds);
inline constexpr std::string_view kTxTimeoutNoticeStart = "Émission coupée : ";

class RadioSession {
public:
    using StartLink = std::function<comm::StartResult(comm::LinkConfig)>;
    // What a connection opens, read again at each connection (the reconnection included).
    struct Target {
        std::string port;
        std::uint32_t baud_rate = 115200;
        comm::RadioModel model = comm::RadioModel::Ic7300;
        std::string bridge_port;  // empty: no bridge
        std::optional<std::uint16_t> rigctld_port;  // absent: no rigctld endpoint
        std::optional<comm::NetworkTarget> network;  // set: the radio over the network, not `port`
        std::optional<std::uint8_t> address;        // the radio's CI-V address; absent: the model's
        std::shared_ptr<comm::RadioServerControl> server;  // the radio served to network clients (serial only)
    };

    RadioSession(RadioState& radio, const Clock& clock, std::shared_ptr<Repainter> repaint, StartLink start_link,
                 std::function<Target()> target, std::ostream& err);
    ~RadioSession();
    RadioSession(const RadioSession&) = delete;
    RadioSession& operator=(const RadioSession&) = delete;

    // Connecting while connected does nothing; either call cancels a pending reconnection.
    std::optional<std::string> connect();
    void disconnect();
    // Queues a command for the link worker; false when no link is open.
    bool send(const comm::RadioCommand& command);
    bool answering() const { return radio_.connected && radio_.radio_alive; }

    struct FrameNews {
        bool changed = false;            // anything the windows show may have changed
        bool swept = false;              // a sweep came
        bool meters_changed = false;     // a meter reading changed (not counted in `changed`)
        bool frequency_changed = false;  // the radio reported another frequency
        bool reconnected = false;        // the reconnection timer opened a link
        bool tx_timed_out = false;       // the link worker ended a transmission that lasted too long
    };
    // Throttle, reconnection, events and the bridge's open error; sweeps go to `scope`.
    FrameNews before_draw(scope::ScopeModel& scope);

    // Exit: waits for the link threads.
    void close();

    // The rigctld endpoint of the current connection; null while none was asked for.
    const std::shared_ptr<comm::RigctlStatus>& rigctld_status() const { return rigctld_status_; }

    // The transmit time-out the link worker applies, 0: none; read at each of its passes.
    void set_tx_timeout(std::uint32_t seconds) { tx_timeout_->store(seconds); }
    // When the link worker will end the transmission under way; absent: no limit or none.
    std::optional<SteadyTime> tx_deadline;
    // When the link worker last ended a transmission at the time-out, until the next one.
    std::optional<SteadyTime> tx_timed_out_at;

    std::string status_text{kReadyText};
    // How many lost links still reconnect by themselves ("Allumer" arms two).
    unsigned reconnect_budget = 0;
    std::optional<SteadyTime> reconnect_at;
    // The throttle: the last frequency sent and when.
    std::uint64_t last_sent_frequency = 0;
    SteadyTime last_frequency_send{};

private:
    void push_full_state();
    bool drain_events(scope::ScopeModel& scope, FrameNews& news);
    void collect_finished_links();

    RadioState& radio_;
    const Clock& clock_;
    std::shared_ptr<Repainter> repaint_;
    StartLink start_link_;
    std::function<Target()> target_;
    comm::RadioModel model_ = comm::RadioModel::Ic7300;  // the current connection's
    std::ostream& err_;
    std::optional<Sender<comm::RadioCommand>> commands_;
    std::optional<Receiver<comm::RadioEvent>> events_;
    // The current connection's stop flag; each connection has its own.
    std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(true);
    std::unique_ptr<comm::LinkHandle> link_;
    std::shared_ptr<comm::RigctlStatus> rigctld_status_;
    bool bridge_error_shown_ = false;
    std::shared_ptr<std::atomic<std::uint32_t>> tx_timeout_ = std::make_shared<std::atomic<std::uint32_t>>(0);
};

}  // namespace veltrana::app
