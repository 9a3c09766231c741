/*
 * Stands in for a radio's network server, on loopback, in front of the simulator's serial port.
 * Three UDP sockets carry the control, CI-V and audio streams, and each session has one
 * StreamEngine per stream that orders, answers and resends its packets. run() does all the work on
 * its own thread: it drains the sockets, relays the radio's frames and ticks every session, all
 * under one mutex that the public accessors also take. A client must pass through the control
 * stream (are-you-there, are-you-ready, login, token acknowledgement, stream request) before its
 * CI-V and audio endpoints are known. After that the server plays a tone as receive audio and
 * keeps the transmit audio heard while the simulator is keyed.
 */
#include "sim/network_server.hpp"

#include <array>
#include <random>
#include <vector>

#include <cmath>
#include <numbers>

#include "comm/civ.hpp"
#include "comm/network_audio.hpp"
#include "comm/network_protocol.hpp"
#include "comm/server_sessions.hpp"
#include "platform/tcp.hpp"
#include "platform/thread_name.hpp"
#include "sim/radio_simulator.hpp"

namespace veltrana::sim {

using namespace comm::net;
using comm::Bytes;

namespace {

// tick() erases any session whose control stream has been silent this long, whatever the state of
// its other streams.
constexpr auto kStale = 15s;                           // a client heard nothing from for this long is dropped
const StreamTimers kRadioTimers{100ms, 100ms, 100ms};  // radios ping ten times a second

// A session is keyed by its control endpoint. Its CI-V and audio endpoints keep port 0 until a
// stream request is granted, and on_civ, on_audio and tick ignore them until then.
struct Session {
    platform::UdpEndpoint control_from;
    platform::UdpEndpoint civ_from;  // the port announced in the stream request
    platform::UdpEndpoint audio_from;
    StreamEngine control;
    StreamEngine civ;
    StreamEngine audio;
    bool audio_up = false;
    AudioFormat rx_format;
    AudioFormat tx_format;
    std::uint16_t audio_seq = 0;
    std::uint64_t tone_at = 0;  // samples of the tone sent
    SteadyTime next_frame{};
    std::array<std::uint8_t, 4> token{};
    std::array<std::uint8_t, 2> token_request{};
    std::string computer;
    bool authenticated = false;
    bool streaming = false;
    bool civ_open = false;
    std::optional<SteadyTime> ended;  // the client's disconnect; its CI-V stream may still be closing

    // Each engine's id comes from the seeded generator, so with no drops the ids repeat from run
    // to run.
    Session(std::uint32_t a, std::uint32_t b, std::uint32_t c)
        : control(a, kRadioTimers), civ(b, kRadioTimers), audio(c, kRadioTimers) {}
};

}  // namespace

struct NetworkServer::Impl {
    NetworkServerOptions options;
    RadioSimulator* simulator = nullptr;
    // A placeholder: start() overwrites it with the simulator's own address.
    std::uint8_t radio_address = 0xA4;
    std::unique_ptr<platform::SerialPort> radio;
    std::unique_ptr<platform::UdpSocket> control_socket;
    std::unique_ptr<platform::UdpSocket> civ_socket;
    std::unique_ptr<platform::UdpSocket> audio_socket;
    mutable std::mutex mutex;
    std::vector<std::int16_t> transmitted;
    std::uint32_t transmit_rate = 0;
    NetworkServerCounts counts;
    std::vector<std::unique_ptr<Session>> sessions;
    std::mt19937 random;
    std::atomic<bool> stop{false};
    comm::FrameSplitter splitter;
    SweepJoiner sweeps;  // the pieces of a sweep gathered into one frame
    // The identity bytes copied into the capabilities, connection-info and status replies.
    RadioIdent ident{0, 0, 0, 0, 0, 0, 0, 0x10, 0x80, 0, 0x00, 0x90, 0xC7, 0x01, 0x02, 0x03};

    // A drop rate of 0 or less returns before drawing from `random`, so the session ids and tokens
    // stay the same for a given seed. The rate applies both to datagrams received (in run) and to
    // datagrams sent. At 0.1, a request and its reply both get through with probability 0.9 × 0.9
    // = 0.81.
    bool lose() {
        if (options.drop_rate <= 0) return false;
        if (std::uniform_real_distribution<double>(0, 1)(random) >= options.drop_rate) return false;
        ++counts.dropped;
        return true;
    }

