/*
 * Presents the radio's UDP remote protocol as a serial port: callers write CI-V bytes and read the
 * radio's, while a worker thread started by open_network_port drives three streams (control, CI-V
 * and audio). Each loop pass waits on the sockets without the lock, then, under one mutex, drains
 * every datagram, advances the handshake (Hello, Ready, Login, Capabilities, Status, CivHello,
 * CivReady, Up) and runs the timers in tick. Bytes written before Up wait in pending_ and are sent
 * when the CI-V stream opens. Received CI-V data collects in received_ for read(). Any error goes
 * through fail(), which records the first text and says goodbye once. Destruction stops the loop
 * and runs teardown.
 */
#include "comm/network_link.hpp"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

#include "comm/network_protocol.hpp"
#include "platform/tcp.hpp"
#include "platform/thread_name.hpp"
#include "platform/udp.hpp"

namespace veltrana::comm {

std::string network_no_answer_text(const std::string& where) { return "la radio ne répond pas à " + where; }
std::string network_busy_text(const std::string& computer, const std::string& address) {
    return "radio utilisée par un autre ordinateur : " + computer + " (" + address + ")";
}
std::string network_lost_text(const std::string& where) { return "réseau perdu, plus rien de la radio à " + where; }
std::string network_unknown_host_text(const std::string& host) { return "adresse de la radio inconnue : " + host; }

namespace {

using namespace net;

// Cap on bytes queued by write_all before the session is up (65536). A write that would pass it is
// refused whole, so nothing is queued in part.
constexpr std::size_t kPendingLimit = 64 * 1024;
constexpr auto kConnInfoGrace = 300ms;  // after the capabilities, for a radio that sends no connection info
constexpr auto kTeardownWait = std::chrono::milliseconds(300);  // for the token remove's answer
// Caps each socket wait, so closing_ and the timers are looked at least every 20 ms.
constexpr auto kLongestWait = std::chrono::milliseconds(20);
// With a clock that does not move by itself, real waits stay at 2 ms, so a clock moved from
// outside is noticed soon.
constexpr auto kManualClockStep = std::chrono::milliseconds(2);

// Handshake steps in the order run() walks them; Failed is final, because fail() returns at once
// when it is already set.
enum class Phase { Hello, Ready, Login, Capabilities, Status, CivHello, CivReady, Up, Failed };
// Off until the status reply starts audio; it goes back to Off on the audio deadline or on
// disconnect.
enum class AudioPhase { Off, Hello, Ready, Up };

// One generator for the process, seeded once; the mutex serializes calls from ports built on
// different threads.
std::uint32_t random_u32() {
    static std::mutex mutex;
    static std::mt19937 generator{std::random_device{}()};
    std::lock_guard lock(mutex);
    return static_cast<std::uint32_t>(generator());
}

// One UDP stream: its socket, the radio's endpoint for it, and an engine seeded with a random
// value. send drops datagrams while the peer port is 0, which is the case for civ_ and audio_
// until the status reply names their ports.
struct Stream {
    std::unique_ptr<platform::UdpSocket> socket;
    platform::UdpEndpoint peer;
    StreamEngine engine{random_u32()};

    void send(const Bytes& d) const {
        if (socket && peer.port != 0) (void)socket->send_to(peer, d);
    }
    void send_all(const std::vector<Bytes>& out) const {
        for (const Bytes& d : out) send(d);
    }
};

// The serial-port face shared by the caller's thread and the network thread; everything after
// mutex_ is read and written only under it, except closing_ and thread_.
class NetworkPort final : public platform::SerialPort {
public:
    // A null clock means the system clock, which must outlive the port. token_request_ is two
    // random bytes that go into every auth block.
    NetworkPort(NetworkTarget target, const Clock* clock)
        : target_(std::move(target)),
          clock_(clock ? *clock : SystemClock::instance()),
          silence_limit_(target_.silence_limit),
          where_(target_.host + ":" + std::to_string(target_.control_port)) {
        token_request_ = {static_cast<std::uint8_t>(random_u32()), static_cast<std::uint8_t>(random_u32())};
    }

