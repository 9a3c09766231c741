#include "comm/link_worker.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <variant>

#include "comm/cat_bridge.hpp"
#include "comm/command_catalogue.hpp"
#include "comm/event_repaint.hpp"
#include "comm/poll_schedule.hpp"
#include "comm/rigctl_server.hpp"
#include "platform/serial.hpp"
#include "platform/thread_name.hpp"

namespace veltrana::comm {
namespace {

constexpr auto kStartDelay = std::chrono::milliseconds(150);
constexpr auto kCommandPause = std::chrono::milliseconds(20);
// Polls falling due this close together go out in one write, one wake-up (and one
// for the replies): the slow poll rides with every fourth meter read, 160 ms apart
// rather than 150 (a fixed 15 ms pass made them up to 165), whatever the drift of
// the wake-ups.
constexpr Duration kPollGather = std::chrono::milliseconds(15);
constexpr auto kLongestWait = std::chrono::milliseconds(50);
constexpr auto kManualClockStep = std::chrono::milliseconds(5);

class LinkWorker {
public:
    LinkWorker(LinkConfig config, std::unique_ptr<platform::SerialPort> port, std::shared_ptr<LinkStatus> status)
        : config_(std::move(config)),
          clock_(config_.clock ? *config_.clock : SystemClock::instance()),
          port_(std::move(port)),
          status_(std::move(status)) {
        shared_.model = config_.model;
    }

    void run() {
        platform::name_this_thread("link");
        std::this_thread::sleep_for(kStartDelay);
        // A network session needs its handshake first; a failed one loses the link
        // before anything is written.
        if (!config_.stop->load()) {
            if (auto error = port_->wait_ready(*config_.stop); error && !config_.stop->load()) {
                lost_ = true;
                send_event(ev::LinkLost{port_->lost_prefix() + *error});
                wake_window();
            }
        }
        // A link stopped during the start pause opens no bridge and polls nothing.
        std::unique_ptr<BridgeHandle> bridge;
        std::unique_ptr<RigctlHandle> rigctl;
        if (!config_.stop->load() && !lost_) {
            bridge = start_bridge_if_configured();
            rigctl = start_rigctl_if_configured();
            loop();
        }
        // The server's clients lose the radio before its last commands are written:
        // a client's PTT on cannot follow the final PTT off.
        stop_server();
        // The stop flag may be seen before the commands queued just ahead of it were
        // taken: write them, so that a transmitter switched off at exit really is off.
        // Nothing queued behind a Disconnect is written.
        if (!disconnected_ && !lost_) drain_commands(watch_);
        // Last, whoever keyed the transmitter through this link (the user interface
        // or a bridge client) and did not unkey it: the radio must not stay on the air.
        if (ptt_commanded_) write_command(cmd::SetPtt{false});
        // Nor may its keyer go on sending what this link gave it.
        if (cw_sent_) write_command(cmd::StopCw{});
        // Close the radio port and let go of the queues before waiting for the bridge,
        // which serves its clients until the stop flag is set.
        port_.reset();
        config_.events.reset();
        config_.commands.reset();
        config_.bridge_commands.reset();
        bridge_updates_.reset();
        rigctl_updates_.reset();
        if (bridge) bridge->join();
        if (rigctl) rigctl->join();
        status_->finished.store(true);
    }

private:
    std::unique_ptr<BridgeHandle> start_bridge_if_configured() {
        if (!config_.bridge_port) return nullptr;
        auto [updates_tx, updates_rx] = make_channel<BridgeUpdate>();
        BridgeStart started = start_bridge({*config_.bridge_port, config_.baud_rate, config_.radio_address,
                                            config_.window, config_.bridge_commands, std::move(updates_rx),
                                            config_.stop, config_.clock});
        std::lock_guard lock(status_->mutex);
        status_->bridge_tried = true;
        if (!started.handle) {
            status_->bridge_error = started.error;
            return nullptr;
        }
        bridge_updates_ = std::move(updates_tx);
        return std::move(started.handle);
    }