    // A dropped or failed send is left to the stream engines' resends.
    void send(platform::UdpSocket& s, const platform::UdpEndpoint& to, const Bytes& d) {
        if (!lose()) (void)s.send_to(to, d);
    }
    void send_all(platform::UdpSocket& s, const platform::UdpEndpoint& to, const std::vector<Bytes>& out) {
        for (const Bytes& d : out) send(s, to, d);
    }

    // Echoes the request's inner sequence so the client can match the reply, and carries the
    // session's current tokens.
    AuthBlock reply_to(const AuthBlock& request, std::uint8_t reqtype, const Session& session) const {
        AuthBlock a;
        a.reqrep = 2;
        a.reqtype = reqtype;
        a.inner_seq = request.inner_seq;
        a.token_request = session.token_request;
        a.token = session.token;
        return a;
    }

    // Ended and token-removed sessions have `streaming` cleared, so only a live stream makes the
    // radio busy.
    Session* streaming_other(const Session* self) {
        for (auto& s : sessions) {
            if (s.get() != self && s->streaming) return s.get();
        }
        return nullptr;
    }

    // The loop does not break, so if several live sessions share an endpoint the last one wins.
    // Sessions already ended are skipped, so an are-you-there from the same endpoint right after a
    // disconnect opens a new session.
    void on_control(std::span<const std::uint8_t> d, const platform::UdpEndpoint& from, SteadyTime now) {
        const auto header = parse_header(d);
        if (!header) return;
        Session* session = nullptr;
        for (auto& s : sessions) {
            if (s->control_from == from && !s->ended) session = s.get();
        }
        if (!session) {
            // An unknown endpoint can only open a session with are-you-there. Anything else from
            // it is ignored.
            if (header->type != kTypeAreYouThere) return;
            sessions.push_back(std::make_unique<Session>(random(), random(), random()));
            session = sessions.back().get();
            session->control_from = from;
        }
        std::vector<Bytes> out;
        // `out` collects what the engine sends back at once. A packet it reports as Fresh is
        // handled now, and any packets it was holding that this arrival frees are handled
        // afterwards, in order, by deliver_control.
        const auto arrival = session->control.receive(d, now, out);
        send_all(*control_socket, from, out);
        if (arrival == StreamEngine::Arrival::Fresh) on_control_packet(*session, d, from, now);
        deliver_control(session, from, now);
    }

    // Also called from tick(), for packets the engine releases over time.
    void deliver_control(Session* session, const platform::UdpEndpoint& from, SteadyTime now) {
        for (const Bytes& r : session->control.take_ready()) {
            // A disconnect or a remove may end the session on the way.
            if (session->ended) return;
            on_control_packet(*session, r, from, now);
        }
    }