    // closing_ ends run()'s loop; join then waits out teardown, which may take up to kTeardownWait
    // for the token remove's answer.
    ~NetworkPort() override {
        closing_ = true;
        if (thread_.joinable()) thread_.join();
    }

    // Kept out of the constructor so the thread only starts once every member is initialized.
    void start() {
        thread_ = std::thread([this] { run(); });
    }

    // Waits up to 10 ms for data or failure. Bytes that arrived before a failure are still
    // returned first; Error comes only once received_ is empty.
    platform::ReadResult read(std::span<std::uint8_t> buffer) override {
        std::unique_lock lock(mutex_);
        arrived_.wait_for(lock, std::chrono::milliseconds(10),
                          [this] { return !received_.empty() || phase_ == Phase::Failed; });
        return take(buffer);
    }

    // Same as read() but never waits.
    platform::ReadResult read_available(std::span<std::uint8_t> buffer) override {
        std::lock_guard lock(mutex_);
        return take(buffer);
    }

    // In Up, each call becomes one CI-V data packet with the next civ_seq_. After failure it
    // returns the stored error.
    std::optional<std::string> write_all(std::span<const std::uint8_t> bytes) override {
        std::lock_guard lock(mutex_);
        if (phase_ == Phase::Failed) return error_;
        if (phase_ != Phase::Up) {
            // Written before the session is up (the state push): sent once it is.
            if (pending_.size() + bytes.size() > kPendingLimit) return std::string("file d'envoi pleine");
            pending_.insert(pending_.end(), bytes.begin(), bytes.end());
            return std::nullopt;
        }
        send_civ(bytes, clock_.now());
        return std::nullopt;
    }

    // Nothing to flush: each write is sent at once or queued until Up.
    void flush() override {}

    // Polls every 10 ms, so a set stop is noticed within about that time even without a notify.
    std::optional<std::string> wait_ready(const std::atomic<bool>& stop) override {
        std::unique_lock lock(mutex_);
        while (!stop.load()) {
            if (phase_ == Phase::Up) return std::nullopt;
            if (phase_ == Phase::Failed) return error_;
            arrived_.wait_for(lock, std::chrono::milliseconds(10));
        }
        return std::string("arrêt demandé");
    }

    const char* lost_prefix() const override { return kNetworkLostPrefix; }

private:
    // Caller holds mutex_. Example: a 16-byte buffer with 40 bytes in received_ copies the first
    // 16 and leaves 24.
    platform::ReadResult take(std::span<std::uint8_t> buffer) {
        if (received_.empty()) {
            if (phase_ == Phase::Failed) return {platform::ReadStatus::Error, 0, error_};
            return {platform::ReadStatus::Timeout, 0, {}};
        }
        const std::size_t n = std::min(buffer.size(), received_.size());
        std::copy_n(received_.begin(), n, buffer.begin());
        received_.erase(received_.begin(), received_.begin() + static_cast<std::ptrdiff_t>(n));
        return {platform::ReadStatus::Data, n, {}};
    }

    // Loop body: wait for any socket outside the lock so write_all and read are not blocked, then
    // handle everything that came and run the timers with one `now` for the whole pass.
    void run() {
        platform::name_this_thread("network");
        // open_sockets has already failed the port; the notify wakes a wait_ready() in progress.
        if (!open_sockets()) {
            arrived_.notify_all();
            return;
        }
        {
            std::lock_guard lock(mutex_);
            const SteadyTime now = clock_.now();
            // The first hello goes out here; later ones come from tick() every kHelloPeriod until
            // the radio answers or deadline_ passes.
            control_.send(control_.engine.control(kTypeAreYouThere, 0));
            next_hello_ = now + kHelloPeriod;
            deadline_ = now + kHandshakeLimit;
        }
        // One buffer reused for every datagram, so a span into it is valid only until the next
        // receive.
        std::array<std::uint8_t, 2048> buffer{};
        while (!closing_.load()) {
            const std::array<std::intptr_t, 3> handles{control_.socket->handle(), civ_.socket->handle(),
                                                       audio_.socket->handle()};
            (void)platform::wait_readable(handles, wait_time());
            std::lock_guard lock(mutex_);
            const SteadyTime now = clock_.now();
            receive_all(control_, buffer, now, true);
            receive_all(civ_, buffer, now, false);
            receive_audio(buffer, now);
            tick(now);
        }
        teardown(buffer);
    }

