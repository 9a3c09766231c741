// The radio server's sessions, driven datagram by datagram on a manual time line:
// nothing kept or sent beyond a hello before a valid login, refusals and their
// rate, the relay by controller address, the scope to those that asked, the
// PTT off owed for a keyed client that went away, and the audio streams.
#include <gtest/gtest.h>

#include "comm/cat_bridge.hpp"
#include "comm/server_sessions.hpp"

namespace veltrana::comm::net {
namespace {

// The radio's CI-V address as the config gives it: frames meant for the radio carry it as their
// destination, the radio's own carry it as their source, and the capabilities reply must echo it.
constexpr std::uint8_t kRadio = 0x94;

ServerUser test_user(const char* name, const char* password) {
    // make_server_user can refuse a name or a password, as the users test shows, so the result is
    // checked before it is unwrapped.
    auto user = make_server_user(name, password, 1000);  // a fast hash for the tests
    EXPECT_TRUE(user);
    return *user;
}

// Four clients and joined sweeps unless asked otherwise, two users, and the served rates both
// ways; the CI-V port set here is the one open_stream expects back in the status reply.
ServerCoreConfig config(std::size_t max_clients = 4, bool join_sweeps = true) {
    ServerCoreConfig c;
    c.join_sweeps = join_sweeps;
    c.radio.name = "IC-7300";
    c.radio.civ_address = kRadio;
    c.radio.baud = 115200;
    c.radio.rx_rates = served_audio_rates();
    c.radio.tx_rates = served_audio_rates();
    c.civ_port = 50002;
    c.audio_port = 50003;
    c.max_clients = max_clients;
    c.users = {test_user("alice", "s3cret-pw"), test_user("bob", "hunter22")};
    c.secret[0] = 7;
    return c;
}

// A CI-V frame: two 0xFE, the destination, the source, the body, then 0xFD. frame(kRadio, 0xE0,
// {0x03}) gives FE FE 94 E0 03 FD, six bytes.
Bytes frame(std::uint8_t to, std::uint8_t from, std::initializer_list<std::uint8_t> body) {
    Bytes f{0xFE, 0xFE, to, from};
    f.insert(f.end(), body);
    f.push_back(0xFD);
    return f;
}

// A client of the protocol, written from its datagrams.
struct Client {
    ServerCore& core;
    platform::UdpEndpoint control;
    platform::UdpEndpoint civ;
    // A reference to the fixture's clock, so moving one moves the other; the keyed-silence case
    // below relies on it.
    SteadyTime& now;
    // Each id is taken from the control port, so two clients, and the three streams of one client,
    // never share an id.
    StreamEngine c{0x11110000 + static_cast<std::uint32_t>(control.port)};
    StreamEngine v{0x22220000 + static_cast<std::uint32_t>(control.port)};
    StreamEngine a{0x33330000 + static_cast<std::uint32_t>(control.port)};
    StreamRequest format;  // the codecs and rates asked for
    // Zero until log_in copies it from the login reply; auth() puts it in every request after
    // that.
    std::array<std::uint8_t, 4> token{};
    // to_server clears this before each call, so what it returns holds only the answers to that
    // one datagram.
    std::vector<ServerDatagram> out;