    // Both callers pass only packets that were already parsed or that the engine accepted, so the
    // header is taken as present.
    void on_control_packet(Session& s, std::span<const std::uint8_t> d, const platform::UdpEndpoint& from,
                           SteadyTime now) {
        const auto header = parse_header(d);
        switch (header->type) {
            case kTypeAreYouThere:
                s.control.set_peer(header->sender);
                send(*control_socket, from, s.control.control(kTypeIAmHere, 0));
                return;
            case kTypeAreYouReady:
                s.control.start(now);
                send(*control_socket, from, s.control.control(kTypeAreYouReady, 1));
                return;
            // Only the control and CI-V engines are stopped. The audio stream is shut by the
            // `ended` checks in on_audio and send_audio, and tick() erases the session one second
            // later.
            case kTypeDisconnect:
                ++counts.disconnects;
                s.authenticated = false;
                s.streaming = false;
                s.ended = now;
                s.control.stop();
                s.civ.stop();
                return;
            case kTypeData: break;
            default: return;
        }
        // Anything shorter cannot hold an auth block. The total size then picks the request:
        // login, token, or connection info.
        if (d.size() < 0x20) return;
        const AuthBlock request = parse_auth(d);
        const auto reply = [&](Bytes packet) { send(*control_socket, from, s.control.track(std::move(packet), now)); };
        // A login is the only data accepted before authentication. Each login, including a refused
        // one, issues a fresh token.
        if (d.size() == kLoginSize) {
            const LoginRequest login = parse_login(d);
            s.token_request = request.token_request;
            // One draw, stored low byte first. For example, 0x11223344 becomes the token {0x44,
            // 0x33, 0x22, 0x11}.
            const std::uint32_t token = random();
            for (int i = 0; i < 4; ++i) s.token[i] = static_cast<std::uint8_t>(token >> (8 * i));
            // The password is compared in its encoded form, the way the login packet carries it.
            const bool ok = login.user == options.user && login.password == encode_credential(options.password);
            s.authenticated = ok;
            s.computer = login.computer;
            ok ? ++counts.logins : ++counts.refused_logins;
            reply(login_reply_packet(reply_to(request, kAuthLogin, s), !ok, "FTTH"));
            return;
        }
        // Every later request needs a successful login and the token it issued.
        if (!s.authenticated || request.token != s.token) return;
        if (d.size() == kTokenSize) {
            if (request.reqtype == kAuthTokenAck) {
                reply(capabilities_packet(reply_to(request, kAuthTokenAck, s),
                                          {ident, options.radio_name, radio_address, 115200}));
                // A busy flag of 0 means the radio is free. `busy_with` fakes another user.
                // Otherwise the computer and address of a session already streaming are reported.
                ConnInfo info{ident, options.radio_name, 0, {}, 0};
                if (options.busy_with) {
                    info = {ident, options.radio_name, 1, *options.busy_with, options.busy_address};
                } else if (const Session* other = streaming_other(&s)) {
                    info = {ident, options.radio_name, 1, other->computer, other->control_from.address};
                }
                AuthBlock a = reply_to(request, 0, s);
                a.reqrep = 3;
                reply(conninfo_packet(a, info));
            } else if (request.reqtype == kAuthTokenRenew) {
                ++counts.token_renewals;
                reply(token_packet(reply_to(request, kAuthTokenRenew, s), 0));
            } else if (request.reqtype == kAuthTokenRemove) {
                ++counts.token_removes;
                reply(token_packet(reply_to(request, kAuthTokenRemove, s), 0));
                s.authenticated = false;
                s.streaming = false;
            }
            return;
        }
        // A stream request is answered with a refusal while `held_requests` counts down, or while
        // another session streams. Each refusal uses up one held request. A grant sets up the CI-V
        // and audio endpoints.
        if (d.size() == kConnInfoSize && request.reqtype == kAuthStream) {
            ++counts.stream_requests;
            const StreamRequest stream = parse_stream_request(d);
            if (options.held_requests > 0 || streaming_other(&s)) {
                if (options.held_requests > 0) --options.held_requests;
                reply(status_packet(reply_to(request, kAuthStream, s), ident, {true, false, 0, 0}));
                return;
            }
            s.streaming = true;
            counts.last_rx_codec = stream.rx_codec;
            // The CI-V and audio endpoints are the control sender's address with the ports the
            // client names. Datagrams from any other port are ignored.
            s.civ_from = {from.address, stream.civ_port};
            s.audio_from = {from.address, stream.audio_port};
            // An unknown codec falls back to 16-bit PCM, and a rate with no mask bit falls back to
            // 48000 Hz.
            const auto codec = [](std::uint8_t c) { return audio_codec_of(c).value_or(AudioCodec::Pcm16); };
            const auto rate = [](std::uint32_t r) { return mask_of_rate(r) != 0 ? r : 48000u; };
            s.rx_format = {codec(stream.rx_codec), rate(stream.rx_rate)};
            s.tx_format = {codec(stream.tx_codec), rate(stream.tx_rate)};
            // One value for the whole server: the last granted session's transmit rate.
            transmit_rate = s.tx_format.rate;
            reply(status_packet(reply_to(request, kAuthStream, s), ident,
                                {false, false, civ_socket->local_port(), audio_socket->local_port()}));
            AuthBlock a = reply_to(request, 0, s);
            a.reqrep = 3;
            reply(conninfo_packet(a, {ident, options.radio_name, 1, s.computer, from.address}));
        }
    }