    // The host is resolved before taking the lock, so a slow lookup does not block read and write.
    // Only the control peer is known here; the CI-V and audio ports come later from the status
    // reply.
    bool open_sockets() {
        const auto address = platform::resolve_ipv4(target_.host);
        std::lock_guard lock(mutex_);
        if (!address) {
            fail(network_unknown_host_text(target_.host));
            return false;
        }
        for (Stream* s : {&control_, &civ_, &audio_}) {
            auto opened = platform::open_udp_socket(0, 0);
            if (!opened.socket) {
                fail(opened.error);
                return false;
            }
            s->socket = std::move(opened.socket);
        }
        control_.peer = {*address, target_.control_port};
        return true;
    }

    // Example: the earliest due time 7.3 ms ahead gives ceil 8 ms; one already past gives 0; one
    // 300 ms ahead is clamped to 20 ms. After failure, only the engines' due times count, so the
    // handshake timers no longer wake the loop.
    std::chrono::milliseconds wait_time() {
        std::lock_guard lock(mutex_);
        SteadyTime next = std::min({control_.engine.next_due(), civ_.engine.next_due(), audio_.engine.next_due()});
        if (phase_ != Phase::Failed) next = std::min({next, next_hello_, deadline_, next_audio_hello_});
        auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - clock_.now());
        wait = std::clamp(wait, std::chrono::milliseconds(0), kLongestWait);
        if (!clock_.moves_by_itself()) wait = std::min(wait, kManualClockStep);
        // Transmit frames go out on time.
        if (audio_tx_ && audio_phase_ == AudioPhase::Up && audio_tx_->keyed())
            wait = std::min(wait, std::chrono::milliseconds(5));
        return wait;
    }

    // Reads until the socket has nothing left. Replies the engine produces are sent at once. A
    // Fresh arrival is handled directly, then any in-order packets the engine now releases are
    // handled too. `control` chooses on_control over on_civ.
    void receive_all(Stream& s, std::span<std::uint8_t> buffer, SteadyTime now, bool control) {
        platform::UdpEndpoint from;
        while (auto n = s.socket->receive(buffer, from)) {
            // Only the radio's address and the stream's port are listened to.
            if (from != s.peer) continue;
            const auto d = std::span<const std::uint8_t>(buffer.data(), *n);
            std::vector<Bytes> out;
            const auto arrival = s.engine.receive(d, now, out);
            s.send_all(out);
            if (arrival == StreamEngine::Arrival::Fresh && phase_ != Phase::Failed) handle(d, now, control);
            deliver(s, now, control);
        }
    }

    // The audio stream: its datagrams go to the receiver as they come, a
    // retransmitted one into its place, without waiting for the holes before it.
    void receive_audio(std::span<std::uint8_t> buffer, SteadyTime now) {
        platform::UdpEndpoint from;
        while (auto n = audio_.socket->receive(buffer, from)) {
            // After failure, audio datagrams are read and dropped, so the socket does not fill.
            if (from != audio_.peer || phase_ == Phase::Failed) continue;
            const auto d = std::span<const std::uint8_t>(buffer.data(), *n);
            std::vector<Bytes> out;
            const auto arrival = audio_.engine.receive(d, now, out);
            audio_.send_all(out);
            (void)audio_.engine.take_ready();
            if (arrival == StreamEngine::Arrival::Held) {
                if (audio_rx_ && audio_phase_ == AudioPhase::Up) audio_rx_->datagram(d, now);
            } else if (arrival == StreamEngine::Arrival::Fresh) {
                on_audio(d, now);
            }
        }
    }

