/*
 * Connects UDP network clients to the radio through a ServerCore that runs on a thread of its own.
 * ServerSoundCard is a mutex-guarded meeting point: capture devices append samples that the server
 * takes in 20 ms frames, and the server feeds client sound into a jitter buffer that the playback
 * device pulls from. Each pass of RadioServer::run waits briefly on the three sockets. It then
 * feeds datagrams and the worker's radio frames into the core, ticks it, trades sound, forwards
 * client CI-V and unkeys as commands, sends the core's datagrams and copies the core's state into
 * the shared control. start_radio_server binds the sockets and fills the core's config before it
 * starts the thread.
 */
#include "comm/radio_server.hpp"

#include <array>

#include "platform/crypto.hpp"
#include "platform/tcp.hpp"
#include "platform/thread_name.hpp"
#include "platform/udp.hpp"

namespace veltrana::comm {
namespace {

// The longest wait for a datagram in one pass when the clock runs by itself; a clock that does not
// gets kManualClockStep, so its passes stay short.
constexpr auto kPass = std::chrono::milliseconds(5);
constexpr auto kManualClockStep = std::chrono::milliseconds(2);

}  // namespace

// Appends under the lock. Once more than kCaptureKept frames are queued, whole frames are dropped
// from the front, so at most kCaptureKept frames plus a partial one are held.
void ServerSoundCard::captured(std::span<const std::int16_t> samples) {
    std::lock_guard lock(mutex_);
    capture_.insert(capture_.end(), samples.begin(), samples.end());
    // One fiftieth of a second of samples at kServedAudioRate, which is a 20 ms frame.
    const std::size_t frame = net::kServedAudioRate / 50;
    // A server that falls behind sends the latest sound, not an ever later one.
    while (capture_.size() > frame * kCaptureKept) capture_.erase(capture_.begin(), capture_.begin() + frame);
}

// A partial frame stays queued until captured() completes it, so the caller only ever gets exactly
// one frame's worth of samples.
std::optional<std::vector<std::int16_t>> ServerSoundCard::take_frame() {
    std::lock_guard lock(mutex_);
    const std::size_t frame = net::kServedAudioRate / 50;
    if (capture_.size() < frame) return std::nullopt;
    std::vector<std::int16_t> out(capture_.begin(), capture_.begin() + frame);
    capture_.erase(capture_.begin(), capture_.begin() + frame);
    return out;
}

// The jitter buffer is built by the first piece after a restart and sized by that piece's longest,
// clamped to 1 so a zero never reaches it.
void ServerSoundCard::play(const net::PlaybackPiece& piece, SteadyTime now) {
    std::lock_guard lock(mutex_);
    if (!playback_) playback_.emplace(net::kServedAudioRate, latency_, std::max<std::size_t>(piece.longest, 1));
    playback_->push(piece.seq, piece.samples, now);
}

// Drops the jitter buffer: pull() plays silence until the next play() builds a fresh one.
void ServerSoundCard::restart() {
    std::lock_guard lock(mutex_);
    playback_.reset();
}

// With no jitter buffer the whole span is zeroed, so the device always gets a full span.
void ServerSoundCard::pull(std::span<std::int16_t> out, SteadyTime now) {
    std::lock_guard lock(mutex_);
    if (!playback_) {
        std::fill(out.begin(), out.end(), std::int16_t{0});
        return;
    }
    playback_->pull(out, now);
}

bool ServerSoundCard::playing() const {
    std::lock_guard lock(mutex_);
    return playback_.has_value();
}

namespace {

// Owned through a shared_ptr held by its own thread's lambda, and used only from that thread;
// shared state is reached only through the config's control and channels.
class RadioServer {
public:
    // Without a control or without a sound card in it, sound_ stays null and run() never calls
    // exchange_sound.
    RadioServer(RadioServerConfig config, net::ServerCoreConfig core, std::unique_ptr<platform::UdpSocket> control,
                std::unique_ptr<platform::UdpSocket> civ, std::unique_ptr<platform::UdpSocket> audio)
        : config_(std::move(config)),
          clock_(config_.clock ? *config_.clock : SystemClock::instance()),
          core_(std::move(core)),
          control_(std::move(control)),
          civ_(std::move(civ)),
          audio_(std::move(audio)),
          sound_(config_.control ? config_.control->sound : nullptr) {}