    // The audio endpoint is the CI-V port plus one, matching the audio_port that open_stream asks
    // for; with client(p) that makes the control port p, CI-V p+1 and audio p+2.
    platform::UdpEndpoint audio() const { return {civ.address, static_cast<std::uint16_t>(civ.port + 1)}; }
    std::vector<ServerDatagram> to_server(ServerStream stream, const Bytes& d) {
        out.clear();
        // The source endpoint follows the stream, because the server tells clients apart by the
        // address and port a datagram came from.
        core.receive(stream,
                     stream == ServerStream::Control ? control
                     : stream == ServerStream::Civ   ? civ
                                                     : audio(),
                     d, now, out);
        return out;
    }
    AuthBlock auth(std::uint8_t reqtype) const {
        AuthBlock a;
        a.reqtype = reqtype;
        a.token_request = {0x67, 0xC7};
        a.token = token;
        return a;
    }
    // Logs in; the login reply.
    Bytes log_in(const char* user, const char* password) {
        // The handshake: are-you-there must get exactly one answer, whose sender id becomes the
        // engine's peer, then are-you-ready, and only then the tracked login.
        auto here = to_server(ServerStream::Control, control_packet(kTypeAreYouThere, 0, c.own_id(), 0));
        EXPECT_EQ(here.size(), 1u);
        c.set_peer(parse_header(here.at(0).bytes)->sender);
        to_server(ServerStream::Control, c.control(kTypeAreYouReady, 1));
        auto reply = to_server(ServerStream::Control, c.track(login_packet(auth(kAuthLogin), user, password, "labpc"), now));
        EXPECT_EQ(reply.size(), 1u);
        // A refused or unanswered login leaves nothing to copy the token from, so the caller gets
        // an empty reply.
        if (reply.empty()) return {};
        // The token sits in bytes 0x1C to 0x1F of the login reply.
        std::copy_n(reply[0].bytes.begin() + 0x1C, 4, token.begin());
        return reply[0].bytes;
    }
    // Logged in: the token, the stream, the CI-V stream open.
    void open_stream() {
        // The token acknowledgement is answered by two datagrams, the first of which parses as the
        // capabilities.
        auto caps = to_server(ServerStream::Control, c.track(token_packet(auth(kAuthTokenAck), 0), now));
        ASSERT_EQ(caps.size(), 2u);
        EXPECT_EQ(parse_capabilities(caps[0].bytes)->civ_address, kRadio);
        StreamRequest request = format;
        // The request names the ports the server is to send CI-V and audio to; the reply carries
        // the server's own CI-V port, 50002 from config().
        request.civ_port = civ.port;
        request.audio_port = static_cast<std::uint16_t>(civ.port + 1);
        auto status = to_server(ServerStream::Control, c.track(stream_request_packet(auth(kAuthStream), request), now));
        ASSERT_EQ(status.size(), 2u);
        EXPECT_EQ(parse_status(status[0].bytes).civ_port, 50002);
        EXPECT_FALSE(parse_status(status[0].bytes).refused);
        // The CI-V stream repeats the same hello and ready handshake with engine v, and then opens
        // with civ_open_packet.
        auto here = to_server(ServerStream::Civ, control_packet(kTypeAreYouThere, 0, v.own_id(), 0));
        ASSERT_EQ(here.size(), 1u);
        v.set_peer(parse_header(here[0].bytes)->sender);
        to_server(ServerStream::Civ, v.control(kTypeAreYouReady, 1));
        to_server(ServerStream::Civ, v.track(civ_open_packet(0, true), now));
    }
    // The audio stream's hello; the server's answers.
    std::size_t audio_hello() {
        // Returns 0 if the hello is ignored, 1 if only the hello is answered, or 1 plus the
        // answers to ready; a served audio stream gives 2.
        auto here = to_server(ServerStream::Audio, control_packet(kTypeAreYouThere, 0, a.own_id(), 0));
        if (here.size() != 1) return here.size();
        a.set_peer(parse_header(here[0].bytes)->sender);
        return 1 + to_server(ServerStream::Audio, a.control(kTypeAreYouReady, 1)).size();
    }
    // 20 ms of a tone at the rate it sends.
    void send_audio(std::uint16_t& audio_seq) {
        // One frame of the format the client asked to send. Samples alternate -8000 and 8000, so
        // sample 1 is 8000, which the playback checks look for.
        const AudioFormat f{*audio_codec_of(format.tx_codec), format.tx_rate};
        std::vector<std::int16_t> tone(f.frame_samples());
        for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<std::int16_t>(i % 2 ? 8000 : -8000);
        // The counter belongs to the caller, so each client keeps its own across its sends.
        for (Bytes& d : frame_datagrams(audio_seq, encode_audio(f.codec, tone)))
            to_server(ServerStream::Audio, a.track(d, now));
    }
    void send_civ(const Bytes& f) { to_server(ServerStream::Civ, v.track(civ_data_packet(1, f), now)); }
    // A tracked data packet on the control stream; it keeps a session heard without sending the
    // radio anything.
    void ping() { to_server(ServerStream::Control, c.track(control_packet(kTypeData, 0, 0, 0), now)); }
};

class ServerSessions : public ::testing::Test {
protected:
    // A manual clock that only the tests move.
    SteadyTime now = SteadyTime{} + 1000h;
    ServerCore core{config()};
    // Control at the given port and CI-V one above it, both on loopback and both bound to the
    // fixture's core and clock.
    Client client(std::uint16_t port) {
        return Client{core, {platform::kLoopbackAddress, port}, {platform::kLoopbackAddress, static_cast<std::uint16_t>(port + 1)}, now};
    }
    // The CI-V frames each client endpoint got.
    static std::vector<Bytes> civ_to(const std::vector<ServerDatagram>& out, const platform::UdpEndpoint& to) {
        std::vector<Bytes> frames;
        for (const auto& d : out) {
            // Only CI-V-stream datagrams to that endpoint that carry a frame; the stream's control
            // traffic has no CI-V data and is skipped.
            if (d.stream == ServerStream::Civ && d.to == to && !civ_data(d.bytes).empty())
                frames.emplace_back(civ_data(d.bytes).begin(), civ_data(d.bytes).end());
        }
        return frames;
    }
};

TEST_F(ServerSessions, NothingBeforeALoginAndNeverMoreBytesOutThanIn) {
    const platform::UdpEndpoint peer{0x0A000005, 40000};
    Bytes tracked_civ = civ_data_packet(1, frame(kRadio, 0xE0, {0x03}));
    // Sets offset 6 of the CI-V packet to 1, so it arrives as if it were tracked.
    put_le16(tracked_civ, 6, 1);
    Bytes big(1400, 0xAA);
    // The length field agrees with the 1400 bytes, so only the content is wrong.
    put_le32(big, 0, 1400);
    Bytes lying = control_packet(kTypeAreYouThere, 0, 1, 0);
    put_le32(lying, 0, 64);  // the length field says more than came
    // A retransmit header followed by 200 bytes of list.
    Bytes list(kHeaderSize + 200, 0);
    put_le32(list, 0, static_cast<std::uint32_t>(list.size()));
    put_le16(list, 4, kTypeRetransmit);
    // Each of these twelve goes to all three streams every round, from an address that never logs
    // in.
    const std::vector<std::pair<const char*, Bytes>> inputs{
        {"empty", {}},
        {"short", Bytes(15, 0x10)},
        {"lying length", lying},
        {"ping", [] {
             Bytes p(kPingSize, 0);
             put_le32(p, 0, kPingSize);
             put_le16(p, 4, kTypePing);
             return p;
         }()},
        {"idle", control_packet(kTypeData, 5, 1, 0)},
        {"disconnect", control_packet(kTypeDisconnect, 0, 1, 0)},
        {"retransmit list", list},
        {"token without login", token_packet(AuthBlock{1, kAuthTokenAck, 0, {}, {}}, 0)},
        {"stream request without login", stream_request_packet(AuthBlock{1, kAuthStream, 0, {}, {}}, {})},
        {"login to another id", login_packet(AuthBlock{}, "alice", "s3cret-pw", "pc")},
        {"large", big},
        {"CI-V data", tracked_civ},
    };
    std::uint64_t in = 0, out_bytes = 0;
    std::vector<ServerDatagram> out;
    for (int round = 0; round < 50; ++round) {
        for (const auto& [name, d] : inputs) {
            out.clear();
            for (auto stream : {ServerStream::Control, ServerStream::Civ, ServerStream::Audio}) {
                // Every input counts three times toward the bytes in, once for each stream.
                core.receive(stream, peer, d, now, out);
                in += d.size();
            }
            EXPECT_TRUE(out.empty()) << name;
        }
        // The hello is answered, once each, by as many bytes as came.
        out.clear();
        // Both hello steps are answered, one datagram each, yet they must not create a session, as
        // the count checked after the loop shows.
        const Bytes hello = control_packet(kTypeAreYouThere, 0, 0x1234, 0);
        core.receive(ServerStream::Control, peer, hello, now, out);
        core.receive(ServerStream::Control, peer, control_packet(kTypeAreYouReady, 1, 0x1234, 0), now, out);
        in += 2 * hello.size();
        ASSERT_EQ(out.size(), 2u);
        for (const auto& d : out) out_bytes += d.bytes.size();
        // A tick each round with the clock 100 ms further on, 5 s over the 50 rounds; no session
        // means nothing to ping.
        core.tick(now, out);
        now += 100ms;
    }
    // Across everything sent, the server never sends out more bytes than it received.
    EXPECT_LE(out_bytes, in);
    EXPECT_EQ(core.session_count(), 0u);
    out.clear();
    // Thirty seconds later there is still nobody to ping or send idles to.
    core.tick(now + 30s, out);
    EXPECT_TRUE(out.empty()) << "no pings, no idles for anyone";
}

TEST_F(ServerSessions, RefusedLoginsLeaveNoSessionAndAreRateLimited) {
    auto c = client(40000);
    const Bytes reply = c.log_in("alice", "wrong");
    ASSERT_EQ(reply.size(), kLoginReplySize);
    EXPECT_TRUE(login_refused(reply));
    // The refusal is the first tracked reply, so its sequence is 1.
    EXPECT_EQ(parse_header(reply)->seq, 1);
    EXPECT_EQ(core.session_count(), 0u);
    // Refusals are recorded as user@address.
    EXPECT_EQ(core.stats().last_refusal, "alice@127.0.0.1");
    // Four more refusals, five in all from this address, including one for a name that does not
    // exist.
    for (const char* user : {"nobody", "alice", "bob", "alice"}) EXPECT_TRUE(login_refused(c.log_in(user, "bad")));
    // Five refusals from this address within a minute: its next logins go unanswered, even a good one.
    now += 1s;
    c.out.clear();
    // A sixth login, with the right password, goes unanswered and is only counted.
    c.to_server(ServerStream::Control, c.c.track(login_packet(c.auth(kAuthLogin), "alice", "s3cret-pw", "pc"), now));
    EXPECT_TRUE(c.out.empty());
    EXPECT_EQ(core.stats().unanswered_logins, 1u);
    // Another address is not held up; the first one is heard again a minute later.
    auto other = Client{core, {0x0A000002, 40000}, {0x0A000002, 40001}, now};
    EXPECT_FALSE(login_refused(other.log_in("bob", "hunter22")));
    // 61 s is past the minute, so this address's earlier refusals no longer hold back its login.
    now += 61s;
    EXPECT_FALSE(login_refused(c.log_in("alice", "s3cret-pw")));
    // Two sessions: bob's from the other address and alice's from this one.
    EXPECT_EQ(core.session_count(), 2u);
}

TEST_F(ServerSessions, ClientLimitRefusesTheLoginBeyondIt) {
    // With max_clients at 1, a second login is refused while the first session lasts.
    ServerCore small{config(1)};
    auto a = Client{small, {platform::kLoopbackAddress, 40000}, {platform::kLoopbackAddress, 40001}, now};
    auto b = Client{small, {platform::kLoopbackAddress, 40010}, {platform::kLoopbackAddress, 40011}, now};
    EXPECT_FALSE(login_refused(a.log_in("alice", "s3cret-pw")));
    EXPECT_TRUE(login_refused(b.log_in("bob", "hunter22")));
    EXPECT_EQ(small.session_count(), 1u);
}

TEST_F(ServerSessions, FramesGoToTheRadioPacedAndRepliesToWhoAsked) {
    auto a = client(40000);
    auto b = client(40010);
    ASSERT_FALSE(login_refused(a.log_in("alice", "s3cret-pw")));
    ASSERT_FALSE(login_refused(b.log_in("bob", "hunter22")));
    a.open_stream();
    b.open_stream();
    ASSERT_EQ(core.clients().size(), 2u);
    EXPECT_EQ(core.clients()[0].computer, "labpc");

    a.send_civ(frame(kRadio, 0xE0, {0x03}));
    a.send_civ(frame(kRadio, 0xE0, {0x05, 0x00, 0x00, 0x07, 0x14, 0x00}));
    // Still waiting behind the first frame, the earlier tuning is replaced, so a's three frames go
    // to the radio as two.
    a.send_civ(frame(kRadio, 0xE0, {0x05, 0x00, 0x00, 0x08, 0x14, 0x00}));  // replaces the tuning still waiting
    b.send_civ(frame(kRadio, 0xE1, {0x27, 0x11, 0x01}));
    b.send_civ(frame(0xE1, kRadio, {0x03}));  // not for the radio: dropped
    // One frame for each client per pass, in client order, a first and then b.
    auto due = core.take_frames(now);
    ASSERT_EQ(due.size(), 2u) << "one frame a client a pass";
    EXPECT_EQ(due[0].frame, frame(kRadio, 0xE0, {0x03}));
    EXPECT_EQ(due[1].frame, frame(kRadio, 0xE1, {0x27, 0x11, 0x01}));
    // 10 ms is within kFramePause, so nothing more is due.
    EXPECT_TRUE(core.take_frames(now + 10ms).empty());
    // Once the pause has passed, a's surviving tuning is taken.
    due = core.take_frames(now + ServerCore::kFramePause);
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(due[0].frame, frame(kRadio, 0xE0, {0x05, 0x00, 0x00, 0x08, 0x14, 0x00}));

    std::vector<ServerDatagram> out;
    // Replies go by destination: 0xE0 to a, 0xE1 to b, and 0x00 to both clients, which is why each
    // list holds it second.
    core.radio_frame(frame(0xE0, kRadio, {0x03, 0x00, 0x40, 0x07, 0x14, 0x00}), now, out);
    core.radio_frame(frame(0xE1, kRadio, {0xFB}), now, out);
    core.radio_frame(frame(0x00, kRadio, {0x01, 0x01, 0x01}), now, out);
    // The source is not the radio's address, so nobody receives it.
    core.radio_frame(frame(0xE0, 0xE1, {0x03}), now, out);  // not from the radio
    // A sweep in two USB pieces goes out whole, to the client that turned the scope output on.
    Bytes first = frame(0x00, kRadio, {0x27, 0x00, 0x00, 0x01, 0x02, 0x00});
    first.insert(first.end() - 1, 11, 0x00);
    core.radio_frame(first, now, out);
    // Joining adds only the second piece's three data bytes, 10 20 30, giving 25 bytes; byte 7
    // reads 0x02 where the first piece had 0x01, and the last byte before FD is 0x30.
    core.radio_frame(frame(0x00, kRadio, {0x27, 0x00, 0x00, 0x02, 0x02, 0x10, 0x20, 0x30}), now, out);
    // The sweep goes only to b, which sent 27 11 01, so a gets two frames and b three.
    const auto to_a = civ_to(out, a.civ);
    const auto to_b = civ_to(out, b.civ);
    ASSERT_EQ(to_a.size(), 2u);
    EXPECT_EQ(to_a[0][2], 0xE0);
    EXPECT_EQ(to_a[1][2], 0x00);
    ASSERT_EQ(to_b.size(), 3u);
    EXPECT_EQ(to_b[0], frame(0xE1, kRadio, {0xFB}));
    EXPECT_EQ(to_b[2].size(), first.size() + 3);
    EXPECT_EQ(to_b[2][7], 0x02);
    EXPECT_EQ(to_b[2][to_b[2].size() - 2], 0x30);

    // Unjoined, each piece goes on as it came.
    ServerCore plain{config(4, false)};
    auto c = Client{plain, {platform::kLoopbackAddress, 40020}, {platform::kLoopbackAddress, 40021}, now};
    ASSERT_FALSE(login_refused(c.log_in("alice", "s3cret-pw")));
    c.open_stream();
    c.send_civ(frame(kRadio, 0xE0, {0x27, 0x11, 0x01}));
    out.clear();
    plain.radio_frame(first, now, out);
    plain.radio_frame(frame(0x00, kRadio, {0x27, 0x00, 0x00, 0x02, 0x02, 0x10, 0x20, 0x30}), now, out);
    const auto pieces = civ_to(out, c.civ);
    // Two pieces, the first byte for byte as the radio sent it.
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0], first);
}