    // Mirrors the control handshake. IAmHere in Hello records the radio's sender id and asks
    // AreYouReady. AreYouReady in Ready starts the engine and begins rx and tx with the formats
    // send_stream_request chose.
    void on_audio(std::span<const std::uint8_t> d, SteadyTime now) {
        const auto header = parse_header(d);
        if (header->type == kTypeIAmHere && audio_phase_ == AudioPhase::Hello) {
            audio_.engine.set_peer(header->sender);
            audio_.send(audio_.engine.control(kTypeAreYouReady, 1));
            audio_phase_ = AudioPhase::Ready;
            next_audio_hello_ = now + kHelloPeriod;
        } else if (header->type == kTypeAreYouReady && audio_phase_ == AudioPhase::Ready) {
            audio_.engine.start(now);
            audio_phase_ = AudioPhase::Up;
            next_audio_hello_ = SteadyTime::max();
            if (audio_rx_) audio_rx_->begin(audio_format_);
            if (audio_tx_) audio_tx_->begin(tx_format_);
        }
    }

    // Same address as the control stream. The audio deadline is kept apart from deadline_, so a
    // radio that never answers on audio does not fail the link.
    void start_audio(std::uint16_t port, SteadyTime now) {
        audio_.peer = {control_.peer.address, port};
        audio_.send(audio_.engine.control(kTypeAreYouThere, 0));
        audio_phase_ = AudioPhase::Hello;
        next_audio_hello_ = now + kHelloPeriod;
        audio_deadline_ = now + kHandshakeLimit;
    }

    void handle(std::span<const std::uint8_t> d, SteadyTime now, bool control) {
        if (control) {
            on_control(d, now);
        } else {
            on_civ(d, now);
        }
    }

    // The stream's data packets, in order.
    void deliver(Stream& s, SteadyTime now, bool control) {
        for (const Bytes& d : s.engine.take_ready()) {
            if (phase_ != Phase::Failed) handle(d, now, control);
        }
    }

    // Each call takes the next inner_seq_; token_ stays zero until the login reply is accepted.
    AuthBlock auth(std::uint8_t reqtype) {
        AuthBlock a;
        a.reqrep = 1;
        a.reqtype = reqtype;
        a.inner_seq = inner_seq_++;
        a.token_request = token_request_;
        a.token = token_;
        return a;
    }

    // Packets sent this way go through the engine's track with their send time, unlike the bare
    // control() packets sent with send().
    void send_tracked(Stream& s, Bytes d, SteadyTime now) { s.send(s.engine.track(std::move(d), now)); }

    // Each handshake step gets a fresh hello timer and its own kHandshakeLimit deadline.
    void step(Phase next, SteadyTime now) {
        phase_ = next;
        next_hello_ = now + kHelloPeriod;
        deadline_ = now + kHandshakeLimit;
    }

