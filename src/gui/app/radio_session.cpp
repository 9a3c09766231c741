#include "gui/app/radio_session.hpp"

#include <ostream>

namespace veltrana::app {

std::string tx_timeout_notice(std::uint32_t seconds) {
    return std::string(kTxTimeoutNoticeStart) + "durée maximale de " + std::to_string(seconds) + " s atteinte";
}

RadioSession::RadioSession(RadioState& radio, const Clock& clock, std::shared_ptr<Repainter> repaint,
                           StartLink start_link, std::function<Target()> target, std::ostream& err)
    : radio_(radio),
      clock_(clock),
      repaint_(std::move(repaint)),
      start_link_(std::move(start_link)),
      target_(std::move(target)),
      err_(err) {
    last_frequency_send = clock_.now();
}

RadioSession::~RadioSession() {
    stop_->store(true);
    link_.reset();
}

std::optional<std::string> RadioSession::connect() {
    // A manual connection and the reconnection timer never both connect.
    reconnect_at.reset();
    if (radio_.connected) return std::nullopt;
    // The port opens exclusively, so the previous link (already told to stop, and
    // done within its start pause or the commands still queued before its
    // Disconnect) must have let it go first.
    link_.reset();
    auto [commands_tx, commands_rx] = make_channel<comm::RadioCommand>();
    auto [events_tx, events_rx] = make_channel<comm::RadioEvent>();
    // A flag of this connection's own: a worker still finishing after a disconnection
    // keeps its own set flag, whatever the next connection does.
    auto stop = std::make_shared<std::atomic<bool>>(false);
    const Target target = target_();
    // A frequency stored for another model (or the default 14.074 MHz on an IC-9700)
    // becomes one this radio tunes before the push writes it.
    model_ = target.model;
    if (fit_to_model(radio_, target.model)) last_sent_frequency = radio_.vfo().frequency;  // the push writes it
    comm::LinkConfig config;
    config.port_name = target.port;
    config.baud_rate = target.baud_rate;
    config.radio_address = target.address.value_or(comm::model_info(target.model).address);
    config.model = target.model;
    config.window = comm::frequency_range(target.model);
    if (!target.bridge_port.empty()) config.bridge_port = target.bridge_port;
    config.network = target.network;
    if (!target.network) config.server = target.server;
    std::shared_ptr<comm::RigctlStatus> rigctld_status;
    if (target.rigctld_port) {
        rigctld_status = std::make_shared<comm::RigctlStatus>();
        config.rigctld_port = target.rigctld_port;
        config.rigctld_status = rigctld_status;
    }
    config.commands = std::move(commands_rx);
    config.events = std::move(events_tx);
    config.bridge_commands = commands_tx;
    config.stop = stop;
    config.repaint = repaint_;
    config.clock = &clock_;
    config.tx_timeout_seconds = tx_timeout_;
    auto result = start_link_(std::move(config));
    if (!result.handle) return result.error;
    stop_ = std::move(stop);
    commands_ = std::move(commands_tx);
    events_ = std::move(events_rx);
    link_ = std::move(result.handle);
    rigctld_status_ = std::move(rigctld_status);
    bridge_error_shown_ = false;
    radio_.connected = true;
    radio_.radio_alive = false;
    radio_.reported.reset();
    status_text = std::string(kReadyText);  // a notice of the lost link no longer holds
    tx_timed_out_at.reset();
    return std::nullopt;
}

void RadioSession::disconnect() {
    reconnect_at.reset();
    if (radio_.transmitting) {
        send(comm::cmd::SetPtt{false});
        radio_.transmitting = false;
    }
    if (commands_) commands_->send(comm::cmd::Disconnect{});
    stop_->store(true);
    radio_.connected = false;
    radio_.radio_alive = false;
    tx_deadline.reset();
    commands_.reset();
    events_.reset();
    rigctld_status_.reset();
}

bool RadioSession::send(const comm::RadioCommand& command) { return commands_ && commands_->send(command); }

void RadioSession::close() {
    disconnect();
    link_.reset();
}

void RadioSession::collect_finished_links() {
    if (!radio_.connected && link_ && link_->finished()) link_.reset();
}

void RadioSession::push_full_state() {
    radio_.radio_alive = true;
    reconnect_budget = 0;
    for (const auto& c : full_state_commands(radio_, model_)) send(c);
    radio_.transmitting = false;
}

RadioSession::FrameNews RadioSession::before_draw(scope::ScopeModel& scope) {
    const auto t = clock_.now();
    FrameNews news;
    // Frequency throttle: at most one SetFrequency per 50 ms, always the latest value.
    if (answering() && radio_.vfo().frequency != last_sent_frequency) {
        if (t - last_frequency_send >= kFrequencyThrottle) {
            send(comm::cmd::SetFrequency{radio_.vfo().frequency});
            last_sent_frequency = radio_.vfo().frequency;
            last_frequency_send = t;
        } else {
            repaint_->request_repaint_after(std::chrono::milliseconds(10));
        }
    }
    // Automatic reconnection after a lost link armed by "Allumer".
    if (reconnect_at) {
        if (t < *reconnect_at) {
            repaint_->request_repaint_after(std::chrono::milliseconds(100));
        } else {
            reconnect_at.reset();
            news.changed = true;
            if (auto error = connect()) {
                err_ << "Échec reconnexion automatique : " << *error << std::endl;
                status_text = "Échec reconnexion automatique : " + *error;
                reconnect_budget = 0;
            } else {
                news.reconnected = true;
            }
        }
    }
    news.changed = drain_events(scope, news) || news.changed;
    // The bridge's open error is shown while the link stays up.
    if (link_ && radio_.connected && !bridge_error_shown_ && link_->bridge_tried()) {
        bridge_error_shown_ = true;
        if (auto e = link_->bridge_error()) {
            status_text = *e;
            news.changed = true;
        }
    }
    collect_finished_links();
    return news;
}

bool RadioSession::drain_events(scope::ScopeModel& scope, FrameNews& news) {
    bool& swept = news.swept;
    bool& frequency_changed = news.frequency_changed;
    swept = false;
    if (!events_) return false;
    const std::optional<SteadyTime> deadline_before = tx_deadline;
    std::optional<std::string> lost;
    const RadioState before = radio_;
    comm::RadioEvent event;
    while (events_ && events_->try_recv(event) == RecvStatus::Value) {
        if (auto* l = std::get_if<comm::ev::LinkLost>(&event)) {
            lost = l->text;
            continue;
        }
        // The worker's own word, no sign of the radio: no first contact.
        if (auto* timer = std::get_if<comm::ev::TxTimer>(&event)) {
            tx_deadline = timer->deadline;
            // A new transmission: the notice of the last time-out no longer holds.
            if (timer->deadline) {
                tx_timed_out_at.reset();
                if (status_text.starts_with(kTxTimeoutNoticeStart)) status_text = std::string(kReadyText);
            }
            if (timer->timed_out) {
                news.tx_timed_out = true;
                // The radio has been unkeyed; its reports of the transmission, still
                // on their way, must not bring it back on the screen.
                radio_.transmitting = false;
                radio_.last_user_action = clock_.now();
                status_text = tx_timeout_notice(tx_timeout_->load());
                tx_timed_out_at = clock_.now();
            }
            continue;
        }
        if (!radio_.radio_alive) push_full_state();
        if (auto* sweep = std::get_if<comm::ev::ScopeData>(&event)) {
            scope::push_sweep(scope, sweep->sweep);
            scope::update_trace_extras(scope.extras, scope.spectrum);
            swept = true;
            continue;
        }
        if (scope::apply_scope_event(scope.controls, event)) continue;
        if (apply_event(radio_, event, clock_.now())) {
            frequency_changed = true;
            // The radio's own frequency (or that of the VFO it reports selected) is
            // not the user's tuning: sent back, a stale VFO value would overwrite it.
            last_sent_frequency = radio_.vfo().frequency;
        }
    }
    if (lost) {
        if (reconnect_budget > 0) {
            --reconnect_budget;
            disconnect();
            status_text = std::string(kReconnectingText);
            reconnect_at = clock_.now() + kReconnectDelay;
        } else {
            disconnect();
            status_text = *lost;
        }
    }
    // The meters move at nearly every read: told apart, so that only the window
    // that shows them is drawn again.
    RadioState others = radio_;
    others.meters = before.meters;
    news.meters_changed = !(others == radio_);
    others.reported = before.reported;  // a first report is news only through its value
    return lost.has_value() || frequency_changed || news.tx_timed_out || tx_deadline != deadline_before ||
           !(others == before);
}

}  // namespace veltrana::app