    std::unique_ptr<RigctlHandle> start_rigctl_if_configured() {
        if (!config_.rigctld_port) return nullptr;
        auto [updates_tx, updates_rx] = make_channel<BridgeUpdate>();
        RigctlStart started = start_rigctl_server({*config_.rigctld_port, config_.window, config_.bridge_commands,
                                                   std::move(updates_rx), config_.stop, config_.rigctld_status,
                                                   config_.clock, config_.model});
        if (!started.handle) return nullptr;
        rigctl_updates_ = std::move(updates_tx);
        return std::move(started.handle);
    }

    // Starts, stops or restarts the radio server as its control says (never for a
    // radio reached over the network itself).
    void manage_server() {
        if (!config_.server || config_.network) return;
        const std::uint64_t generation = config_.server->generation.load();
        if (generation == server_generation_) return;
        server_generation_ = generation;
        std::optional<RadioServerSettings> wanted;
        std::vector<net::ServerUser> users;
        {
            std::lock_guard lock(config_.server->mutex);
            wanted = config_.server->wanted;
            users = config_.server->users;
        }
        // New users reach a running server through its control; other settings restart it.
        if (server_ && wanted == server_settings_) return;
        stop_server();
        if (!wanted) return;
        auto [frames_tx, frames_rx] = make_channel<Bytes>();
        server_stop_ = std::make_shared<std::atomic<bool>>(false);
        net::RadioRecord radio;
        radio.name = std::string(model_info(config_.model).settings_text);
        radio.civ_address = config_.radio_address;
        radio.baud = config_.baud_rate;
        radio.ident = {0, 0, 0, 0, 0, 0, 0, 0x10, 0x80, 0, 0x00, 0x90, 0xC7, 0x00, 0x00, config_.radio_address};
        RadioServerStart started = start_radio_server({*wanted, std::move(users), radio, config_.bridge_commands,
                                                       std::move(frames_rx), server_stop_, config_.server,
                                                       config_.clock});
        if (!started.handle) return;
        server_ = std::move(started.handle);
        server_settings_ = *wanted;
        server_frames_ = std::move(frames_tx);
    }

    void stop_server() {
        if (!server_) return;
        server_stop_->store(true);
        server_->join();
        server_.reset();
        server_frames_.reset();
        server_settings_.reset();
    }

    // The bridge and the rigctld endpoint each get their own copy.
    void copy_to_mirrors(const BridgeUpdate& update) {
        if (bridge_updates_) bridge_updates_.send(update);
        if (rigctl_updates_) rigctl_updates_.send(update);
    }

    void loop() {
        const SteadyTime start = clock_.now();
        PollSchedule schedule(start, config_.model);
        LinkWatch& watch = watch_;
        watch = LinkWatch(start);
        // A command sent wakes the wait below; otherwise the loop sleeps until the next
        // poll or time limit. What the radio sent meanwhile (the replies, a sweep) is
        // read at the next pass: one wake-up a poll instead of one for the write and
        // one or more for the replies.
        const auto wake = std::make_shared<platform::WakeSignal>();
        config_.commands.set_waker(wake);
        while (!config_.stop->load()) {
            manage_server();
            if (drain_commands(watch)) break;
            const bool port_ok = take_arrived(watch);
            if (port_ok) watch_transmission(clock_.now());
            wake_window();
            if (!port_ok) break;
            const SteadyTime now = clock_.now();
            if (watch.lost(now)) {
                lost_ = true;
                send_event(ev::LinkLost{kRadioSilentText});
                wake_window();
                break;
            }
            if (!watch.power_on_pending()) {
                // The requests due together go out in one write: the same bytes in the
                // same order, one system call (each costs dearly in a virtual machine).
                poll_bytes_.clear();
                for (PollRequest request : schedule.due(now, shared_.transmit_state)) {
                    const Bytes frame = poll_frame(request, config_.radio_address, config_.model);
                    poll_bytes_.insert(poll_bytes_.end(), frame.begin(), frame.end());
                }
                if (!poll_bytes_.empty()) (void)port_->write_all(poll_bytes_);
            }
            (void)wake->wait(wait_time(schedule, watch));
        }
        config_.commands.set_waker(nullptr);
    }