    // Only the first three types act on their own; data packets are told apart by exact size, with
    // the capabilities size test last, since it is a lower bound and could match another fixed
    // size.
    void on_control(std::span<const std::uint8_t> d, SteadyTime now) {
        const auto header = parse_header(d);
        switch (header->type) {
            case kTypeIAmHere:
                if (phase_ != Phase::Hello) return;
                control_.engine.set_peer(header->sender);
                control_.send(control_.engine.control(kTypeAreYouReady, 1));
                step(Phase::Ready, now);
                return;
            case kTypeAreYouReady:
                if (phase_ != Phase::Ready) return;
                control_.engine.start(now);
                send_tracked(control_, login_packet(auth(kAuthLogin), target_.user, target_.password, target_.computer),
                             now);
                step(Phase::Login, now);
                return;
            case kTypeDisconnect: fail(kNetworkClosedText); return;
            case kTypeData: break;
            default: return;
        }
        // Too short to hold an auth block for parse_auth.
        if (d.size() < 0x20) return;
        const AuthBlock reply = parse_auth(d);
        if (d.size() == kLoginReplySize) {
            if (phase_ != Phase::Login) return;
            if (login_refused(d)) {
                fail(kNetworkRefusedText);
                return;
            }
            // logged_in_ makes say_goodbye remove this token; the ack moves the link on to wait
            // for capabilities.
            token_ = reply.token;
            logged_in_ = true;
            send_tracked(control_, auth_packet(kTokenSize, auth(kAuthTokenAck)), now);
            step(Phase::Capabilities, now);
        } else if (d.size() == kTokenSize) {
            // Ends teardown's wait as soon as the radio confirms the removal.
            if (reply.reqtype == kAuthTokenRemove) token_removed_ = true;
            if (reply.reqtype == kAuthTokenRenew && result_field(d) == kRequestRefused && phase_ == Phase::Up) {
                // A renewal refused: the stream request is made again, as the radio then expects.
                send_stream_request(now);
            }
        } else if (d.size() == kStatusSize) {
            const Status status = parse_status(d);
            if (phase_ == Phase::Status) {
                // A refused status or a CI-V port of 0 is reported as a session the radio still
                // holds.
                if (status.refused || status.civ_port == 0) {
                    fail(kNetworkHeldText);
                    return;
                }
                civ_.peer = {control_.peer.address, status.civ_port};
                civ_.send(civ_.engine.control(kTypeAreYouThere, 0));
                step(Phase::CivHello, now);
                // No audio port in the status falls back to control port + 2, for example 50001
                // gives 50003.
                start_audio(
                    status.audio_port != 0 ? status.audio_port : static_cast<std::uint16_t>(target_.control_port + 2),
                    now);
            } else if (phase_ == Phase::Up && status.disconnected) {
                fail(kNetworkClosedText);
            }
        } else if (d.size() == kConnInfoSize) {
            // Only the first connection info seen while waiting for capabilities counts.
            if (phase_ != Phase::Capabilities || conninfo_seen_) return;
            conninfo_seen_ = true;
            const ConnInfo info = parse_conninfo(d);
            // busy 2 fails at once. busy 1 fails only when another computer name holds the radio;
            // this computer's own name goes on.
            if (info.busy == 2) {
                fail(kNetworkUnavailableText);
            } else if (info.busy == 1 && info.user_computer != target_.computer) {
                fail(network_busy_text(info.user_computer, platform::address_text(info.user_address)));
            }
        } else if (d.size() >= kCapabilitiesHeader + kRadioRecordSize) {
            // The first capabilities record is kept; its time starts the kConnInfoGrace wait in
            // tick().
            if (phase_ != Phase::Capabilities || radio_) return;
            radio_ = parse_capabilities(d);
            capabilities_at_ = now;
        }
    }

    // Called on entering Status and again when a token renewal is refused. The radio is told the
    // local ports of our CI-V and audio sockets. A rate of 0 from choose_rate becomes 48000.
    // Transmit is always Pcm16.
    void send_stream_request(SteadyTime now) {
        StreamRequest request;
        request.ident = radio_->ident;
        request.radio_name = radio_->name;
        request.user = target_.user;
        request.civ_port = civ_.socket->local_port();
        request.audio_port = audio_.socket->local_port();
        // The radio's own rate when it offers 48 kHz or none (a radio whose audio
        // another client holds offers none), else the highest it offers.
        const std::uint32_t rx_rate = choose_rate(radio_->rx_rates);
        const std::uint32_t tx_rate = choose_rate(radio_->tx_rates);
        audio_format_ = {target_.rx_codec, rx_rate != 0 ? rx_rate : 48000};
        request.rx_codec = static_cast<std::uint8_t>(audio_format_.codec);
        request.rx_rate = audio_format_.rate;
        request.tx_rate = tx_rate != 0 ? tx_rate : 48000;
        tx_format_ = {AudioCodec::Pcm16, request.tx_rate};
        send_tracked(control_, stream_request_packet(auth(kAuthStream), request), now);
    }