TEST_F(ServerSessions, AKeyedClientThatGoesAwayIsUnkeyed) {
    for (const char* how : {"disconnect", "token remove", "silence"}) {
        SCOPED_TRACE(how);
        // A new core each time, so the way before it leaves nothing owed behind.
        ServerCore fresh{config()};
        auto c = Client{fresh, {platform::kLoopbackAddress, 40000}, {platform::kLoopbackAddress, 40001}, now};
        ASSERT_FALSE(login_refused(c.log_in("alice", "s3cret-pw")));
        c.open_stream();
        // 1C 00 01 keys the radio and makes this session the keyer.
        c.send_civ(frame(kRadio, 0xE0, {0x1C, 0x00, 0x01}));
        EXPECT_EQ(fresh.keyer(), "alice");
        EXPECT_TRUE(fresh.clients().at(0).keyed);
        std::vector<ServerDatagram> out;
        const std::string way = how;
        if (way == "disconnect") c.to_server(ServerStream::Control, c.c.control(kTypeDisconnect, 0));
        if (way == "token remove") c.to_server(ServerStream::Control, c.c.track(token_packet(c.auth(kAuthTokenRemove), 0), now));
        if (way == "silence") {
            // Heard until 14.9 s: still there; then 15 s of nothing drops it.
            for (int i = 0; i < 149; ++i) {
                fresh.tick(now + i * 100ms, out);
                EXPECT_FALSE(fresh.take_unkey());
            }
            EXPECT_EQ(fresh.session_count(), 1u);
            // kStale after the last datagram drops the session.
            fresh.tick(now + ServerCore::kStale, out);
            EXPECT_EQ(fresh.session_count(), 0u);
        }
        // The owed unkey is only checked after a tick, so one runs after each way of going away.
        fresh.tick(now, out);
        EXPECT_TRUE(fresh.take_unkey());
        // take_unkey reports the owed unkey once and then clears it.
        EXPECT_FALSE(fresh.take_unkey()) << "owed once";
        EXPECT_FALSE(fresh.keyer());
    }
    // Keyed, pinging, but sending the radio nothing for the CAT clients' limit: unkeyed, still connected.
    {
        ServerCore fresh{config()};
        auto c = Client{fresh, {platform::kLoopbackAddress, 40000}, {platform::kLoopbackAddress, 40001}, now};
        ASSERT_FALSE(login_refused(c.log_in("alice", "s3cret-pw")));
        c.open_stream();
        c.send_civ(frame(kRadio, 0xE0, {0x1C, 0x00, 0x01}));
        std::vector<ServerDatagram> out;
        const SteadyTime keyed = now;
        // A ping every second keeps the session heard while the radio is sent nothing; c.now
        // writes the fixture's clock, so later steps in this test see the moved time.
        for (Duration t{}; t < kKeyedSilenceLimit; t += 1s) {
            c.now = keyed + t;
            c.ping();
            fresh.tick(keyed + t, out);
            ASSERT_FALSE(fresh.take_unkey());
        }
        c.now = keyed + kKeyedSilenceLimit;
        c.ping();
        fresh.tick(keyed + kKeyedSilenceLimit, out);
        EXPECT_TRUE(fresh.take_unkey());
        // Pinging kept the session, so only the key is taken away.
        EXPECT_EQ(fresh.session_count(), 1u);
    }
        // A client that unkeyed itself owes nothing.
    auto c = client(40000);
    ASSERT_FALSE(login_refused(c.log_in("alice", "s3cret-pw")));
    c.open_stream();
    c.send_civ(frame(kRadio, 0xE0, {0x1C, 0x00, 0x01}));
    // 1C 00 00 from the keyer itself, before it disconnects.
    c.send_civ(frame(kRadio, 0xE0, {0x1C, 0x00, 0x00}));
    c.to_server(ServerStream::Control, c.c.control(kTypeDisconnect, 0));
    std::vector<ServerDatagram> out;
    core.tick(now, out);
    // Nothing was keyed when the session ended, so nothing is owed.
    EXPECT_FALSE(core.take_unkey());
}

