// libFuzzer target: the radio server's sessions meeting arbitrary datagrams. One
// client is logged in with its CI-V and audio streams open before the input; the
// input is cut into pieces by a selector byte and a two-byte length (LE, at most
// 1500): the selector picks the stream (audio: CI-V with 0x08 alone), the sender
// (the logged-in client or a stranger),
// whether the header's ids and number are made the session's (so that the
// fuzzer reaches the session's own packets), or a frame from the radio.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "comm/server_sessions.hpp"
#include "fuzz/fuzz_check.hpp"

using namespace veltrana;
using namespace veltrana::comm::net;
using veltrana::comm::Bytes;

namespace {

// The client's control, CI-V and audio endpoints share one address and differ only by port, so the
// server can tell the three streams of the one client apart; the stranger uses another address
// with the control endpoint's port.
const platform::UdpEndpoint kClient{platform::kLoopbackAddress, 40000};
const platform::UdpEndpoint kClientCiv{platform::kLoopbackAddress, 40001};
const platform::UdpEndpoint kClientAudio{platform::kLoopbackAddress, 40002};
const platform::UdpEndpoint kStranger{0x0A000009, 40000};

// State of the logged-in client that log_in builds and the main loop reuses: the peer id the
// server gave on each stream, the next sequence number to send on each, and the auth block holding
// the token the server returned.
struct Logged {
    std::uint32_t control_peer = 0;
    std::uint32_t civ_peer = 0;
    std::uint16_t control_seq = 1;
    std::uint16_t civ_seq = 1;
    AuthBlock auth;
};

// Returns only the datagrams this one receive call produced, so log_in can count the replies to
// each handshake step.
std::vector<ServerDatagram> send(ServerCore& core, ServerStream stream, const platform::UdpEndpoint& from, Bytes d,
                                 SteadyTime now) {
    std::vector<ServerDatagram> out;
    core.receive(stream, from, d, now, out);
    return out;
}

// Stamps a packet as the client's: its length at offset 0, the next number at 6, sender id 0x5555
// at 8 and the server's peer id at 12. The counter is taken by reference and advanced, e.g. a
// 0x40-byte packet sent with seq 1 carries length 0x40 and number 1, and seq becomes 2.
Bytes tracked(Bytes d, std::uint32_t peer, std::uint16_t& seq) {
    put_le32(d, 0, static_cast<std::uint32_t>(d.size()));
    put_le16(d, 6, seq++);
    put_le32(d, 8, 0x5555);
    put_le32(d, 12, peer);
    return d;
}

// The steps run in a fixed order because each needs what an earlier reply gave: the control peer
// id, then the token, then the stream request naming the client's CI-V and audio ports, before
// those streams greet and open.
Logged log_in(ServerCore& core, SteadyTime now) {
    Logged l;
    auto here = send(core, ServerStream::Control, kClient, control_packet(kTypeAreYouThere, 0, 0x5555, 0), now);
    FUZZ_CHECK(here.size() == 1);
    l.control_peer = le32(here[0].bytes, 8);
    l.auth.token_request = {1, 2};
    auto reply = send(core, ServerStream::Control, kClient,
                      tracked(login_packet(l.auth, "alice", "s3cret-pw", "pc"), l.control_peer, l.control_seq), now);
    FUZZ_CHECK(reply.size() == 1 && !login_refused(reply[0].bytes));
    // The four token bytes sit at offset 0x1C of the login reply.
    std::copy_n(reply[0].bytes.begin() + 0x1C, 4, l.auth.token.begin());
    l.auth.reqtype = kAuthTokenAck;
    (void)send(core, ServerStream::Control, kClient, tracked(token_packet(l.auth, 0), l.control_peer, l.control_seq), now);
    StreamRequest request;
    request.civ_port = kClientCiv.port;
    request.audio_port = kClientAudio.port;
    l.auth.reqtype = kAuthStream;
    (void)send(core, ServerStream::Control, kClient,
               tracked(stream_request_packet(l.auth, request), l.control_peer, l.control_seq), now);
    auto civ_here = send(core, ServerStream::Civ, kClientCiv, control_packet(kTypeAreYouThere, 0, 0x5555, 0), now);
    FUZZ_CHECK(civ_here.size() == 1);
    l.civ_peer = le32(civ_here[0].bytes, 8);
    (void)send(core, ServerStream::Civ, kClientCiv, tracked(civ_open_packet(0, true), l.civ_peer, l.civ_seq), now);
    FUZZ_CHECK(send(core, ServerStream::Audio, kClientAudio, control_packet(kTypeAreYouThere, 0, 0x5555, 0), now).size() ==
               1);
    (void)send(core, ServerStream::Audio, kClientAudio, control_packet(kTypeAreYouReady, 1, 0x5555, 0), now);
    return l;
}

bool has_session(const ServerCore& core, const platform::UdpEndpoint& at) {
    for (const auto& c : core.clients()) {
        if (c.control == at) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::vector<ServerUser> users = [] {
        std::vector<ServerUser> u;
        u.push_back(*make_server_user("alice", "s3cret-pw", 1));
        return u;
    }();
    // max_clients is the bound the loop checks session_count against after every piece.
    ServerCoreConfig config;
    config.radio.name = "IC-7300";
    config.radio.civ_address = 0x94;
    config.civ_port = 50002;
    config.audio_port = 50003;
    config.radio.rx_rates = served_audio_rates();
    config.radio.tx_rates = served_audio_rates();
    config.max_clients = 2;
    config.users = users;
    ServerCore core(config);
    SteadyTime now = SteadyTime{} + 1h;
    Logged l = log_in(core, now);

    std::size_t at = 0;
    std::uint64_t stranger_in = 0, stranger_out = 0;
    // Each piece is a selector byte and a two-byte little-endian length taken modulo 1501 and cut
    // to the bytes left, e.g. 0x05 0xE8 0x03 asks for 1000 bytes; a trailing run shorter than
    // three bytes is ignored.
    while (at + 3 <= size) {
        const std::uint8_t selector = data[at];
        const std::size_t wanted = (data[at + 1] | data[at + 2] << 8) % 1501;
        const std::size_t n = std::min(wanted, size - at - 3);
        Bytes d(data + at + 3, data + at + 3 + n);
        at += 3 + n;
        std::vector<ServerDatagram> out;
        const bool civ = selector & 0x01;
        const bool stranger = selector & 0x02;
        // Bits 2 and 3 both set send the piece to radio_frame; otherwise bit 0 picks CI-V, bit 1
        // the stranger, and bit 3 with bit 0 the audio stream.
        if ((selector & 0x0C) == 0x0C) {
            core.radio_frame(d, now, out);
        } else {
            const bool audio = civ && (selector & 0x0C) == 0x08;
            const auto stream = audio ? ServerStream::Audio : civ ? ServerStream::Civ : ServerStream::Control;
            // Rewriting the number and peer id lets fuzzed bytes pass as the session's next packet
            // instead of being dropped as unknown.
            if (selector & 0x04 && d.size() >= kHeaderSize) {
                // The session's own ids and next number.
                if (civ) {
                    put_le16(d, 6, l.civ_seq++);
                    put_le32(d, 12, l.civ_peer);
                } else {
                    put_le16(d, 6, l.control_seq++);
                    put_le32(d, 12, l.control_peer);
                    if (selector & 0x08 && d.size() >= 0x20) {
                        std::copy(l.auth.token_request.begin(), l.auth.token_request.end(), d.begin() + 0x1A);
                        std::copy(l.auth.token.begin(), l.auth.token.end(), d.begin() + 0x1C);
                    }
                }
            }
            const auto& from = stranger ? kStranger : (audio ? kClientAudio : civ ? kClientCiv : kClient);
            // Read before receive, so the count covers only datagrams sent while the stranger had
            // no session yet.
            const bool known = has_session(core, kStranger);
            core.receive(stream, from, d, now, out);
            if (stranger && !known) {
                // Nothing more back than came, to a peer without a session.
                stranger_in += d.size();
                for (const auto& o : out) stranger_out += o.bytes.size();
                FUZZ_CHECK(stranger_out <= stranger_in);
            }
        }
        // The top four bits step time by 0 to 1500 ms, e.g. selector 0x35 advances 300 ms, driving
        // the timeouts tick handles.
        now += std::chrono::milliseconds(selector >> 4) * 100;
        core.tick(now, out);
        (void)core.take_frames(now);
        (void)core.take_unkey();
        // The sound card's 20 ms at each piece; the keyed client's sound taken.
        static const std::vector<std::int16_t> frame(kServedAudioRate / 50, 1000);
        core.capture(frame, now, out);
        (void)core.take_playback();
        for (const auto& o : out) {
            // Every datagram out, whether a reply, a tick or captured audio, has a protocol header
            // or is ping-sized.
            FUZZ_CHECK(parse_header(o.bytes).has_value() || o.bytes.size() == kPingSize);
            FUZZ_CHECK(o.bytes.size() <= kLargestDatagram + 64);
        }
        FUZZ_CHECK(core.session_count() <= config.max_clients);
    }
    std::vector<ServerDatagram> out;
    (void)core.shut_down(now, out);
    // Shutting down ends every session, the logged-in client's included.
    FUZZ_CHECK(core.session_count() == 0);
    return 0;
}