    // Ended sessions are still matched here, so a CI-V close or disconnect that arrives during the
    // second before erasure is still counted.
    void on_civ(std::span<const std::uint8_t> d, const platform::UdpEndpoint& from, SteadyTime now) {
        const auto header = parse_header(d);
        if (!header) return;
        Session* session = nullptr;
        for (auto& s : sessions) {
            if (s->civ_from.port != 0 && s->civ_from == from) session = s.get();
        }
        if (!session) return;
        std::vector<Bytes> out;
        const auto arrival = session->civ.receive(d, now, out);
        send_all(*civ_socket, from, out);
        if (arrival == StreamEngine::Arrival::Fresh) on_civ_packet(*session, d, from, now);
        for (const Bytes& r : session->civ.take_ready()) on_civ_packet(*session, r, from, now);
    }

    // This runs after on_civ's header check, or for packets the engine released, so the header is
    // taken as present.
    void on_civ_packet(Session& s, std::span<const std::uint8_t> d, const platform::UdpEndpoint& from, SteadyTime now) {
        const auto header = parse_header(d);
        switch (header->type) {
            case kTypeAreYouThere:
                s.civ.set_peer(header->sender);
                send(*civ_socket, from, s.civ.control(kTypeIAmHere, 0));
                return;
            case kTypeAreYouReady:
                s.civ.start(now);
                send(*civ_socket, from, s.civ.control(kTypeAreYouReady, 1));
                return;
            case kTypeDisconnect: s.civ_open = false; return;
            case kTypeData: break;
            default: return;
        }
        bool open = false;
        // Open and close requests carry no CI-V bytes. A close is counted only when the stream was
        // open, but every open is counted, including repeated ones.
        if (is_civ_open(d, open)) {
            if (open) ++counts.civ_opens;
            if (!open && s.civ_open) ++counts.civ_closes;
            s.civ_open = open;
            return;
        }
        const auto civ = civ_data(d);
        if (civ.empty() || !s.civ_open) return;
        // A splitter local to this datagram only counts its complete frames. The bytes themselves
        // go to the serial port unchanged, whole or partial.
        comm::FrameSplitter frames;
        frames.append(civ);
        while (frames.next_frame()) ++counts.civ_frames_in;
        (void)radio->write_all(civ);
    }

    // Unlike CI-V, audio from an ended session is dropped at once.
    void on_audio(std::span<const std::uint8_t> d, const platform::UdpEndpoint& from, SteadyTime now) {
        const auto header = parse_header(d);
        if (!header) return;
        Session* session = nullptr;
        for (auto& s : sessions) {
            // The last matching live session handles the datagram.
            if (s->audio_from.port != 0 && s->audio_from == from && !s->ended) session = s.get();
        }
        if (!session) return;
        Session& s = *session;
        std::vector<Bytes> out;
        const auto arrival = s.audio.receive(d, now, out);
        send_all(*audio_socket, from, out);
        // Played as it comes, as a radio does; the holes are asked for all the same.
        (void)s.audio.take_ready();
        // The engine reports audio data as Held. Audio is kept only while the simulator transmits,
        // and audio sent while unkeyed is just counted.
        if (arrival == StreamEngine::Arrival::Held) {
            const auto payload = audio_payload(d);
            if (!payload) return;
            ++counts.tx_datagrams;
            // Read under the server mutex, so this relies on the simulator's own state access.
            if (!radio_transmitting()) {
                ++counts.tx_datagrams_unkeyed;
                return;
            }
            const auto samples = decode_audio(s.tx_format.codec, *payload);
            transmitted.insert(transmitted.end(), samples.begin(), samples.end());
            return;
        }
        // Control packets on the audio stream are handled only once, when first seen.
        if (arrival != StreamEngine::Arrival::Fresh) return;
        if (header->type == kTypeAreYouThere) {
            s.audio.set_peer(header->sender);
            send(*audio_socket, from, s.audio.control(kTypeIAmHere, 0));
        } else if (header->type == kTypeAreYouReady) {
            s.audio.start(now);
            send(*audio_socket, from, s.audio.control(kTypeAreYouReady, 1));
            s.audio_up = true;
            // The frame clock starts now, so the first frame goes out at the next send_audio.
            s.next_frame = now;
        } else if (header->type == kTypeDisconnect) {
            s.audio_up = false;
            s.audio.stop();
        }
    }