    void run() {
        platform::name_this_thread("radio-server");
        std::array<std::uint8_t, 2048> buffer{};
        std::vector<net::ServerDatagram> out;
        // Same order as the sockets array below; wait_readable returns when any of them can be
        // read or the pass's wait ends.
        const std::array<std::intptr_t, 3> handles{control_->handle(), civ_->handle(), audio_->handle()};
        // A stop set during a pass is seen only after that pass's sends, so the loop ends within
        // one wait of the flag.
        while (!config_.stop->load()) {
            (void)platform::wait_readable(handles, clock_.moves_by_itself() ? kPass : kManualClockStep);
            const SteadyTime now = clock_.now();
            // Users are refreshed before any datagram of this pass is handled, so a removed user's
            // request is judged by the new list.
            take_users();
            platform::UdpEndpoint from;
            const std::array<std::pair<platform::UdpSocket*, net::ServerStream>, 3> sockets{
                {{control_.get(), net::ServerStream::Control},
                 {civ_.get(), net::ServerStream::Civ},
                 {audio_.get(), net::ServerStream::Audio}}};
            // Each socket is drained until receive() yields nothing; the core appends its replies
            // to `out` for the single send below.
            for (auto [socket, stream] : sockets) {
                // A datagram that fills the buffer is longer than any of the protocol's: dropped by the core.
                while (auto n = socket->receive(buffer, from))
                    core_.receive(stream, from, std::span(buffer.data(), *n), now, out);
            }
            Bytes frame;
            while (config_.radio_frames.try_recv(frame) == RecvStatus::Value) core_.radio_frame(frame, now, out);
            // Ticking after all input lets timeouts count from this pass's traffic.
            core_.tick(now, out);
            if (sound_) exchange_sound(now, out);
            // Client CI-V goes to the worker as commands and never straight to the port.
            for (net::ClientFrame& f : core_.take_frames(now)) config_.commands.send(cmd::CivFrame{std::move(f.frame)});
            if (core_.take_unkey()) config_.commands.send(cmd::SetPtt{false});
            send(out);
            show();
        }
        // shut_down reports whether a client still held the radio keyed, and SetPtt off is then
        // sent for it.
        if (core_.shut_down(clock_.now(), out)) config_.commands.send(cmd::SetPtt{false});
        send(out);
        // Cleared under the control's mutex so the window never shows clients of a stopped server.
        if (config_.control) {
            std::lock_guard lock(config_.control->mutex);
            config_.control->listening = false;
            config_.control->clients.clear();
            config_.control->keyer.reset();
        }
    }

private:
    // Every captured frame is handed to the core. The playback restarts when the core's keying
    // count moves or when keying just ended. Pieces arriving while nobody keys are taken and
    // dropped.
    void exchange_sound(SteadyTime now, std::vector<net::ServerDatagram>& out) {
        while (auto frame = sound_->take_frame()) core_.capture(*frame, now, out);
        // A new keying starts the playback afresh; nothing plays while nobody keys.
        const bool keyed = core_.keyer().has_value();
        if (core_.keyings() != keyings_ || (!keyed && was_keyed_)) sound_->restart();
        keyings_ = core_.keyings();
        was_keyed_ = keyed;
        for (const net::PlaybackPiece& piece : core_.take_playback()) {
            if (keyed) sound_->play(piece, now);
        }
    }