TEST(ServerUsers, HashOfTheReceivedFieldNeverThePassword) {
    const auto user = make_server_user("alice", "s3cret-pw", 1000);
    ASSERT_TRUE(user);
    // The user keeps a salt and a hash; the match is tested against the encoded field as it
    // arrives in a login.
    EXPECT_TRUE(password_matches(*user, encode_credential("s3cret-pw")));
    EXPECT_FALSE(password_matches(*user, encode_credential("s3cret-pX")));
    EXPECT_FALSE(password_matches(*user, encode_credential("")));
    const auto again = make_server_user("alice", "s3cret-pw", 1000);
    // Two users made from the same password differ in both salt and hash.
    EXPECT_NE(again->salt, user->salt) << "a fresh salt each time";
    EXPECT_NE(again->hash, user->hash);
    // Refused as a password and as a name: empty, seventeen characters, a tab, and a non-ASCII
    // letter.
    for (const char* bad : {"", "seventeen-chars!!", "tab\there", "é"}) {
        EXPECT_FALSE(make_server_user("alice", bad)) << bad;
        EXPECT_FALSE(make_server_user(bad, "pw")) << bad;
    }
}

}  // namespace
}  // namespace veltrana::comm::net

namespace veltrana::comm::net {
namespace {

// The samples of each audio datagram sent to `to`, in order.
std::vector<std::vector<std::int16_t>> sound_to(const std::vector<ServerDatagram>& out, const platform::UdpEndpoint& to,
                                                AudioCodec codec) {
    std::vector<std::vector<std::int16_t>> got;
    for (const auto& d : out) {
        if (d.stream != ServerStream::Audio || d.to != to) continue;
        // Datagrams that are not audio data have no payload and are skipped; the rest are decoded
        // with the codec the caller names.
        if (auto payload = audio_payload(d.bytes)) got.push_back(decode_audio(codec, *payload));
    }
    return got;
}

TEST_F(ServerSessions, AudioStreamsBelongToLoggedInClientsAndOnlyTheKeyedOneIsPlayed) {
    // 20 ms at the served rate, each sample i times 30.
    std::vector<std::int16_t> ramp(kServedAudioRate / 50);
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<std::int16_t>(i * 30);
    std::vector<ServerDatagram> out;

    // No login: the audio port answers nothing and keeps nothing; the capture goes nowhere.
    auto stranger = client(41000);
    // Without a login, neither a hello nor audio on the audio stream gets an answer.
    EXPECT_TRUE(stranger.to_server(ServerStream::Audio, control_packet(kTypeAreYouThere, 0, 5, 0)).empty());
    EXPECT_TRUE(stranger.to_server(ServerStream::Audio, audio_packet(0, Bytes(960, 0x10))).empty());
    core.capture(ramp, now, out);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(core.session_count(), 0u);
    // Logged in but before the stream request: still nothing on audio.
    ASSERT_FALSE(login_refused(stranger.log_in("alice", "s3cret-pw")));
    // A session exists now, but the audio stream is only served after a stream request.
    EXPECT_EQ(stranger.audio_hello(), 0u);

    auto alice = client(40000);  // 16-bit at 48 kHz both ways, the usual
    auto bob = client(40010);    // mu-law at 8 kHz out, 16 kHz in
    // mu-law is requested for bob's receive side, as the comment above says.
    bob.format.rx_codec = 0x01;
    bob.format.rx_rate = 8000;
    bob.format.tx_rate = 16000;
    for (Client* c : {&alice, &bob}) {
        ASSERT_FALSE(login_refused(c->log_in(c == &alice ? "alice" : "bob", c == &alice ? "s3cret-pw" : "hunter22")));
        c->open_stream();
        // Both handshake steps are answered once the stream is open.
        EXPECT_EQ(c->audio_hello(), 2u);
    }
    // The port announced is the one served: the same address's other ports are nobody's.
    EXPECT_TRUE(alice.to_server(ServerStream::Audio, control_packet(kTypeAreYouThere, 0, 5, 0)).size() == 1u);
    {
        std::vector<ServerDatagram> none;
        // Port 40005 on the same address was never announced for audio, so it is ignored.
        core.receive(ServerStream::Audio, {platform::kLoopbackAddress, 40005},
                     control_packet(kTypeAreYouThere, 0, 5, 0), now, none);
        EXPECT_TRUE(none.empty());
    }

    // The capture to each at its rate and codec, in 20 ms frames cut as the radios cut them.
    core.capture(ramp, now, out);
    const auto to_alice = sound_to(out, alice.audio(), AudioCodec::Pcm16);
    // Alice's 20 ms comes in two datagrams, 682 samples and then the rest, and together they equal
    // the ramp.
    ASSERT_EQ(to_alice.size(), 2u);
    EXPECT_EQ(to_alice[0].size(), 682u);
    std::vector<std::int16_t> heard = to_alice[0];
    heard.insert(heard.end(), to_alice[1].begin(), to_alice[1].end());
    EXPECT_EQ(heard, ramp);
    const auto to_bob = sound_to(out, bob.audio(), AudioCodec::Ulaw);
    ASSERT_EQ(to_bob.size(), 1u);
    // 8000 Hz times 20 ms gives 160 samples, one for every six.
    ASSERT_EQ(to_bob[0].size(), 160u);
    // Sample 100 averages ramp samples 600 to 605: 30 times 602.5 is 18075, that is 100*6*30+75,
    // within what mu-law loses.
    EXPECT_NEAR(to_bob[0][100], 100 * 6 * 30 + 75, 600) << "the mean of six samples, through mu-law";
    EXPECT_TRUE(sound_to(out, stranger.audio(), AudioCodec::Pcm16).empty());

    // Tracked: a datagram the client asks for again is sent again.
    const std::uint16_t first = parse_header(out[0].bytes)->seq;
    const auto again = alice.to_server(ServerStream::Audio,
                                       control_packet(kTypeRetransmit, first, alice.a.own_id(), alice.a.peer_id()));
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].bytes, out[0].bytes);
    out.clear();