    bool radio_transmitting() const { return simulator->state().transmitting; }

    // The receive audio: 20 ms frames at the stream's pace, as many as are due.
    void send_audio(Session& s, SteadyTime now) {
        // Runs from tick() for every session. It sends nothing until audio's are-you-ready
        // arrives, and stops once the session ends.
        if (!s.audio_up || s.ended) return;
        // Catches up after a slow pass: if the loop stalls 60 ms, three 20 ms frames go out
        // together.
        while (now >= s.next_frame) {
            const std::size_t n = s.rx_format.frame_samples();
            std::vector<std::int16_t> frame(n);
            for (auto& sample : frame) {
                // `tone_at` runs on across frames, so the sine has no jumps between frames. At
                // 48000 Hz, sample 24000 falls at t = 0.5 s. A `tone_level` of 0.5 peaks at
                // ±16384.
                const double t = static_cast<double>(s.tone_at++) / s.rx_format.rate;
                sample = static_cast<std::int16_t>(
                    std::lround(32767.0 * options.tone_level * std::sin(2 * std::numbers::pi * options.tone_hz * t)));
            }
            for (Bytes& d : frame_datagrams(s.audio_seq, encode_audio(s.rx_format.codec, frame)))
                send(*audio_socket, s.audio_from, s.audio.track(std::move(d), now));
            if (!counts.first_audio_sent) counts.first_audio_sent = now;
            ++counts.audio_frames_sent;
            s.next_frame += kAudioFrame;
        }
    }

    // What the radio sent, a frame a datagram to every open CI-V stream; the
    // pieces of a sweep become one frame first.
    void relay_radio(SteadyTime now) {
        // Drains the serial port until a read returns no data. The splitter is a member, so a
        // frame split across reads or passes is still joined.
        std::array<std::uint8_t, 4096> buffer{};
        for (;;) {
            const auto read = radio->read_available(buffer);
            if (read.status != platform::ReadStatus::Data) break;
            splitter.append(std::span(buffer.data(), read.count));
        }
        // With LAN sweeps on, only the frames `sweeps.take` accepts are sent on. Each open, live
        // session gets its own tracked copy, numbered in its own CI-V stream.
        while (auto frame = splitter.next_frame()) {
            if (options.lan_sweeps && !sweeps.take(*frame)) continue;
            for (auto& s : sessions) {
                if (!s->civ_open || s->ended) continue;
                send(*civ_socket, s->civ_from, s->civ.track(civ_data_packet(0, *frame), now));
            }
        }
    }

    // Indexes rather than iterates, because sessions are only erased after the loop.
    void tick(SteadyTime now) {
        for (std::size_t i = 0; i < sessions.size(); ++i) {
            Session* s = sessions[i].get();
            std::vector<Bytes> out;
            s->control.tick(now, out);
            send_all(*control_socket, s->control_from, out);
            out.clear();
            s->civ.tick(now, out);
            // Pings and resends for CI-V and audio are discarded until the stream request has
            // supplied their ports.
            if (s->civ_from.port != 0) send_all(*civ_socket, s->civ_from, out);
            for (const Bytes& r : s->civ.take_ready()) on_civ_packet(*s, r, s->civ_from, now);
            out.clear();
            s->audio.tick(now, out);
            if (s->audio_from.port != 0) send_all(*audio_socket, s->audio_from, out);
            send_audio(*s, now);
            const auto from = s->control_from;
            deliver_control(s, from, now);
        }
        // Erased either after the silence limit, or one second after a disconnect. A disconnect at
        // 10 s is gone at the first tick at or after 11 s.
        std::erase_if(sessions, [now](const auto& s) {
            return now - s->control.last_heard() >= kStale || (s->ended && now - *s->ended >= 1s);
        });
    }

