#include "sim/network_server.hpp"

#include <array>
#include <random>
#include <vector>

#include "comm/civ.hpp"
#include "comm/network_protocol.hpp"
#include "comm/server_sessions.hpp"
#include "platform/tcp.hpp"
#include "platform/thread_name.hpp"
#include "sim/radio_simulator.hpp"

namespace veltrana::sim {

using namespace comm::net;
using comm::Bytes;

namespace {

constexpr auto kStale = 15s;                           // a client heard nothing from for this long is dropped
const StreamTimers kRadioTimers{100ms, 100ms, 100ms};  // radios ping ten times a second

struct Session {
    platform::UdpEndpoint control_from;
    platform::UdpEndpoint civ_from;  // the port announced in the stream request
    StreamEngine control;
    StreamEngine civ;
    std::array<std::uint8_t, 4> token{};
    std::array<std::uint8_t, 2> token_request{};
    std::string computer;
    bool authenticated = false;
    bool streaming = false;
    bool civ_open = false;
    std::optional<SteadyTime> ended;  // the client's disconnect; its CI-V stream may still be closing

    Session(std::uint32_t a, std::uint32_t b) : control(a, kRadioTimers), civ(b, kRadioTimers) {}
};

}  // namespace

struct NetworkServer::Impl {
    NetworkServerOptions options;
    std::uint8_t radio_address = 0xA4;
    std::unique_ptr<platform::SerialPort> radio;
    std::unique_ptr<platform::UdpSocket> control_socket;
    std::unique_ptr<platform::UdpSocket> civ_socket;
    mutable std::mutex mutex;
    NetworkServerCounts counts;
    std::vector<std::unique_ptr<Session>> sessions;
    std::mt19937 random;
    std::atomic<bool> stop{false};
    comm::FrameSplitter splitter;
    SweepJoiner sweeps;  // the pieces of a sweep gathered into one frame
    RadioIdent ident{0, 0, 0, 0, 0, 0, 0, 0x10, 0x80, 0, 0x00, 0x90, 0xC7, 0x01, 0x02, 0x03};

    bool lose() {
        if (options.drop_rate <= 0) return false;
        if (std::uniform_real_distribution<double>(0, 1)(random) >= options.drop_rate) return false;
        ++counts.dropped;
        return true;
    }

    void send(platform::UdpSocket& s, const platform::UdpEndpoint& to, const Bytes& d) {
        if (!lose()) (void)s.send_to(to, d);
    }
    void send_all(platform::UdpSocket& s, const platform::UdpEndpoint& to, const std::vector<Bytes>& out) {
        for (const Bytes& d : out) send(s, to, d);
    }

    AuthBlock reply_to(const AuthBlock& request, std::uint8_t reqtype, const Session& session) const {
        AuthBlock a;
        a.reqrep = 2;
        a.reqtype = reqtype;
        a.inner_seq = request.inner_seq;
        a.token_request = session.token_request;
        a.token = session.token;
        return a;
    }

    Session* streaming_other(const Session* self) {
        for (auto& s : sessions) {
            if (s.get() != self && s->streaming) return s.get();
        }
        return nullptr;
    }

    void on_control(std::span<const std::uint8_t> d, const platform::UdpEndpoint& from, SteadyTime now) {
        const auto header = parse_header(d);
        if (!header) return;
        Session* session = nullptr;
        for (auto& s : sessions) {
            if (s->control_from == from && !s->ended) session = s.get();
        }
        if (!session) {
            if (header->type != kTypeAreYouThere) return;
            sessions.push_back(std::make_unique<Session>(random(), random()));
            session = sessions.back().get();
            session->control_from = from;
        }
        std::vector<Bytes> out;
        const auto arrival = session->control.receive(d, now, out);
        send_all(*control_socket, from, out);
        if (arrival == StreamEngine::Arrival::Fresh) on_control_packet(*session, d, from, now);
        deliver_control(session, from, now);
    }

    void deliver_control(Session* session, const platform::UdpEndpoint& from, SteadyTime now) {
        for (const Bytes& r : session->control.take_ready()) {
            // A disconnect or a remove may end the session on the way.
            if (session->ended) return;
            on_control_packet(*session, r, from, now);
        }
    }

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
        if (d.size() < 0x20) return;
        const AuthBlock request = parse_auth(d);
        const auto reply = [&](Bytes packet) { send(*control_socket, from, s.control.track(std::move(packet), now)); };
        if (d.size() == kLoginSize) {
            const LoginRequest login = parse_login(d);
            s.token_request = request.token_request;
            const std::uint32_t token = random();
            for (int i = 0; i < 4; ++i) s.token[i] = static_cast<std::uint8_t>(token >> (8 * i));
            const bool ok = login.user == options.user && login.password == encode_credential(options.password);
            s.authenticated = ok;
            s.computer = login.computer;
            ok ? ++counts.logins : ++counts.refused_logins;
            reply(login_reply_packet(reply_to(request, kAuthLogin, s), !ok, "FTTH"));
            return;
        }
        if (!s.authenticated || request.token != s.token) return;
        if (d.size() == kTokenSize) {
            if (request.reqtype == kAuthTokenAck) {
                reply(capabilities_packet(reply_to(request, kAuthTokenAck, s),
                                          {ident, options.radio_name, radio_address, 115200}));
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
        if (d.size() == kConnInfoSize && request.reqtype == kAuthStream) {
            ++counts.stream_requests;
            const StreamRequest stream = parse_stream_request(d);
            if (options.held_requests > 0 || streaming_other(&s)) {
                if (options.held_requests > 0) --options.held_requests;
                reply(status_packet(reply_to(request, kAuthStream, s), ident, {true, false, 0, 0}));
                return;
            }
            s.streaming = true;
            s.civ_from = {from.address, stream.civ_port};
            reply(status_packet(reply_to(request, kAuthStream, s), ident, {false, false, civ_socket->local_port(), 0}));
            AuthBlock a = reply_to(request, 0, s);
            a.reqrep = 3;
            reply(conninfo_packet(a, {ident, options.radio_name, 1, s.computer, from.address}));
        }
    }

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
        if (is_civ_open(d, open)) {
            if (open) ++counts.civ_opens;
            if (!open && s.civ_open) ++counts.civ_closes;
            s.civ_open = open;
            return;
        }
        const auto civ = civ_data(d);
        if (civ.empty() || !s.civ_open) return;
        comm::FrameSplitter frames;
        frames.append(civ);
        while (frames.next_frame()) ++counts.civ_frames_in;
        (void)radio->write_all(civ);
    }