    // The transmit time-out. The transmit state follows every SetPtt written (from the
    // window, the bridge or rigctld) and the radio's own reports, so every keying is
    // timed here, from its first pass. The window is told the deadline whenever it
    // changes, for its countdown, and the time-out itself.
    void watch_transmission(SteadyTime now) {
        if (!shared_.transmit_state) {
            tx_since_.reset();
            announce_deadline(std::nullopt);
            return;
        }
        if (!tx_since_) tx_since_ = now;
        const std::uint32_t limit = config_.tx_timeout_seconds ? config_.tx_timeout_seconds->load() : 0;
        std::optional<SteadyTime> deadline;
        if (limit > 0) deadline = *tx_since_ + std::chrono::seconds(limit);
        if (deadline && now >= *deadline) {
            write_command(cmd::SetPtt{false});
            tx_since_.reset();
            announced_deadline_.reset();
            send_event(ev::TxTimer{std::nullopt, true});
            return;
        }
        announce_deadline(deadline);
    }

    void announce_deadline(std::optional<SteadyTime> deadline) {
        if (deadline == announced_deadline_) return;
        announced_deadline_ = deadline;
        send_event(ev::TxTimer{deadline, false});
    }

    // Reads everything that has arrived and hands on what it says; false once the
    // port failed, which loses the link. A frame cut between two passes is finished
    // at the next one.
    bool take_arrived(LinkWatch& watch) {
        for (;;) {
            const platform::ReadResult read = port_->read_available(read_buffer_);
            if (read.status == platform::ReadStatus::Error) {
                // A port that went away while the radio powers up is looked at again
                // at the next pass.
                if (watch.power_on_pending()) return true;
                lost_ = true;
                send_event(ev::LinkLost{port_->lost_prefix() + read.error});
                return false;
            }
            if (read.status != platform::ReadStatus::Data) return true;
            splitter_.append(std::span(read_buffer_.data(), read.count));
            while (auto frame = splitter_.next_frame()) {
                // The server's clients get every frame the radio sends (their replies
                // are addressed to them), never the echo of what was written.
                if (server_frames_ && frame->size() >= kMinFrameLength && (*frame)[3] == config_.radio_address)
                    server_frames_.send(*frame);
                if (!is_from_radio(*frame, config_.radio_address)) continue;
                watch.frame_received(clock_.now());
                if (auto event = decode_frame(*frame, shared_, config_.window)) send_event(std::move(*event));
            }
            if (read.count < read_buffer_.size()) return true;
        }
    }

    // Until the next polls fall due or the watch's next limit, at most kLongestWait
    // (the stop flag is looked at after each wait). A clock that moves only when told
    // is looked at every few milliseconds, as it may jump at any moment.
    std::chrono::milliseconds wait_time(const PollSchedule& schedule, const LinkWatch& watch) const {
        SteadyTime next = watch.next_deadline();
        if (announced_deadline_) next = std::min(next, *announced_deadline_);
        if (!watch.power_on_pending()) next = std::min(next, schedule.next_due(shared_.transmit_state, kPollGather));
        auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - clock_.now());
        wait = std::clamp(wait, std::chrono::milliseconds(0), kLongestWait);
        if (!clock_.moves_by_itself()) wait = std::min(wait, kManualClockStep);
        return wait;
    }

    // Writes the queued commands; true once a Disconnect was taken, after which the
    // worker writes nothing more (a bridge client's PTT on queued behind it included).
    bool drain_commands(LinkWatch& watch) {
        if (disconnected_) return true;
        RadioCommand command;
        while (config_.commands.try_recv(command) == RecvStatus::Value) {
            if (std::holds_alternative<cmd::Disconnect>(command)) {
                disconnected_ = true;
                return true;
            }
            if (const auto* power = std::get_if<cmd::SetPower>(&command); power && power->on) {
                watch.power_on_requested(clock_.now());
            }
            write_command(command);
            if (mirrored_by_bridge(command)) copy_to_mirrors(BridgeUpdate{command});
        }
        return false;
    }