    void run() {
        platform::name_this_thread("net-sim");
        std::array<std::uint8_t, 2048> buffer{};
        // `stop` is checked once per pass, and the wait lasts at most 2 ms, so stop() returns soon
        // after it is called.
        while (!stop.load()) {
            const std::array<std::intptr_t, 3> handles{control_socket->handle(), civ_socket->handle(),
                                                       audio_socket->handle()};
            (void)platform::wait_readable(handles, std::chrono::milliseconds(2));
            // The lock is held for the whole pass, so counts(), transmitted_audio() and
            // set_drop_rate() only see state between passes.
            std::lock_guard lock(mutex);
            const SteadyTime now = SteadyClock::now();
            platform::UdpEndpoint from;
            while (auto n = control_socket->receive(buffer, from)) {
                if (!lose()) on_control(std::span(buffer.data(), *n), from, now);
            }
            while (auto n = civ_socket->receive(buffer, from)) {
                if (!lose()) on_civ(std::span(buffer.data(), *n), from, now);
            }
            while (auto n = audio_socket->receive(buffer, from)) {
                if (!lose()) on_audio(std::span(buffer.data(), *n), from, now);
            }
            relay_radio(now);
            tick(now);
            std::uint64_t resent = 0;
            std::uint64_t requests = 0;
            for (auto& s : sessions) {
                resent += s->control.stats().resent + s->civ.stats().resent + s->audio.stats().resent;
                requests += s->control.stats().requests + s->civ.stats().requests + s->audio.stats().requests;
            }
            // The sums fall when a session is erased. Taking the maximum keeps the reported totals
            // from going down: with 7 resends summed and a session holding 3 erased, the live sum
            // drops to 4 but the count stays at 7.
            counts.resent = std::max(counts.resent, resent);
            counts.requests = std::max(counts.requests, requests);
            counts.active_sessions = static_cast<int>(std::count_if(
                sessions.begin(), sessions.end(), [](const auto& s) { return s->streaming && !s->ended; }));
            if (!sessions.empty()) counts.last_computer = sessions.back()->computer;
        }
    }
};

// Opens the simulator's serial port, then the three loopback sockets. On the first failure it
// returns no server with that error, and the Impl closes whatever was already opened. The
// generator is seeded before any draw, so sessions and tokens follow `options.seed`.
NetworkServer::Started NetworkServer::start(RadioSimulator& simulator, NetworkServerOptions options) {
    auto impl = std::make_unique<Impl>();
    impl->options = std::move(options);
    impl->random.seed(impl->options.seed);
    impl->radio_address = simulator.address();
    impl->simulator = &simulator;
    auto opened = platform::open_serial_port(simulator.port_path(), 115200);
    if (!opened.port) return {nullptr, opened.error};
    impl->radio = std::move(opened.port);
    auto control = platform::open_udp_socket(platform::kLoopbackAddress, impl->options.control_port);
    if (!control.socket) return {nullptr, control.error};
    auto civ = platform::open_udp_socket(platform::kLoopbackAddress, impl->options.civ_port);
    if (!civ.socket) return {nullptr, civ.error};
    auto audio = platform::open_udp_socket(platform::kLoopbackAddress, impl->options.audio_port);
    if (!audio.socket) return {nullptr, audio.error};
    impl->control_socket = std::move(control.socket);
    impl->civ_socket = std::move(civ.socket);
    impl->audio_socket = std::move(audio.socket);
    auto server = std::unique_ptr<NetworkServer>(new NetworkServer(std::move(impl)));
    return {std::move(server), {}};
}

// The ports are read back from the bound sockets before the thread starts, so callers can use them
// as soon as start() returns.
NetworkServer::NetworkServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {
    control_port_ = impl_->control_socket->local_port();
    civ_port_ = impl_->civ_socket->local_port();
    audio_port_ = impl_->audio_socket->local_port();
    thread_ = std::thread([this] { impl_->run(); });
}

NetworkServer::~NetworkServer() { stop(); }

// Safe to call twice: once joined, the thread is no longer joinable, which is why the destructor
// can call this again.
void NetworkServer::stop() {
    impl_->stop = true;
    if (thread_.joinable()) thread_.join();
}

// Returns a copy taken between run() passes.
NetworkServerCounts NetworkServer::counts() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->counts;
}

std::vector<std::int16_t> NetworkServer::transmitted_audio() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->transmitted;
}

std::uint32_t NetworkServer::transmit_rate() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->transmit_rate;
}

// Takes effect from the next pass. Both received and sent datagrams use the new rate.
void NetworkServer::set_drop_rate(double rate) {
    std::lock_guard lock(impl_->mutex);
    impl_->options.drop_rate = rate;
}

}  // namespace veltrana::sim
