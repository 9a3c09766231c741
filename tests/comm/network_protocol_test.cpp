// The remote protocol's datagrams and the stream engine, without sockets.
#include <gtest/gtest.h>

#include <algorithm>

#include "comm/network_protocol.hpp"

namespace veltrana::comm::net {
namespace {

// Each case encodes a fixed plain text, compares the result with a known field and decodes it
// back, so encode_credential and decode_credential must stay exact inverses.
TEST(NetworkCredential, EncodesTheKnownVectorsAndDecodesThemBack) {
    struct Case {
        const char* plain;
        const char* encoded;
    };
    for (const Case c : {Case{"password", "(+\\Dz\"6w"}, Case{"alice", "8&w?7"}, Case{"s3cret-pw", "ih@\\7X-1G"}}) {
        const Credential field = encode_credential(c.plain);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(field.data())), c.encoded) << c.plain;
        EXPECT_EQ(decode_credential(field), c.plain);
    }
    // Cut at 16; the fold above 126 keeps every position reversible.
    const std::string long_text = "~~~~~~~~~~~~~~~~~~~~";
    // The input has 20 characters but only the first 16 are kept, so decoding returns 16 of them.
    const Credential cut = encode_credential(long_text);
    // No encoded byte may be zero, even for '~' (126), which is folded.
    EXPECT_TRUE(std::none_of(cut.begin(), cut.end(), [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(decode_credential(cut), long_text.substr(0, 16));
    // A character the field cannot carry ends it.
    EXPECT_EQ(decode_credential(encode_credential("ab\xC3\xA9"
                                                  "cd")),
              "ab");
}

// Each packet is built with its writer and read back with the matching parser, which checks that
// writers and parsers agree on every offset.
TEST(NetworkPackets, RoundTripThroughTheirParsers) {
    AuthBlock auth{1, kAuthStream, 0x31, {0x67, 0xC7}, {1, 2, 3, 4}};
    StreamRequest request{{0, 0, 0, 0, 0, 0, 0, 0x10, 0x80}, "IC-9700", "alice", 57290, 33847};
    const Bytes d = stream_request_packet(auth, request);
    ASSERT_EQ(d.size(), kConnInfoSize);
    // The big-endian word at 0x10 counts the bytes from 0x10 onward, so it equals the packet size
    // minus 16.
    EXPECT_EQ(be32(d, 0x10), kConnInfoSize - 0x10);
    const AuthBlock back = parse_auth(d);
    EXPECT_EQ(back.inner_seq, 0x31);
    EXPECT_EQ(back.token, auth.token);
    const StreamRequest parsed = parse_stream_request(d);
    EXPECT_EQ(parsed.user, "alice");
    EXPECT_EQ(parsed.civ_port, 57290);
    EXPECT_EQ(parsed.audio_port, 33847);
    EXPECT_EQ(parsed.ident, request.ident);
    EXPECT_EQ(d[0x71], 1) << "transmit audio asked for too";

    const Bytes status = status_packet(auth, request.ident, {false, false, 50012, 50013});
    EXPECT_EQ(parse_status(status).civ_port, 50012);
    EXPECT_FALSE(parse_status(status).refused);
    // The refused flag is read on its own, so it comes through even when both ports are zero.
    EXPECT_TRUE(parse_status(status_packet(auth, request.ident, {true, false, 0, 0})).refused);

    const Bytes login = login_packet(auth, "alice", "s3cret-pw", "labpc");
    EXPECT_EQ(parse_login(login).user, "alice");
    EXPECT_EQ(parse_login(login).password, encode_credential("s3cret-pw"));
    // The bool passed to login_reply_packet is the refusal itself, and login_refused reads it
    // back; the trailing text has no effect on it.
    EXPECT_TRUE(login_refused(login_reply_packet(auth, true, "FTTH")));
    EXPECT_FALSE(login_refused(login_reply_packet(auth, false, "FTTH")));

    // Bytes after the name's NUL (a server's leftovers) are not part of it.
    Bytes info = conninfo_packet(auth, {request.ident, "IC-7610", 1, "shack", 0xC0A80105});
    // A nonzero byte is planted after the name's terminator, and the fields that follow must parse
    // unchanged.
    info[0x48] = 0x7A;
    EXPECT_EQ(parse_conninfo(info).radio_name, "IC-7610");
    EXPECT_EQ(parse_conninfo(info).user_computer, "shack");
    EXPECT_EQ(parse_conninfo(info).busy, 1u);

    const Bytes civ = civ_data_packet(7, Bytes{0xFE, 0xFE, 0xA4, 0xE0, 0x03, 0xFD});
    EXPECT_EQ(civ_data(civ).size(), 6u);
    Bytes lying = civ;
    // The count at 0x11 becomes 64, far more than the 6 bytes present, so civ_data returns nothing
    // rather than read past the end.
    lying[0x11] = 0x40;  // a count past the end is not read
    EXPECT_TRUE(civ_data(lying).empty());
}

// parse_header accepts a datagram only when the length at offset 0 matches its size, except for a
// ping-sized datagram with the ping type at offset 4, which passes with a zero length; an 8-byte
// buffer always fails.
TEST(NetworkPackets, HeaderNeedsItsLengthExceptInARadiosPing) {
    Bytes hello = control_packet(kTypeAreYouThere, 0, 0x2F910000, 0);
    EXPECT_TRUE(parse_header(hello));
    // Changing the length byte makes it disagree with the real size.
    hello[0] = 0x11;
    EXPECT_FALSE(parse_header(hello));
    Bytes ping(kPingSize, 0);
    ping[4] = kTypePing;
    EXPECT_TRUE(parse_header(ping));
    EXPECT_FALSE(parse_header(Bytes(8, 0)));
}

// Two engines wired back to back through a lossy "wire" the test controls.
struct Pair {
    StreamEngine a{0xA1};
    StreamEngine b{0xB2};
    SteadyTime now = SteadyTime{} + 1h;
    std::vector<Bytes> to_b;
    std::vector<Bytes> to_a;
    // Holds what b has released in order through take_ready, gathered across all deliveries.
    std::vector<Bytes> fresh_at_b;

    Pair() {
        a.set_peer(b.own_id());
        b.set_peer(a.own_id());
        a.start(now);
        b.start(now);
    }
    // Shuttles datagrams in rounds, capped at 10, and replies made in one round cross in the next;
    // lose may drop only datagrams bound for b, and take runs after each one b receives so its
    // ordered output is never missed.
    void deliver(const std::function<bool(const Bytes&)>& lose = {}) {
        for (int round = 0; round < 10 && (!to_b.empty() || !to_a.empty()); ++round) {
            auto ab = std::move(to_b);
            auto ba = std::move(to_a);
            // A moved-from vector is valid but unspecified, so clearing it makes sure the engines
            // append into empty queues.
            to_b.clear();
            to_a.clear();
            for (auto& d : ab) {
                if (lose && lose(d)) continue;
                (void)b.receive(d, now, to_a);
                take();
            }
            for (auto& d : ba) (void)a.receive(d, now, to_b);
        }
    }
    void take() {
        for (auto& d : b.take_ready()) fresh_at_b.push_back(std::move(d));
    }
    // Each 10 ms step ticks both engines so their timers can emit retransmit requests, idles and
    // pings, then carries the results across.
    void run(Duration total) {
        for (Duration t{}; t < total; t += 10ms) {
            now += 10ms;
            a.tick(now, to_b);
            b.tick(now, to_a);
            take();
            deliver();
        }
    }
};

// Seq 0 reaches b and is handed on, while 3 and 4 are held behind the hole left by 1 and 2, so one
// packet is fresh and two are missing until the resends arrive.
TEST(NetworkEngine, ALostPacketIsAskedForAndSentAgainOnce) {
    Pair p;
    for (std::uint8_t i = 0; i < 5; ++i) p.to_b.push_back(p.a.track(civ_data_packet(i, Bytes{i, 0xFD}), p.now));
    // The second and third are lost on the way.
    p.deliver([](const Bytes& d) { return d.size() > kHeaderSize && (d[0x15] == 1 || d[0x15] == 2); });
    EXPECT_EQ(p.b.missing(), 2u);
    EXPECT_EQ(p.fresh_at_b.size(), 1u) << "what came after the hole waits for it";
    p.run(150ms);
    EXPECT_EQ(p.b.missing(), 0u);
    EXPECT_EQ(p.a.stats().resent, 2u);
    std::vector<std::uint8_t> firsts;
    for (auto& d : p.fresh_at_b) firsts.push_back(d[0x15]);
    EXPECT_EQ(firsts, (std::vector<std::uint8_t>{0, 1, 2, 3, 4})) << "each exactly once, in order";
}

// The sender has tracked nothing, so it cannot serve a request for 999 and answers with a single
// header-sized idle.
TEST(NetworkEngine, RequestsForWhatIsNoLongerKeptGetAnIdleAndHolesAreForgottenAfterFourAsks) {
    StreamEngine sender{1};
    sender.set_peer(2);
    std::vector<Bytes> out;
    sender.receive(control_packet(kTypeRetransmit, 999, 2, 1), SteadyTime{}, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].size(), kHeaderSize);
    EXPECT_EQ(le16(out[0], 6), 999) << "an idle under the missing number closes the hole";
    EXPECT_EQ(sender.stats().idle_for_missing, 1u);

    // The list form, in both dialects: each number twice, and [first, last] ranges.
    StreamEngine kept{1};
    kept.set_peer(2);
    for (int i = 0; i < 8; ++i) (void)kept.track(civ_data_packet(0, Bytes{0xFD}), SteadyTime{});
    Bytes list = control_packet(kTypeRetransmit, 0, 2, 1);
    // The entries are read in pairs: an equal pair names one seq and an unequal pair a range, so
    // {2,2,5,7} asks for 2 and then 5 through 7.
    for (std::uint16_t s : {2, 2, 5, 7}) {
        list.push_back(static_cast<std::uint8_t>(s));
        list.push_back(0);
    }
    // The length at offset 0 is rewritten after the list is appended, or parse_header would reject
    // the datagram.
    put_le32(list, 0, static_cast<std::uint32_t>(list.size()));
    out.clear();
    kept.receive(list, SteadyTime{}, out);
    std::vector<std::uint16_t> seqs;
    for (auto& d : out) seqs.push_back(le16(d, 6));
    EXPECT_EQ(seqs, (std::vector<std::uint16_t>{2, 5, 6, 7}));

    StreamEngine receiver{2};
    receiver.set_peer(1);
    const SteadyTime t0 = SteadyTime{} + 1h;
    receiver.start(t0);
    Bytes later = control_packet(kTypeData, 3, 1, 2);  // 1 and 2 never come
    out.clear();
    receiver.receive(later, t0, out);
    int asks = 0;
    // Ten ticks 100 ms apart: the retransmit requests stop after kAsksPerHole, and then both holes
    // count as given up.
    for (int i = 1; i <= 10; ++i) {
        out.clear();
        receiver.tick(t0 + i * 100ms, out);
        asks += static_cast<int>(
            std::count_if(out.begin(), out.end(), [](const Bytes& d) { return le16(d, 4) == kTypeRetransmit; }));
    }
    EXPECT_EQ(asks, StreamEngine::kAsksPerHole);
    EXPECT_EQ(receiver.stats().given_up, 2u);
    // The packet after the holes given up is handed on.
    Bytes data = civ_data_packet(0, Bytes{0xFD});
    // Seq 4 comes after the held 3, so once the holes are given up it is released and take_ready
    // returns it.
    put_le16(data, 6, 4);
    out.clear();
    EXPECT_EQ(receiver.receive(data, t0 + 2s, out), StreamEngine::Arrival::Held);
    EXPECT_EQ(receiver.take_ready().size(), 1u);
}

TEST(NetworkEngine, IdlesAndPingsKeepTime) {
    // Pings every 500 ms and idles every 100 ms, as the counts below show.
    StreamEngine e{1, {500ms, 100ms, 100ms}};
    e.set_peer(2);
    const SteadyTime t0 = SteadyTime{} + 1h;
    std::vector<Bytes> out;
    e.tick(t0, out);
    EXPECT_TRUE(out.empty()) << "not started";
    e.start(t0);
    int idles = 0;
    int pings = 0;
    for (int ms = 0; ms <= 1000; ms += 10) {
        out.clear();
        e.tick(t0 + std::chrono::milliseconds(ms), out);
        for (auto& d : out) {
            // An idle is a data-type datagram with nothing past the header.
            idles += d.size() == kHeaderSize && le16(d, 4) == kTypeData;
            pings += le16(d, 4) == kTypePing;
        }
        // A tracked send puts the next idle off.
        if (ms == 450) (void)e.track(civ_data_packet(0, Bytes{0xFD}), t0 + 450ms);
    }
    EXPECT_EQ(pings, 3);  // 0, 500, 1000 ms
    EXPECT_EQ(idles, 9);  // every 100 ms, minus the one the data at 450 ms replaced
    // A ping is answered with the ids swapped, flag 1, the same seq and payload.
    Bytes ping(kPingSize, 0);
    // A zero length passes only because parse_header exempts ping-sized pings; the ids at 8 and 12
    // are the peer's and then this engine's.
    put_le32(ping, 0, 0);
    put_le16(ping, 4, kTypePing);
    put_le16(ping, 6, 77);
    put_le32(ping, 8, 2);
    put_le32(ping, 12, 1);
    put_le32(ping, 0x11, 0xDEADBEEF);
    out.clear();
    EXPECT_EQ(e.receive(ping, t0, out), StreamEngine::Arrival::Handled);
    ASSERT_EQ(out.size(), 1u);
    // In the reply the ids swap places: this engine's id (1) comes first and the peer's (2)
    // second.
    EXPECT_EQ(le32(out[0], 8), 1u);
    EXPECT_EQ(le32(out[0], 12), 2u);
    EXPECT_EQ(out[0][0x10], 1);
    EXPECT_EQ(le16(out[0], 6), 77);
    EXPECT_EQ(le32(out[0], 0x11), 0xDEADBEEF);
}

}  // namespace
}  // namespace veltrana::comm::net