    // The CI-V stream's own hello. On AreYouReady the CI-V open is sent, the session becomes Up,
    // the queued writes go out in one packet, and wait_ready() is woken.
    void on_civ(std::span<const std::uint8_t> d, SteadyTime now) {
        const auto header = parse_header(d);
        switch (header->type) {
            case kTypeIAmHere:
                if (phase_ != Phase::CivHello) return;
                civ_.engine.set_peer(header->sender);
                civ_.send(civ_.engine.control(kTypeAreYouReady, 1));
                step(Phase::CivReady, now);
                return;
            case kTypeAreYouReady:
                if (phase_ != Phase::CivReady) return;
                civ_.engine.start(now);
                send_tracked(civ_, civ_open_packet(civ_seq_++, true), now);
                civ_open_ = true;
                civ_data_seen_ = false;
                next_open_ = now + kCivOpenRepeat;
                next_renew_ = now + kTokenRenewPeriod;
                phase_ = Phase::Up;
                if (!pending_.empty()) {
                    send_civ(pending_, now);
                    pending_.clear();
                }
                arrived_.notify_all();
                return;
            case kTypeDisconnect: fail(kNetworkClosedText); return;
            case kTypeData: {
                const auto civ = civ_data(d);
                // Data before Up or with no CI-V bytes is ignored; each accepted packet restarts
                // the watchdog.
                if (civ.empty() || phase_ != Phase::Up) return;
                civ_data_seen_ = true;
                last_civ_data_ = now;
                received_.insert(received_.end(), civ.begin(), civ.end());
                arrived_.notify_all();
                return;
            }
            default: return;
        }
    }

    // civ_seq_ is 16 bits and wraps after 65535.
    void send_civ(std::span<const std::uint8_t> bytes, SteadyTime now) {
        send_tracked(civ_, civ_data_packet(civ_seq_++, bytes), now);
    }

    // The audio engine is ticked in every phase. Transmit frames go out only once audio is Up. The
    // hello is resent every kHelloPeriod until audio_deadline_.
    void tick_audio(SteadyTime now) {
        std::vector<Bytes> out;
        audio_.engine.tick(now, out);
        audio_.send_all(out);
        (void)audio_.engine.take_ready();
        if (audio_phase_ == AudioPhase::Up && audio_tx_) {
            // While keyed, a frame each 20 ms; nothing at all while receiving.
            for (const Bytes& frame : audio_tx_->take_due(now)) {
                for (Bytes& d : frame_datagrams(tx_audio_seq_, frame)) send_tracked(audio_, std::move(d), now);
            }
        }
        if (audio_phase_ != AudioPhase::Hello && audio_phase_ != AudioPhase::Ready) return;
        if (now >= audio_deadline_) {
            // No audio from this radio: the link goes on without it.
            audio_phase_ = AudioPhase::Off;
            next_audio_hello_ = SteadyTime::max();
            return;
        }
        if (now < next_audio_hello_) return;
        next_audio_hello_ = now + kHelloPeriod;
        const bool hello = audio_phase_ == AudioPhase::Hello;
        audio_.send(audio_.engine.control(hello ? kTypeAreYouThere : kTypeAreYouReady, hello ? 0 : 1));
    }