    // Each datagram leaves on the socket of its stream, and send failures are ignored. `out` is
    // cleared afterwards so the next pass starts empty.
    void send(std::vector<net::ServerDatagram>& out) {
        for (const net::ServerDatagram& d : out) {
            platform::UdpSocket& socket = d.stream == net::ServerStream::Control ? *control_
                                          : d.stream == net::ServerStream::Civ   ? *civ_
                                                                                 : *audio_;
            (void)socket.send_to(d.to, d.bytes);
        }
        out.clear();
    }

    // The generation is compared without the lock, so an unchanged list costs no locking. A change
    // that lands between the load and the lock is copied now and copied again on the next pass.
    void take_users() {
        if (!config_.control) return;
        const std::uint64_t generation = config_.control->generation.load();
        if (generation == users_generation_) return;
        users_generation_ = generation;
        std::lock_guard lock(config_.control->mutex);
        core_.set_users(config_.control->users);
    }

    void show() {
        if (!config_.control) return;
        std::lock_guard lock(config_.control->mutex);
        config_.control->clients = core_.clients();
        config_.control->keyer = core_.keyer();
        config_.control->stats = core_.stats();
    }

    RadioServerConfig config_;
    const Clock& clock_;
    net::ServerCore core_;
    std::unique_ptr<platform::UdpSocket> control_;
    std::unique_ptr<platform::UdpSocket> civ_;
    std::unique_ptr<platform::UdpSocket> audio_;
    // Matches the control's starting generation, so the users given in the config stay until the
    // first set().
    std::uint64_t users_generation_ = 0;
    std::shared_ptr<ServerSoundCard> sound_;
    std::uint64_t keyings_ = 0;
    bool was_keyed_ = false;
};

}  // namespace

// On a bind failure, sockets already opened are closed as the array goes out of scope, and the
// error is written to the control and returned.
RadioServerStart start_radio_server(RadioServerConfig config) {
    const RadioServerSettings& s = config.settings;
    std::array<std::unique_ptr<platform::UdpSocket>, 3> sockets;
    const std::array<std::uint16_t, 3> ports{s.control_port, s.civ_port, s.audio_port};
    for (std::size_t i = 0; i < 3; ++i) {
        auto opened = platform::open_udp_socket(s.bind_address, ports[i]);
        if (!opened.socket) {
            std::string error = "Serveur réseau : port " + std::to_string(ports[i]) + " : " + opened.error;
            if (config.control) {
                std::lock_guard lock(config.control->mutex);
                config.control->listening = false;
                config.control->error = error;
            }
            return {nullptr, error};
        }
        sockets[i] = std::move(opened.socket);
    }
    net::ServerCoreConfig core;
    core.radio = config.radio;
    // Audio at the rates the sound card's divides into, when there is one.
    const bool sound = config.control && config.control->sound;
    // Zero rates offer no audio when there is no sound card; the transmit rates always match the
    // receive ones.
    core.radio.rx_rates = sound ? net::served_audio_rates() : 0;
    core.radio.tx_rates = core.radio.rx_rates;
    // The bound ports are read back, so a settings port of 0 is reported as the port actually
    // chosen.
    core.civ_port = sockets[1]->local_port();
    core.audio_port = sockets[2]->local_port();
    core.max_clients = s.max_clients;
    core.users = config.users;
    (void)platform::random_bytes(core.secret);
    if (config.control) {
        std::lock_guard lock(config.control->mutex);
        config.control->listening = true;
        config.control->error.reset();
        config.control->control_port = sockets[0]->local_port();
        config.control->civ_port = core.civ_port;
        config.control->audio_port = core.audio_port;
    }
    // Config and sockets move into the server; the thread's lambda holds the shared_ptr, which
    // keeps the server alive until run() returns.
    auto server = std::make_shared<RadioServer>(std::move(config), std::move(core), std::move(sockets[0]),
                                                std::move(sockets[1]), std::move(sockets[2]));
    std::thread thread([server] { server->run(); });
    return {std::make_unique<RadioServerHandle>(std::move(thread)), {}};
}

}  // namespace veltrana::comm
