/*
 * Serves the radio to several network clients at once over three UDP streams (control, CI-V and
 * audio), each stream of a session run by its own StreamEngine. receive routes every datagram by
 * stream and sender address to a session; a control datagram from an unknown address goes to
 * stateless, where the hello is answered without keeping anything and only a valid login creates a
 * Session. On the control stream the token and stream requests then open the CI-V and audio
 * engines. Client CI-V frames are queued per session and released by take_frames, and radio_frame
 * copies the radio's frames to the sessions that want them. keyer_ holds the id of the session
 * that keyed the transmitter; end, token removal and tick's silence check clear it and raise
 * unkey_, which take_unkey reports once, while ended sessions stay in sessions_ until tick erases
 * them.
 */
#include "comm/server_sessions.hpp"

#include <algorithm>
#include <random>

#include "comm/cat_bridge.hpp"
#include "common/hash.hpp"
#include "platform/crypto.hpp"

namespace veltrana::comm::net {
namespace {

// receive drops a retransmit request longer than this before any session is looked up, so such a
// datagram costs nothing.
constexpr std::size_t kLongestRetransmitList = kHeaderSize + 4 * 16;  // 16 pairs; a longer list is a flood
constexpr std::uint8_t kPttCommand = 0x1C;
constexpr std::size_t kLongestSweep = 1200;

// served_audio_rates ORs the mask bit of each of these rates, and asked_format accepts only a rate
// whose bit is in the capability's mask.
constexpr std::array<std::uint32_t, 4> kServedRates{8000, 16000, 24000, 48000};
constexpr std::size_t kPlaybackKept = 200;  // pieces (about 2 s) not yet taken: beyond, dropped

// A direction of a client's audio as it asked for it, when the capability's mask offers that rate.
std::optional<AudioFormat> asked_format(std::uint8_t codec, std::uint32_t rate, std::uint16_t mask) {
    // Three conditions must all hold: a known codec, a rate offered by the mask, and a rate that
    // divides kServedAudioRate exactly, so that the resampling factor `k` used by on_audio and
    // capture is a whole number.
    const auto c = audio_codec_of(codec);
    if (!c || (mask_of_rate(rate) & mask) == 0 || kServedAudioRate % rate != 0) return std::nullopt;
    return AudioFormat{*c, rate};
}

// Each sample becomes `k` rising from the one before it: the sound card's rate from a client's.
std::vector<std::int16_t> upsample(std::span<const std::int16_t> in, std::size_t k, std::int16_t& last) {
    // Straight lines from `last` to each input sample; with k = 3, last = 0 and an input of 300
    // the output is 100, 200, 300, and `last` becomes 300. The caller keeps `last` between calls
    // so consecutive datagrams join without a step.
    std::vector<std::int16_t> out;
    out.reserve(in.size() * k);
    for (const std::int16_t s : in) {
        for (std::size_t j = 1; j <= k; ++j)
            out.push_back(static_cast<std::int16_t>(last + (static_cast<int>(s) - last) * static_cast<int>(j) /
                                                               static_cast<int>(k)));
        last = s;
    }
    return out;
}

// The mean of each `k` samples: a client's rate from the sound card's, its highs damped on the way.
std::vector<std::int16_t> downsample(std::span<const std::int16_t> in, std::size_t k) {
    // Only whole groups are averaged: with k = 2 and an input of 10, 20, 30 the output is just 15,
    // and the trailing 30 is dropped. The int sum cannot overflow for any k reachable here.
    std::vector<std::int16_t> out;
    out.reserve(in.size() / k);
    for (std::size_t i = 0; i + k <= in.size(); i += k) {
        int sum = 0;
        for (std::size_t j = 0; j < k; ++j) sum += in[i + j];
        out.push_back(static_cast<std::int16_t>(sum / static_cast<int>(k)));
    }
    return out;
}

// Command bytes 05, 00 and 25 count as tuning; the size test guarantees byte 5 exists for
// client_frame's comparison of sub-commands.
bool is_tuning(std::span<const std::uint8_t> frame) {
    return frame.size() > 5 && (frame[4] == 0x05 || frame[4] == 0x00 || frame[4] == 0x25);
}

}  // namespace

std::uint16_t served_audio_rates() {
    std::uint16_t mask = 0;
    for (const std::uint32_t rate : kServedRates) mask |= mask_of_rate(rate);
    return mask;
}

// One logged-in client. The CI-V and audio engines stay null until a stream request names their
// ports, and each is replaced only when the named endpoint changes.
struct ServerCore::Session {
    std::uint64_t id = 0;
    platform::UdpEndpoint control_from;
    platform::UdpEndpoint civ_from;  // the address's port announced in the stream request
    StreamEngine control;
    std::unique_ptr<StreamEngine> civ;
    std::array<std::uint8_t, 4> token{};
    std::array<std::uint8_t, 2> token_request{};
    std::string user;
    std::string computer;
    SteadyTime since{};
    bool token_live = true;  // until its token is removed
    bool streaming = false;
    bool civ_open = false;
    bool ended = false;
    bool scope_wanted = false;
    // Copied from byte 3 of the client's last accepted frame; radio_frame sends a session the
    // radio's frames addressed to this value.
    std::optional<std::uint8_t> controller;  // the address it sends from (E0, E1...)
    // Holds at most kFramesQueued frames; take_frames releases one per call and sets next_frame to
    // now + kFramePause.
    std::deque<Bytes> frames;                // for the radio
    SteadyTime next_frame{};
    SteadyTime last_frame{};  // its last CI-V frame for the radio
    platform::UdpEndpoint audio_from;  // the address's port announced in the stream request (0: no audio)
    std::unique_ptr<StreamEngine> audio;
    bool audio_up = false;                 // its hello done
    std::optional<AudioFormat> rx_format;  // what it hears; nullopt: a format not served
    std::optional<AudioFormat> tx_format;  // what it sends while keyed
    std::uint16_t audio_seq = 0;
    std::int16_t tx_last = 0;  // the upsampler's last sample