    // Does nothing once failed. The control and CI-V engines are ticked first, and delivering
    // their packets may fail the link, hence the check after each.
    void tick(SteadyTime now) {
        if (phase_ == Phase::Failed) return;
        tick_audio(now);
        for (Stream* s : {&control_, &civ_}) {
            std::vector<Bytes> out;
            s->engine.tick(now, out);
            s->send_all(out);
            deliver(*s, now, s == &control_);
            if (phase_ == Phase::Failed) return;
        }
        switch (phase_) {
            case Phase::Hello:
            case Phase::Ready:
            case Phase::CivHello:
            case Phase::CivReady: {
                if (now >= deadline_) {
                    fail(network_no_answer_text(where_));
                    return;
                }
                if (now < next_hello_) break;
                next_hello_ = now + kHelloPeriod;
                // The phase names which stream is shaking hands and whether it is still at hello
                // (id 0) or at ready (id 1).
                const bool civ = phase_ == Phase::CivHello || phase_ == Phase::CivReady;
                const bool hello = phase_ == Phase::Hello || phase_ == Phase::CivHello;
                Stream& s = civ ? civ_ : control_;
                s.send(s.engine.control(hello ? kTypeAreYouThere : kTypeAreYouReady, hello ? 0 : 1));
                break;
            }
            case Phase::Login:
            case Phase::Capabilities:
            case Phase::Status:
                if (now >= deadline_) {
                    fail(network_no_answer_text(where_));
                    return;
                }
                // The stream request waits for the connection info, or kConnInfoGrace after the
                // capabilities for a radio that sends none, so a busy radio fails before it is
                // asked.
                if (phase_ == Phase::Capabilities && radio_ &&
                    (conninfo_seen_ || now - capabilities_at_ >= kConnInfoGrace)) {
                    send_stream_request(now);
                    step(Phase::Status, now);
                }
                break;
            case Phase::Up:
                // Until the first CI-V data, the open is resent every kCivOpenRepeat.
                if (!civ_data_seen_ && now >= next_open_) {
                    send_tracked(civ_, civ_open_packet(civ_seq_++, true), now);
                    next_open_ = now + kCivOpenRepeat;
                } else if (civ_data_seen_ && now - last_civ_data_ >= kCivWatchdog) {
                    // The CI-V stream went quiet: opened again, then every 100 ms until data comes.
                    civ_data_seen_ = false;
                    next_open_ = now;
                }
                // The token is renewed every kTokenRenewPeriod; a refused renewal is answered in
                // on_control.
                if (now >= next_renew_) {
                    send_tracked(control_, auth_packet(kTokenSize, auth(kAuthTokenRenew)), now);
                    next_renew_ = now + kTokenRenewPeriod;
                }
                // Cleared so wait_time() no longer wakes for handshake timers once Up.
                deadline_ = SteadyTime::max();
                next_hello_ = SteadyTime::max();
                break;
            case Phase::Failed: break;
        }
        // The silence check starts at Login, once the control engine has been started; for
        // example, with a 2 s limit, 2 s without any control datagram loses the link.
        if (phase_ != Phase::Hello && phase_ != Phase::Ready && now - control_.engine.last_heard() >= silence_limit_) {
            fail(network_lost_text(where_));
        }
    }

    // Ends the session: the radio must not keep holding it (a held session refuses
    // the next login for up to a minute).
    void say_goodbye() {
        // Each flag is cleared once sent, so a second call (fail and then teardown) sends nothing
        // again; goodbye_pending_ tells teardown to wait for the answer.
        const SteadyTime now = clock_.now();
        if (civ_open_) {
            send_tracked(civ_, civ_open_packet(civ_seq_++, false), now);
            civ_open_ = false;
        }
        if (logged_in_) {
            send_tracked(control_, auth_packet(kTokenSize, auth(kAuthTokenRemove)), now);
            logged_in_ = false;
            goodbye_pending_ = true;
        }
    }

    // Only streams whose radio id is known (not 0) get Disconnect. It is sent twice, as either UDP
    // datagram may be lost, and then the engine is stopped.
    void send_disconnects() {
        if (audio_rx_) audio_rx_->end();
        if (audio_tx_) audio_tx_->end();
        audio_phase_ = AudioPhase::Off;
        for (Stream* s : {&audio_, &civ_, &control_}) {
            if (s->engine.peer_id() == 0) continue;
            const Bytes bye = s->engine.control(kTypeDisconnect, 0);
            s->send(bye);
            s->send(bye);
            s->engine.stop();
        }
    }

    // Only the first failure is kept; later calls return at once, so the goodbye and disconnects
    // go out once.
    void fail(std::string text) {
        if (phase_ == Phase::Failed) return;
        phase_ = Phase::Failed;
        error_ = std::move(text);
        say_goodbye();
        send_disconnects();
        arrived_.notify_all();
    }