    void write_command(const RadioCommand& command) {
        if (const auto* ptt = std::get_if<cmd::SetPtt>(&command)) ptt_commanded_ = ptt->on;
        if (const auto* raw = std::get_if<cmd::CivFrame>(&command)) {
            const auto& f = raw->frame;
            if (f.size() == 8 && f[4] == 0x1C && f[5] == 0x00 && f[6] <= 0x01) ptt_commanded_ = f[6] == 0x01;
        }
        if (std::holds_alternative<cmd::SendCw>(command)) cw_sent_ = true;
        if (std::holds_alternative<cmd::StopCw>(command)) cw_sent_ = false;
        for (const WriteStep& step : encode_command(command, config_.radio_address, shared_)) {
            if (step.pause_before.count() > 0) std::this_thread::sleep_for(step.pause_before);
            (void)port_->write_all(step.bytes);
            if (step.flush) port_->flush();
        }
        // A network client's frames are paced by the server (one a client each 20 ms):
        // a pause after each would hold every client up behind the others' polls.
        if (!std::holds_alternative<cmd::CivFrame>(command)) std::this_thread::sleep_for(kCommandPause);
    }

    // The window thread is woken once for all the events a pass hands on
    // (wake_window()), not once for each.
    void send_event(RadioEvent event) {
        if (config_.repaint && repaint_filter_.wake_for(event, clock_.now())) window_wake_due_ = true;
        // Neither mirror keeps sweeps: a copy of each would be made only to be dropped.
        if ((bridge_updates_ || rigctl_updates_) && !std::holds_alternative<ev::ScopeData>(event))
            copy_to_mirrors(BridgeUpdate{event});
        config_.events.send(std::move(event));
    }

    void wake_window() {
        if (!window_wake_due_) return;
        window_wake_due_ = false;
        config_.repaint->request_repaint();
    }

    LinkConfig config_;
    const Clock& clock_;
    std::unique_ptr<platform::SerialPort> port_;
    std::shared_ptr<LinkStatus> status_;
    Sender<BridgeUpdate> bridge_updates_;
    Sender<BridgeUpdate> rigctl_updates_;
    LinkShared shared_;
    LinkWatch watch_{SteadyTime{}};
    EventRepaint repaint_filter_;
    bool disconnected_ = false;
    bool lost_ = false;
    bool ptt_commanded_ = false;  // the last SetPtt written was on
    bool cw_sent_ = false;        // text went to the radio's keyer since the last stop
    std::optional<SteadyTime> tx_since_;            // when the transmission under way began
    std::optional<SteadyTime> announced_deadline_;  // the deadline the window was last told
    bool window_wake_due_ = false;
    FrameSplitter splitter_;
    std::array<std::uint8_t, 4096> read_buffer_{};
    Bytes poll_bytes_;
    std::unique_ptr<RadioServerHandle> server_;
    std::shared_ptr<std::atomic<bool>> server_stop_;
    std::optional<RadioServerSettings> server_settings_;
    Sender<Bytes> server_frames_;
    std::uint64_t server_generation_ = 0;
};

}  // namespace

StartResult start_link(LinkConfig config) {
    platform::OpenedPort opened;
    if (config.network) {
        opened.port = open_network_port(*config.network, config.clock);
    } else {
        opened = platform::open_serial_port(config.port_name, config.baud_rate);
    }
    if (!opened.port) return {nullptr, "Erreur d'ouverture: " + opened.error};
    auto status = std::make_shared<LinkStatus>();
    // A thread that cannot be created throws here and ends the program.
    std::thread thread([worker = std::make_shared<LinkWorker>(std::move(config), std::move(opened.port), status)] {
        worker->run();
    });
    return {std::make_unique<LinkHandle>(std::move(thread), std::move(status)), {}};
}

}  // namespace veltrana::comm