    // The control engine is created under the hello id given to the peer, so the login's receiver
    // field matches it.
    Session(std::uint32_t own_id) : control(own_id) {}

    SteadyTime last_heard() const {
        // `since` is included so a fresh session is not judged silent before any of its engines
        // has heard anything.
        SteadyTime t = std::max(since, control.last_heard());
        if (civ) t = std::max(t, civ->last_heard());
        if (audio) t = std::max(t, audio->last_heard());
        return t;
    }
};

bool SweepJoiner::take(Bytes& frame) {
    // A sweep piece starts 27 00 00, then byte 7 is the piece's number and byte 8 the number of
    // the last piece.
    const bool piece = frame.size() >= 10 && frame[4] == 0x27 && frame[5] == 0x00 && frame[6] == 0x00;
    if (!piece) return true;
    const std::uint8_t division = frame[7];
    const std::uint8_t last = frame[8];
    if (division == 0x01) {
        // One piece for the whole: nothing to join.
        if (last == 0x01) return true;
        // The first piece of several starts a new join, its end byte left off; any half-joined
        // sweep before it is thrown away.
        sweep_.assign(frame.begin(), frame.end() - 1);
        return false;
    }
    // With nothing started, only a piece numbered as the last passes through alone; any other
    // piece is swallowed.
    if (sweep_.empty()) return division == last;  // a whole sweep, or a piece without its start (dropped)
    // Later pieces add their data after the nine-byte header, without their end byte: for pieces
    // 1/3, 2/3 and 3/3 the caller gets one frame, on the third call.
    sweep_.insert(sweep_.end(), frame.begin() + 9, frame.end() - 1);
    // No radio's sweep comes near this: pieces that never end are dropped, not kept.
    if (sweep_.size() > kLongestSweep) {
        sweep_.clear();
        return false;
    }
    if (division != last) return false;
    // The joined frame's piece number is set to the last one, and its end byte is put back on.
    sweep_[7] = last;
    sweep_.push_back(kEndOfFrame);
    frame = std::move(sweep_);
    sweep_.clear();
    return true;
}

ServerCore::ServerCore(ServerCoreConfig config) : config_(std::move(config)) {}
ServerCore::~ServerCore() = default;

std::uint32_t ServerCore::random32() {
    std::array<std::uint8_t, 4> b{};
    // When the platform's random source fails, std::random_device gives the value instead;
    // otherwise the four bytes are read little-endian.
    if (!platform::random_bytes(b)) {
        static std::random_device device;
        return device();
    }
    return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
           static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

// The id answered to a peer's hello, from its address and the secret alone, so
// that the hello leaves nothing behind; the login names it back.
std::uint32_t ServerCore::hello_id(const platform::UdpEndpoint& from) const {
    // The secret fills the first 16 bytes, then the address in four bytes and the port in two,
    // both low byte first; the 64-bit hash is folded to 32 bits and 0 is replaced by 1, so the id
    // is never 0.
    std::array<std::uint8_t, 22> input{};
    std::copy(config_.secret.begin(), config_.secret.end(), input.begin());
    for (int i = 0; i < 4; ++i) input[16 + i] = static_cast<std::uint8_t>(from.address >> (8 * i));
    input[20] = static_cast<std::uint8_t>(from.port);
    input[21] = static_cast<std::uint8_t>(from.port >> 8);
    const std::uint64_t h = hash_bytes(input.data(), input.size());
    const auto id = static_cast<std::uint32_t>(h ^ (h >> 32));
    return id == 0 ? 1 : id;
}

// Ended sessions never match here or in the two lookups below, so their addresses are free as soon
// as end runs, before tick erases them.
ServerCore::Session* ServerCore::control_session(const platform::UdpEndpoint& from) {
    for (auto& s : sessions_) {
        if (!s->ended && s->control_from == from) return s.get();
    }
    return nullptr;
}

ServerCore::Session* ServerCore::civ_session(const platform::UdpEndpoint& from) {
    for (auto& s : sessions_) {
        if (!s->ended && s->streaming && s->civ_from == from) return s.get();
    }
    return nullptr;
}

ServerCore::Session* ServerCore::audio_session(const platform::UdpEndpoint& from) {
    for (auto& s : sessions_) {
        if (!s->ended && s->streaming && s->audio && s->audio_from == from) return s.get();
    }
    return nullptr;
}

void ServerCore::receive(ServerStream stream, const platform::UdpEndpoint& from, std::span<const std::uint8_t> d,
                         SteadyTime now, std::vector<ServerDatagram>& out) {
    // Bad headers, oversize datagrams and long retransmit lists are counted as ignored before any
    // session is looked up.
    const auto header = parse_header(d);
    if (!header || d.size() > kLargestDatagram ||
        (header->type == kTypeRetransmit && d.size() > kLongestRetransmitList)) {
        ++stats_.ignored;
        return;
    }
    std::vector<Bytes> replies;
    if (stream == ServerStream::Control) {
        Session* s = control_session(from);
        if (!s) {
            stateless(from, d, *header, now, out);
            return;
        }
        // The engine's replies go out first; the datagram is handled only when it is new, then any
        // datagrams it held back are released in order.
        const auto arrival = s->control.receive(d, now, replies);
        for (Bytes& r : replies) out.push_back({ServerStream::Control, from, std::move(r)});
        if (arrival == StreamEngine::Arrival::Fresh) on_control(*s, d, now, out);
        for (const Bytes& r : s->control.take_ready()) {
            // A disconnect among the released datagrams ends the session, and nothing after it is
            // handled.
            if (s->ended) break;
            on_control(*s, r, now, out);
        }
        return;
    }
    if (stream == ServerStream::Civ) {
        Session* s = civ_session(from);
        if (!s) {
            ++stats_.ignored;
            return;
        }
        const auto arrival = s->civ->receive(d, now, replies);
        for (Bytes& r : replies) out.push_back({ServerStream::Civ, from, std::move(r)});
        if (arrival == StreamEngine::Arrival::Fresh) on_civ(*s, d, now, out);
        for (const Bytes& r : s->civ->take_ready()) on_civ(*s, r, now, out);
        return;
    }
    Session* s = audio_session(from);
    if (!s) {
        ++stats_.ignored;
        return;
    }
    const auto arrival = s->audio->receive(d, now, replies);
    for (Bytes& r : replies) out.push_back({ServerStream::Audio, from, std::move(r)});
    (void)s->audio->take_ready();  // the sound is taken as it comes, without waiting for holes
    if (arrival == StreamEngine::Arrival::Fresh || arrival == StreamEngine::Arrival::Held) on_audio(*s, d, now, out);
}

// A peer without a session: the hello is answered from its address alone, and
// only a valid login makes a session.
void ServerCore::stateless(const platform::UdpEndpoint& from, std::span<const std::uint8_t> d, const Header& header,
                           SteadyTime now, std::vector<ServerDatagram>& out) {
    // The same address always gets the same id, so the login that follows can be checked against
    // it with nothing stored.
    const std::uint32_t own = hello_id(from);
    if (d.size() == kHeaderSize && header.type == kTypeAreYouThere) {
        out.push_back({ServerStream::Control, from, control_packet(kTypeIAmHere, 0, own, header.sender)});
        return;
    }
    if (d.size() == kHeaderSize && header.type == kTypeAreYouReady) {
        out.push_back({ServerStream::Control, from, control_packet(kTypeAreYouReady, 1, own, header.sender)});
        return;
    }
    // A login must name the id this address was given, which means its sender already got the
    // hello reply here.
    if (d.size() != kLoginSize || header.type != kTypeData || header.receiver != own) {
        ++stats_.ignored;
        return;
    }
    const AuthBlock request = parse_auth(d);
    if (request.reqtype != kAuthLogin || request.reqrep != 1) {
        ++stats_.ignored;
        return;
    }
    // A login refused by the rate or failure limit gets no reply at all.
    if (!may_check(from.address, now)) {
        ++stats_.unanswered_logins;
        return;
    }
    const LoginRequest login = parse_login(d);
    const ServerUser* user = find_login(config_.users, login.user, login.password);
    AuthBlock reply;
    reply.reqrep = 2;
    reply.reqtype = kAuthLogin;
    reply.inner_seq = request.inner_seq;
    reply.token_request = request.token_request;
    const bool full = sessions_.size() >= config_.max_clients;
    if (!user || full) {
        // Only wrong credentials count as a failure; a login refused because the server is full
        // does not.
        if (!user) note_failure(from.address, now);
        ++stats_.refused_logins;
        stats_.last_refusal = login.user + "@" + platform::address_text(from.address);
        // Answered once, under the number the session's reply would have had, and forgotten.
        Bytes refused = login_reply_packet(reply, true, "FTTH");
        // The refusal is sent with sequence 1 and this id and the peer's, built by hand because no
        // session or engine exists for it.
        put_le16(refused, 6, 1);
        put_le32(refused, 8, own);
        put_le32(refused, 12, header.sender);
        out.push_back({ServerStream::Control, from, std::move(refused)});
        return;
    }
    // A good login clears its address's failure count.
    failures_.erase(from.address);
    auto session = std::make_unique<Session>(own);
    Session& s = *session;
    s.id = next_id_++;
    s.control_from = from;
    s.control.set_peer(header.sender);
    s.user = user->name;
    s.computer = login.computer;
    s.since = now;
    s.token_request = request.token_request;
    const std::uint32_t token = random32();
    for (int i = 0; i < 4; ++i) s.token[i] = static_cast<std::uint8_t>(token >> (8 * i));
    reply.token = s.token;
    std::vector<Bytes> ignored;
    (void)s.control.receive(d, now, ignored);  // the login's number taken
    (void)s.control.take_ready();
    // The login reply is tracked by the new control engine, so it can be sent again if lost.
    s.control.start(now);
    out.push_back({ServerStream::Control, from, s.control.track(login_reply_packet(reply, false, "FTTH"), now)});
    ++stats_.logins;
    sessions_.push_back(std::move(session));
}

// Whether a login from `address` gets its password checked: not after too many
// failures from it lately, and not beyond the server's rate of checks (each costs
// a slow hash).
bool ServerCore::may_check(std::uint32_t address, SteadyTime now) {
    // Checks are counted in one-second windows shared by all addresses; once kChecksPerSecond is
    // reached every login waits for the next window.
    if (now - check_second_ >= 1s) {
        check_second_ = now;
        checks_ = 0;
    }
    if (checks_ >= kChecksPerSecond) return false;
    if (const auto f = failures_.find(address); f != failures_.end()) {
        // A failure count older than kFailureWindow, measured from its first failure, is dropped
        // and the address gets its check again.
        if (now - f->second.first >= kFailureWindow) {
            failures_.erase(f);
        } else if (f->second.count >= kFailuresAllowed) {
            return false;
        }
    }
    ++checks_;
    return true;
}

void ServerCore::note_failure(std::uint32_t address, SteadyTime now) {
    auto found = failures_.find(address);
    if (found == failures_.end()) {
        // At kAddressesWatched addresses, the one whose first failure is oldest is forgotten to
        // make room.
        if (failures_.size() >= kAddressesWatched) {
            // The oldest count makes room.
            auto oldest = std::min_element(failures_.begin(), failures_.end(),
                                           [](const auto& a, const auto& b) { return a.second.first < b.second.first; });
            failures_.erase(oldest);
        }
        // A new count starts at 0 with now as its first failure and is raised to 1 just below.
        found = failures_.emplace(address, Failures{0, now}).first;
    }
    ++found->second.count;
}

void ServerCore::on_control(Session& s, std::span<const std::uint8_t> d, SteadyTime now,
                            std::vector<ServerDatagram>& out) {
    const auto header = parse_header(d);
    if (!header) return;
    const auto send = [&](Bytes packet) { out.push_back({ServerStream::Control, s.control_from, std::move(packet)}); };
    switch (header->type) {
        case kTypeAreYouThere:
            if (d.size() == kHeaderSize) send(s.control.control(kTypeIAmHere, 0));
            return;
        case kTypeAreYouReady:
            if (d.size() == kHeaderSize) send(s.control.control(kTypeAreYouReady, 1));
            return;
        case kTypeDisconnect: end(s); return;
        case kTypeData: break;
        default: return;
    }
    // Shorter data has no room for the auth block, and a request whose token or token request does
    // not match is ignored silently.
    if (d.size() < 0x20) return;
    const AuthBlock request = parse_auth(d);
    if (!s.token_live || request.token != s.token || request.token_request != s.token_request) return;
    AuthBlock reply;
    reply.reqrep = 2;
    reply.inner_seq = request.inner_seq;
    reply.token_request = s.token_request;
    reply.token = s.token;
    const auto tracked = [&](Bytes packet) { send(s.control.track(std::move(packet), now)); };
    if (d.size() == kTokenSize) {
        if (request.reqtype == kAuthTokenAck) {
            reply.reqtype = kAuthTokenAck;
            // The token ack is answered with the capabilities and then a connection report.
            tracked(capabilities_packet(reply, config_.radio));
            // Several clients share the radio: it is never busy, and nobody is told who else is on.
            AuthBlock info = reply;
            info.reqrep = 3;
            info.reqtype = 0;
            tracked(conninfo_packet(info, {config_.radio.ident, config_.radio.name, 0, {}, 0}));
        } else if (request.reqtype == kAuthTokenRenew) {
            reply.reqtype = kAuthTokenRenew;
            tracked(token_packet(reply, 0));
        } else if (request.reqtype == kAuthTokenRemove) {
            reply.reqtype = kAuthTokenRemove;
            tracked(token_packet(reply, 0));
            // Removing the token stops every stream, but the session itself stays until it
            // disconnects or goes silent for kStale.
            s.token_live = false;
            s.streaming = false;
            s.civ_open = false;
            s.audio_up = false;
            if (keyer_ == s.id) {
                keyer_.reset();
                unkey_ = true;
            }
        }
        return;
    }
    if (d.size() == kConnInfoSize && request.reqtype == kAuthStream) {
        const StreamRequest stream = parse_stream_request(d);
        reply.reqtype = kAuthStream;
        // A stream request without a CI-V port is answered with the status that carries no ports,
        // and the session stays unstreamed.
        if (stream.civ_port == 0) {
            tracked(status_packet(reply, config_.radio.ident, {true, false, 0, 0}));
            return;
        }
        const platform::UdpEndpoint civ_from{s.control_from.address, stream.civ_port};
        // One CI-V stream an address and port: a second session naming it would take the first one's replies.
        for (auto& other : sessions_) {
            if (other.get() != &s && !other->ended && other->streaming && other->civ_from == civ_from) {
                tracked(status_packet(reply, config_.radio.ident, {true, false, 0, 0}));
                return;
            }
        }
        // An engine is kept when the same endpoint is asked for again, so its sequence numbers
        // continue; a new endpoint gets a new engine and must open CI-V afresh.
        if (!s.civ || s.civ_from != civ_from) {
            s.civ = std::make_unique<StreamEngine>(random32());
            s.civ_open = false;
        }
        s.civ_from = civ_from;
        s.streaming = true;
        // Formats not served become nullopt; a session with neither direction gets no audio
        // stream.
        s.rx_format = asked_format(stream.rx_codec, stream.rx_rate, config_.radio.rx_rates);
        s.tx_format = asked_format(stream.tx_codec, stream.tx_rate, config_.radio.tx_rates);
        // Audio on the port it named, unless another session streams there or no direction is served.
        platform::UdpEndpoint audio_from{s.control_from.address, stream.audio_port};
        if (stream.audio_port == 0 || (!s.rx_format && !s.tx_format) ||
            std::any_of(sessions_.begin(), sessions_.end(), [&](const auto& other) {
                return other.get() != &s && !other->ended && other->streaming && other->audio &&
                       other->audio_from == audio_from;
            }))
            audio_from = {};
        // A cleared endpoint has port 0, which drops any audio engine the session had.
        if (audio_from.port == 0) {
            s.audio.reset();
        } else if (!s.audio || s.audio_from != audio_from) {
            s.audio = std::make_unique<StreamEngine>(random32());
            s.audio_up = false;
        }
        s.audio_from = audio_from;
        // The accepted stream is answered with this server's CI-V and audio ports.
        tracked(status_packet(reply, config_.radio.ident, {false, false, config_.civ_port, config_.audio_port}));
        AuthBlock info = reply;
        info.reqrep = 3;
        info.reqtype = 0;
        tracked(conninfo_packet(info, {config_.radio.ident, config_.radio.name, 1, s.computer, s.control_from.address}));
    }
}

void ServerCore::on_civ(Session& s, std::span<const std::uint8_t> d, SteadyTime now, std::vector<ServerDatagram>& out) {
    const auto header = parse_header(d);
    if (!header) return;
    switch (header->type) {
        case kTypeAreYouThere:
            if (d.size() != kHeaderSize) return;
            // The peer id is learnt from the CI-V stream's own hello, and the engine starts on its
            // ready.
            s.civ->set_peer(header->sender);
            out.push_back({ServerStream::Civ, s.civ_from, s.civ->control(kTypeIAmHere, 0)});
            return;
        case kTypeAreYouReady:
            if (d.size() != kHeaderSize) return;
            s.civ->start(now);
            out.push_back({ServerStream::Civ, s.civ_from, s.civ->control(kTypeAreYouReady, 1)});
            return;
        case kTypeDisconnect: s.civ_open = false; return;
        case kTypeData: break;
        default: return;
    }
    bool open = false;
    // An open or close packet only sets civ_open; data frames are taken only while it is open.
    if (is_civ_open(d, open)) {
        s.civ_open = open;
        return;
    }
    const auto civ = civ_data(d);
    if (civ.empty() || !s.civ_open) return;
    // A splitter made for each datagram: bytes of an unfinished frame at its end are not carried
    // over to the next datagram.
    FrameSplitter frames;
    frames.append(civ);
    while (auto frame = frames.next_frame()) client_frame(s, std::move(*frame), now);
}

void ServerCore::on_audio(Session& s, std::span<const std::uint8_t> d, SteadyTime now,
                          std::vector<ServerDatagram>& out) {
    const auto header = parse_header(d);
    if (!header) return;
    switch (header->type) {
        case kTypeAreYouThere:
            if (d.size() != kHeaderSize) return;
            // As on the CI-V stream, the peer id comes from the hello; the ready marks the audio
            // as up.
            s.audio->set_peer(header->sender);
            out.push_back({ServerStream::Audio, s.audio_from, s.audio->control(kTypeIAmHere, 0)});
            return;
        case kTypeAreYouReady:
            if (d.size() != kHeaderSize) return;
            s.audio->start(now);
            s.audio_up = true;
            out.push_back({ServerStream::Audio, s.audio_from, s.audio->control(kTypeAreYouReady, 1)});
            return;
        case kTypeDisconnect: s.audio_up = false; return;
        case kTypeData: break;
        default: return;
    }
    // Only the keyed client's sound reaches the radio.
    if (!s.audio_up || !s.tx_format || keyer_ != s.id) return;
    const auto payload = audio_payload(d);
    if (!payload) return;
    // For example, with kServedAudioRate four times the client's rate, k is 4, and each piece is
    // said to hold per_piece * k samples at the sound card's rate.
    const std::size_t k = kServedAudioRate / s.tx_format->rate;
    const std::size_t per_piece = std::min(s.tx_format->frame_samples(),
                                           kAudioPayloadLimit / bytes_per_sample(s.tx_format->codec));
    // When kPlaybackKept pieces wait untaken, newly arriving sound is dropped, not the older
    // pieces.
    if (playback_.size() >= kPlaybackKept) return;
    playback_.push_back(
        {header->seq, upsample(decode_audio(s.tx_format->codec, *payload), k, s.tx_last), per_piece * k});
}

void ServerCore::capture(std::span<const std::int16_t> frame, SteadyTime now, std::vector<ServerDatagram>& out) {
    // Each rate is downsampled once and shared by the sessions that hear it; the encoding is done
    // per session because codecs may differ.
    std::map<std::uint32_t, std::vector<std::int16_t>> at_rate;
    for (auto& s : sessions_) {
        if (s->ended || !s->streaming || !s->audio || !s->audio_up || !s->rx_format) continue;
        auto found = at_rate.find(s->rx_format->rate);
        if (found == at_rate.end())
            found = at_rate.emplace(s->rx_format->rate, downsample(frame, kServedAudioRate / s->rx_format->rate)).first;
        const Bytes bytes = encode_audio(s->rx_format->codec, found->second);
        for (Bytes& d : frame_datagrams(s->audio_seq, bytes))
            out.push_back({ServerStream::Audio, s->audio_from, s->audio->track(std::move(d), now)});
    }
}

std::vector<PlaybackPiece> ServerCore::take_playback() {
    std::vector<PlaybackPiece> taken;
    // Swapping hands over every waiting piece and leaves the buffer empty.
    taken.swap(playback_);
    return taken;
}

// A frame for the radio: who sends it, whether it keys the radio or asks for the scope.
void ServerCore::client_frame(Session& s, Bytes frame, SteadyTime now) {
    // Byte 2 must be the radio's address and byte 3 the sender; a frame claiming to come from the
    // radio or from the broadcast address is dropped.
    if (frame.size() < kMinFrameLength || frame[2] != config_.radio.civ_address ||
        frame[3] == config_.radio.civ_address || frame[3] == kBroadcastAddress)
        return;
    s.controller = frame[3];
    s.last_frame = now;
    // 1C 00 01 keys: the latest client to key becomes the keyer, and keyings_ counts only changes
    // of keyer. 1C 00 00 clears the keyer only when it comes from the keyer; the frame is queued
    // either way.
    if (frame.size() == 8 && frame[4] == kPttCommand && frame[5] == 0x00) {
        if (frame[6] == 0x01) {
            if (keyer_ != s.id) ++keyings_;
            keyer_ = s.id;
            keyed_at_ = now;
        } else if (keyer_ == s.id) {
            keyer_.reset();
        }
    }
    // 27 11 with 01 asks for the scope's sweeps; any other value stops them.
    if (frame.size() == 8 && frame[4] == 0x27 && frame[5] == 0x11) s.scope_wanted = frame[6] == 0x01;
    if (is_tuning(frame) && !s.frames.empty()) {
        // The throttle: only the latest tuning waits.
        const auto older = std::find_if(s.frames.begin(), s.frames.end(), [&](const Bytes& f) {
            return is_tuning(f) && f[4] == frame[4] && f.size() == frame.size() && (f[4] != 0x25 || f[5] == frame[5]);
        });
        if (older != s.frames.end()) {
            *older = std::move(frame);
            return;
        }
    }
    // With kFramesQueued frames waiting, a new frame is dropped.
    if (s.frames.size() >= kFramesQueued) return;
    s.frames.push_back(std::move(frame));
}

void ServerCore::end(Session& s) {
    // Queued frames are dropped, and a session that was keyed raises unkey_ so the caller sends
    // the radio an unkey.
    s.ended = true;
    s.streaming = false;
    s.civ_open = false;
    s.audio_up = false;
    s.frames.clear();
    if (keyer_ == s.id) {
        keyer_.reset();
        unkey_ = true;
    }
}

void ServerCore::radio_frame(std::span<const std::uint8_t> frame, SteadyTime now, std::vector<ServerDatagram>& out) {
    // Only frames whose sender byte is the radio's address are passed on.
    if (frame.size() < kMinFrameLength || frame[3] != config_.radio.civ_address) return;
    Bytes whole(frame.begin(), frame.end());
    const bool sweep = whole.size() >= 10 && whole[4] == 0x27 && whole[5] == 0x00 && whole[6] == 0x00;
    // With joining on, pieces are swallowed until the sweep is whole.
    if (sweep && config_.join_sweeps && !sweeps_.take(whole)) return;
    // The radio says it is receiving (the local operator unkeyed it, or its time-out
    // did): nobody's keying holds any longer. A report younger than the keying may
    // have been read before it, and is stale.
    if (whole.size() == 8 && whole[4] == kPttCommand && whole[5] == 0x00 && whole[6] == 0x00 &&
        now - keyed_at_ >= kStaleReport)
        keyer_.reset();
    // A sweep goes to every session that asked for the scope; any other frame goes to the sessions
    // whose controller address it names, or to all open ones when broadcast.
    const std::uint8_t to = whole[2];
    for (auto& s : sessions_) {
        if (s->ended || !s->streaming || !s->civ_open) continue;
        const bool wanted = sweep ? s->scope_wanted : (to == kBroadcastAddress || s->controller == to);
        if (!wanted) continue;
        // Each copy is tracked by its session's CI-V engine, so it can be resent.
        out.push_back({ServerStream::Civ, s->civ_from, s->civ->track(civ_data_packet(0, whole), now)});
    }
}

std::vector<ClientFrame> ServerCore::take_frames(SteadyTime now) {
    // One frame per session per call, so one busy client cannot hold up the others; each session's
    // next frame waits kFramePause.
    std::vector<ClientFrame> due;
    for (auto& s : sessions_) {
        if (s->frames.empty() || now < s->next_frame) continue;
        due.push_back({s->id, std::move(s->frames.front())});
        s->frames.pop_front();
        s->next_frame = now + kFramePause;
    }
    return due;
}

bool ServerCore::take_unkey() {
    // Reads and clears the flag, so each unkey is reported once.
    const bool due = unkey_;
    unkey_ = false;
    return due;
}

void ServerCore::tick(SteadyTime now, std::vector<ServerDatagram>& out) {
    std::vector<Bytes> sent;
    for (auto& s : sessions_) {
        if (s->ended) continue;
        // A session silent on all its streams for kStale is ended here, which also unkeys it when
        // it was the keyer.
        if (now - s->last_heard() >= kStale) {
            end(*s);
            continue;
        }
        // Keyed and still pinging, but no request for the radio as long as the CAT
        // bridge's and rigctld's keyed clients are given: taken for gone, unkeyed.
        if (keyer_ == s->id && now - s->last_frame >= kKeyedSilenceLimit) {
            keyer_.reset();
            unkey_ = true;
        }
        // Each engine's tick output goes out on its own stream, and the datagrams it releases are
        // handled as receive would.
        sent.clear();
        s->control.tick(now, sent);
        for (Bytes& b : sent) out.push_back({ServerStream::Control, s->control_from, std::move(b)});
        if (s->civ && s->streaming) {
            sent.clear();
            s->civ->tick(now, sent);
            for (Bytes& b : sent) out.push_back({ServerStream::Civ, s->civ_from, std::move(b)});
            for (const Bytes& r : s->civ->take_ready()) on_civ(*s, r, now, out);
        }
        if (s->audio && s->streaming) {
            sent.clear();
            s->audio->tick(now, sent);
            for (Bytes& b : sent) out.push_back({ServerStream::Audio, s->audio_from, std::move(b)});
            (void)s->audio->take_ready();
        }
        for (const Bytes& r : s->control.take_ready()) {
            if (s->ended) break;
            on_control(*s, r, now, out);
        }
    }
    // Erasing happens only here, after the loop, so the session pointers used above stay valid.
    std::erase_if(sessions_, [](const auto& s) { return s->ended; });
}

bool ServerCore::shut_down(SteadyTime now, std::vector<ServerDatagram>& out) {
    // Read before the sessions end, because each end would clear keyer_.
    const bool keyed = keyer_.has_value();
    for (auto& s : sessions_) {
        if (s->ended) continue;
        // A streaming session is told its stream is closed and gets a disconnect on its CI-V
        // stream, and on audio when it has it.
        if (s->streaming) {
            AuthBlock a;
            a.reqrep = 2;
            a.reqtype = kAuthStream;
            a.token_request = s->token_request;
            a.token = s->token;
            out.push_back({ServerStream::Control, s->control_from,
                           s->control.track(status_packet(a, config_.radio.ident, {false, true, 0, 0}), now)});
            out.push_back({ServerStream::Civ, s->civ_from, s->civ->control(kTypeDisconnect, 0)});
            if (s->audio) out.push_back({ServerStream::Audio, s->audio_from, s->audio->control(kTypeDisconnect, 0)});
        }
        out.push_back({ServerStream::Control, s->control_from, s->control.control(kTypeDisconnect, 0)});
        end(*s);
    }
    sessions_.clear();
    // The caller learns of a keyed client from the return value, so the flag raised by end is not
    // left behind.
    unkey_ = false;
    return keyed;
}

std::vector<ServerClient> ServerCore::clients() const {
    std::vector<ServerClient> list;
    for (const auto& s : sessions_) {
        if (s->ended) continue;
        // Ended sessions not yet erased by tick are left out of this list and of session_count
        // below.
        list.push_back({s->id, s->user, s->computer, s->control_from, s->since, s->streaming, keyer_ == s->id});
    }
    return list;
}

std::optional<std::string> ServerCore::keyer() const {
    for (const auto& s : sessions_) {
        if (keyer_ == s->id) return s->user;
    }
    return std::nullopt;
}

std::size_t ServerCore::session_count() const {
    return static_cast<std::size_t>(std::count_if(sessions_.begin(), sessions_.end(), [](const auto& s) { return !s->ended; }));
}

}  // namespace veltrana::comm::net