    // What the radio sent, a frame a datagram to every open CI-V stream; the
    // pieces of a sweep become one frame first.
    void relay_radio(SteadyTime now) {
        std::array<std::uint8_t, 4096> buffer{};
        for (;;) {
            const auto read = radio->read_available(buffer);
            if (read.status != platform::ReadStatus::Data) break;
            splitter.append(std::span(buffer.data(), read.count));
        }
        while (auto frame = splitter.next_frame()) {
            if (options.lan_sweeps && !sweeps.take(*frame)) continue;
            for (auto& s : sessions) {
                if (!s->civ_open || s->ended) continue;
                send(*civ_socket, s->civ_from, s->civ.track(civ_data_packet(0, *frame), now));
            }
        }
    }

    void tick(SteadyTime now) {
        for (std::size_t i = 0; i < sessions.size(); ++i) {
            Session* s = sessions[i].get();
            std::vector<Bytes> out;
            s->control.tick(now, out);
            send_all(*control_socket, s->control_from, out);
            out.clear();
            s->civ.tick(now, out);
            if (s->civ_from.port != 0) send_all(*civ_socket, s->civ_from, out);
            for (const Bytes& r : s->civ.take_ready()) on_civ_packet(*s, r, s->civ_from, now);
            const auto from = s->control_from;
            deliver_control(s, from, now);
        }
        std::erase_if(sessions, [now](const auto& s) {
            return now - s->control.last_heard() >= kStale || (s->ended && now - *s->ended >= 1s);
        });
    }

    void run() {
        platform::name_this_thread("net-sim");
        std::array<std::uint8_t, 2048> buffer{};
        while (!stop.load()) {
            const std::array<std::intptr_t, 2> handles{control_socket->handle(), civ_socket->handle()};
            (void)platform::wait_readable(handles, std::chrono::milliseconds(5));
            std::lock_guard lock(mutex);
            const SteadyTime now = SteadyClock::now();
            platform::UdpEndpoint from;
            while (auto n = control_socket->receive(buffer, from)) {
                if (!lose()) on_control(std::span(buffer.data(), *n), from, now);
            }
            while (auto n = civ_socket->receive(buffer, from)) {
                if (!lose()) on_civ(std::span(buffer.data(), *n), from, now);
            }
            relay_radio(now);
            tick(now);
            std::uint64_t resent = 0;
            std::uint64_t requests = 0;
            for (auto& s : sessions) {
                resent += s->control.stats().resent + s->civ.stats().resent;
                requests += s->control.stats().requests + s->civ.stats().requests;
            }
            counts.resent = std::max(counts.resent, resent);
            counts.requests = std::max(counts.requests, requests);
            counts.active_sessions = static_cast<int>(std::count_if(
                sessions.begin(), sessions.end(), [](const auto& s) { return s->streaming && !s->ended; }));
            if (!sessions.empty()) counts.last_computer = sessions.back()->computer;
        }
    }
};

NetworkServer::Started NetworkServer::start(RadioSimulator& simulator, NetworkServerOptions options) {
    auto impl = std::make_unique<Impl>();
    impl->options = std::move(options);
    impl->random.seed(impl->options.seed);
    impl->radio_address = simulator.address();
    auto opened = platform::open_serial_port(simulator.port_path(), 115200);
    if (!opened.port) return {nullptr, opened.error};
    impl->radio = std::move(opened.port);
    auto control = platform::open_udp_socket(platform::kLoopbackAddress, impl->options.control_port);
    if (!control.socket) return {nullptr, control.error};
    auto civ = platform::open_udp_socket(platform::kLoopbackAddress, impl->options.civ_port);
    if (!civ.socket) return {nullptr, civ.error};
    impl->control_socket = std::move(control.socket);
    impl->civ_socket = std::move(civ.socket);
    auto server = std::unique_ptr<NetworkServer>(new NetworkServer(std::move(impl)));
    return {std::move(server), {}};
}

NetworkServer::NetworkServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {
    control_port_ = impl_->control_socket->local_port();
    civ_port_ = impl_->civ_socket->local_port();
    thread_ = std::thread([this] { impl_->run(); });
}

NetworkServer::~NetworkServer() { stop(); }

void NetworkServer::stop() {
    impl_->stop = true;
    if (thread_.joinable()) thread_.join();
}

NetworkServerCounts NetworkServer::counts() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->counts;
}

void NetworkServer::set_drop_rate(double rate) {
    std::lock_guard lock(impl_->mutex);
    impl_->options.drop_rate = rate;
}

}  // namespace veltrana::sim