    // With no token to remove, the disconnects go out at once.
    void teardown(std::span<std::uint8_t> buffer) {
        {
            std::lock_guard lock(mutex_);
            say_goodbye();
            if (!goodbye_pending_) {
                send_disconnects();
                return;
            }
        }
        // Until the radio answers the token remove, its requests for what it
        // missed (the remove itself) are answered; real time, as a test's clock
        // may stand still at exit.
        const auto until = SteadyClock::now() + kTeardownWait;
        while (SteadyClock::now() < until) {
            const std::array<std::intptr_t, 2> handles{control_.socket->handle(), civ_.socket->handle()};
            (void)platform::wait_readable(handles, std::chrono::milliseconds(10));
            std::lock_guard lock(mutex_);
            for (Stream* s : {&control_, &civ_}) {
                platform::UdpEndpoint from;
                while (auto n = s->socket->receive(buffer, from)) {
                    if (from != s->peer) continue;
                    const auto d = std::span<const std::uint8_t>(buffer.data(), *n);
                    std::vector<Bytes> out;
                    const auto header = parse_header(d);
                    (void)header;
                    (void)s->engine.receive(d, clock_.now(), out);
                    // The token remove's answer is looked for among the in-order packets the
                    // engine releases.
                    for (const Bytes& r : s->engine.take_ready()) {
                        if (r.size() == kTokenSize && parse_auth(r).reqtype == kAuthTokenRemove) token_removed_ = true;
                    }
                    s->send_all(out);
                }
            }
            // Stops waiting as soon as the removal is confirmed.
            if (token_removed_) break;
        }
        std::lock_guard lock(mutex_);
        send_disconnects();
    }

    const NetworkTarget target_;
    const Clock& clock_;
    const Duration silence_limit_;
    const std::string where_;

    std::mutex mutex_;  // everything below
    std::condition_variable arrived_;
    Phase phase_ = Phase::Hello;
    std::string error_;
    Stream control_;
    Stream civ_;
    Stream audio_;
    // Initialized from target_, which is declared first, so it is already set.
    const std::shared_ptr<AudioReceiver> audio_rx_ = target_.audio_rx;
    AudioPhase audio_phase_ = AudioPhase::Off;
    AudioFormat audio_format_;
    const std::shared_ptr<AudioSender> audio_tx_ = target_.audio_tx;
    AudioFormat tx_format_;
    std::uint16_t tx_audio_seq_ = 0;
    SteadyTime next_audio_hello_ = SteadyTime::max();
    SteadyTime audio_deadline_ = SteadyTime::max();
    std::array<std::uint8_t, 2> token_request_{};
    std::array<std::uint8_t, 4> token_{};
    // Incremented by each auth() call; every auth block carries the next value.
    std::uint16_t inner_seq_ = 0x30;
    std::uint16_t civ_seq_ = 0;
    bool logged_in_ = false;
    bool conninfo_seen_ = false;
    bool civ_open_ = false;
    bool civ_data_seen_ = false;
    bool goodbye_pending_ = false;
    bool token_removed_ = false;
    // Set by the first capabilities packet; send_stream_request relies on it being present.
    std::optional<RadioRecord> radio_;
    SteadyTime capabilities_at_{};
    SteadyTime next_hello_{};
    SteadyTime deadline_{};
    SteadyTime next_open_{};
    SteadyTime last_civ_data_{};
    SteadyTime next_renew_{};
    // CI-V bytes from the radio, appended at the back by on_civ and taken from the front by
    // take().
    std::deque<std::uint8_t> received_;
    // Writes made before Up, at most kPendingLimit bytes, sent as one CI-V packet when the stream
    // opens.
    Bytes pending_;

    // Read by the loop without the lock; set only by the destructor.
    std::atomic<bool> closing_{false};
    std::thread thread_;
};

}  // namespace

// The thread is already running on return; the handshake's outcome is learned through
// wait_ready().
std::unique_ptr<platform::SerialPort> open_network_port(NetworkTarget target, const Clock* clock) {
    auto port = std::make_unique<NetworkPort>(std::move(target), clock);
    port->start();
    return port;
}

}  // namespace veltrana::comm