    // Unkeyed: the transmit audio goes nowhere.
    std::uint16_t alice_seq = 0, bob_seq = 0;
    alice.send_audio(alice_seq);
    bob.send_audio(bob_seq);
    // With no keyer, all transmit audio is dropped.
    EXPECT_TRUE(core.take_playback().empty());
    // Alice keys: her sound plays, at the card's rate; bob's is still dropped.
    alice.send_civ(frame(kRadio, 0xE0, {0x1C, 0x00, 0x01}));
    // The count before the key passes from alice to bob.
    const std::uint64_t keyings = core.keyings();
    alice.send_audio(alice_seq);
    bob.send_audio(bob_seq);
    auto played = core.take_playback();
    ASSERT_EQ(played.size(), 2u);
    // Alice's 960 samples arrive as two chunks and are played as two.
    EXPECT_EQ(played[0].samples.size() + played[1].samples.size(), 960u);
    EXPECT_EQ(played[0].samples[1], 8000);
    // Bob takes the key over: his 16 kHz sound, three samples for one.
    bob.send_civ(frame(kRadio, 0xE1, {0x1C, 0x00, 0x01}));
    // The key moves to bob, so alice's sound is dropped from here on.
    EXPECT_GT(core.keyings(), keyings);
    alice.send_audio(alice_seq);
    bob.send_audio(bob_seq);
    played = core.take_playback();
    ASSERT_EQ(played.size(), 1u);
    // Bob's 320 samples at 16 kHz become 960, three for each one he sent.
    EXPECT_EQ(played[0].samples.size(), 960u);
    EXPECT_EQ(played[0].samples[5], 8000) << "rising to the second sample over three";
    // Unkeyed again: nothing.
    bob.send_civ(frame(kRadio, 0xE1, {0x1C, 0x00, 0x00}));
    // Unkeyed again, bob's sound goes nowhere either.
    bob.send_audio(bob_seq);
    EXPECT_TRUE(core.take_playback().empty());
}

TEST_F(ServerSessions, AFormatNotServedGetsNoAudioButKeepsItsCivStream) {
    auto c = client(40000);
    // 44100 does not divide the card's rate, and the tx codec is not among those served.
    c.format.rx_rate = 44100;  // not a divisor of the card's rate
    c.format.tx_codec = 0x40;  // Opus, not served
    ASSERT_FALSE(login_refused(c.log_in("alice", "s3cret-pw")));
    c.open_stream();
    // No audio is served for this format, but the session and its CI-V stream stay, so the next
    // frame still reaches the radio.
    EXPECT_EQ(c.audio_hello(), 0u);
    c.send_civ(frame(kRadio, 0xE0, {0x03}));
    EXPECT_EQ(core.take_frames(now).size(), 1u);
}

}  // namespace
}  // namespace veltrana::comm::net
