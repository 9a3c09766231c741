/*
 * Builds and parses the fixed-layout datagrams of the remote protocol, and runs the sequencing
 * engine for each stream. The free functions write header fields little-endian and most payload
 * fields big-endian, at fixed offsets. Each builder starts from control_packet or auth_packet, and
 * each parser returns a default value or nullopt when the datagram is too short. StreamEngine
 * stamps outgoing tracked packets in track() and keeps recent ones for retransmit requests.
 * receive() records incoming numbers, holds data that arrives after a hole and hands it to ready_
 * in order through release(). The caller drives tick() at next_due() and drains delivered payloads
 * with take_ready().
 */
#include "comm/network_protocol.hpp"

#include <algorithm>
#include <cstring>

namespace veltrana::comm::net {
namespace {

// The substitution of printable ASCII (32..126), indexed by character + position.
constexpr std::string_view kCredentialTable =
    "G]LBf #FNWE=gv`Ab9Y-h~|e}I)rsx!nZ^J>q,*T<:cOCu'y[5pHkVo42l0am{/Kd8+.P@?U37%w$&tj(SMi\"\\D16X;zQ_R";
// The table must cover exactly the 95 printable characters, because encode indexes it by p - 32
// and p always stays within 32..126.
static_assert(kCredentialTable.size() == 95);

constexpr int kFirstPrintable = 32;
constexpr int kLastPrintable = 126;

// Adds the position to the character code and folds any result above 126 back into the printable
// range. For example, byte 120 at position 10 gives 130, which folds to 32 + 130 % 127 = 35.
// Callers pass printable bytes and positions below 16, so p is at most 141, and the fold lands in
// 32..46.
int credential_index(int byte, int position) {
    int p = byte + position;
    if (p > kLastPrintable) p = kFirstPrintable + p % (kLastPrintable + 1);
    return p;
}

// True when `size` bytes starting at `at` lie inside d. The readers below return 0 instead of
// reading past the end.
bool fits(std::span<const std::uint8_t> d, std::size_t at, std::size_t size) { return at + size <= d.size(); }

// Fills the auth block at 0x10..0x1F and leaves bytes 0x18..0x19 untouched. The big-endian length
// at 0x10 counts only the bytes after the 16-byte header, so d must already have its final size: a
// 0x80 login packet gets 0x70 there.
void put_auth(Bytes& d, const AuthBlock& a) {
    put_be32(d, 0x10, static_cast<std::uint32_t>(d.size() - kHeaderSize));
    d[0x14] = a.reqrep;
    d[0x15] = a.reqtype;
    put_be16(d, 0x16, a.inner_seq);
    std::copy(a.token_request.begin(), a.token_request.end(), d.begin() + 0x1A);
    std::copy(a.token.begin(), a.token.end(), d.begin() + 0x1C);
}

}  // namespace

// Each reader yields 0 for a field that runs past the datagram, so a truncated packet reads as
// zeros instead of failing.
std::uint16_t le16(std::span<const std::uint8_t> d, std::size_t at) {
    return fits(d, at, 2) ? static_cast<std::uint16_t>(d[at] | d[at + 1] << 8) : 0;
}
std::uint32_t le32(std::span<const std::uint8_t> d, std::size_t at) {
    if (!fits(d, at, 4)) return 0;
    return static_cast<std::uint32_t>(d[at]) | static_cast<std::uint32_t>(d[at + 1]) << 8 |
           static_cast<std::uint32_t>(d[at + 2]) << 16 | static_cast<std::uint32_t>(d[at + 3]) << 24;
}
std::uint16_t be16(std::span<const std::uint8_t> d, std::size_t at) {
    return fits(d, at, 2) ? static_cast<std::uint16_t>(d[at] << 8 | d[at + 1]) : 0;
}
std::uint32_t be32(std::span<const std::uint8_t> d, std::size_t at) {
    if (!fits(d, at, 4)) return 0;
    return static_cast<std::uint32_t>(d[at]) << 24 | static_cast<std::uint32_t>(d[at + 1]) << 16 |
           static_cast<std::uint32_t>(d[at + 2]) << 8 | static_cast<std::uint32_t>(d[at + 3]);
}
// The writers do not check bounds: the caller must size d to hold at + 2 or at + 4 bytes first.
void put_le16(Bytes& d, std::size_t at, std::uint16_t v) {
    d[at] = static_cast<std::uint8_t>(v);
    d[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void put_le32(Bytes& d, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) d[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void put_be16(Bytes& d, std::size_t at, std::uint16_t v) {
    d[at] = static_cast<std::uint8_t>(v >> 8);
    d[at + 1] = static_cast<std::uint8_t>(v);
}
void put_be32(Bytes& d, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) d[at + i] = static_cast<std::uint8_t>(v >> (8 * (3 - i)));
}

std::string text_field(std::span<const std::uint8_t> d, std::size_t at, std::size_t size) {
    std::string out;
    // Stops at the field end, the datagram end or the first NUL, whichever comes first. A field
    // with no NUL yields all `size` bytes.
    for (std::size_t i = at; i < at + size && i < d.size() && d[i] != 0; ++i) out.push_back(static_cast<char>(d[i]));
    return out;
}

void put_text(Bytes& d, std::size_t at, std::size_t size, std::string_view text) {
    // The whole field is zeroed first, so shorter text is followed by NUL padding.
    std::fill(d.begin() + static_cast<std::ptrdiff_t>(at), d.begin() + static_cast<std::ptrdiff_t>(at + size), 0);
    // One NUL at least: a peer may compare the field as a C string.
    const std::size_t n = std::min(text.size(), size - 1);
    // With size 16 and a 20-character text, 15 bytes are copied and the 16th stays 0.
    std::memcpy(d.data() + at, text.data(), n);
}

// Encodes one character per position into a zero-filled array. The loop stops at 16 characters or
// at the first non-printable one, and that slot and every later slot stay 0, which
// decode_credential reads as the end.
Credential encode_credential(std::string_view text) {
    Credential out{};
    for (std::size_t i = 0; i < text.size() && i < out.size(); ++i) {
        const int byte = static_cast<unsigned char>(text[i]);
        if (byte < kFirstPrintable || byte > kLastPrintable) break;
        const int p = credential_index(byte, static_cast<int>(i));
        out[i] = static_cast<std::uint8_t>(kCredentialTable[static_cast<std::size_t>(p - kFirstPrintable)]);
    }
    return out;
}

// Reverses encode_credential. For each byte it finds the byte's table index, adds 32 to get p,
// then tries all 95 characters for the one that maps to p at this position. It stops at a NUL,
// after 16 bytes, or at a byte that is not in the table or has no match.
std::string decode_credential(std::span<const std::uint8_t> field) {
    std::string out;
    for (std::size_t i = 0; i < field.size() && i < 16 && field[i] != 0; ++i) {
        const auto at = kCredentialTable.find(static_cast<char>(field[i]));
        if (at == std::string_view::npos) break;
        const int p = static_cast<int>(at) + kFirstPrintable;
        // The byte whose index (byte + position, folded above 126) is p.
        int found = -1;
        for (int byte = kFirstPrintable; byte <= kLastPrintable; ++byte) {
            if (credential_index(byte, static_cast<int>(i)) == p) {
                found = byte;
                break;
            }
        }
        if (found < 0) break;
        out.push_back(static_cast<char>(found));
    }
    return out;
}

std::optional<Header> parse_header(std::span<const std::uint8_t> d) {
    // Size limits are checked before any field is read.
    if (d.size() < kHeaderSize || d.size() > kLargestDatagram) return std::nullopt;
    Header h{le32(d, 0), le16(d, 4), le16(d, 6), le32(d, 8), le32(d, 12)};
    // A 0x15-byte ping may carry length 0. Every other datagram must state its exact size, so a
    // 0x15-byte datagram whose length reads 0x14 is rejected.
    const bool ping_without_length = h.length == 0 && h.type == kTypePing && d.size() == kPingSize;
    if (h.length != d.size() && !ping_without_length) return std::nullopt;
    return h;
}

// Returns a bare 16-byte header whose length field is 16; idles, retransmit requests and session
// packets use this form.
Bytes control_packet(std::uint16_t type, std::uint16_t seq, std::uint32_t sender, std::uint32_t receiver) {
    Bytes d(kHeaderSize, 0);
    put_le32(d, 0, kHeaderSize);
    put_le16(d, 4, type);
    put_le16(d, 6, seq);
    put_le32(d, 8, sender);
    put_le32(d, 12, receiver);
    return d;
}

// A datagram shorter than 0x20 bytes gives the default block (reqrep 1, zero tokens). Bytes
// 0x18..0x19 are not read.
AuthBlock parse_auth(std::span<const std::uint8_t> d) {
    AuthBlock a;
    if (d.size() < 0x20) return a;
    a.reqrep = d[0x14];
    a.reqtype = d[0x15];
    a.inner_seq = be16(d, 0x16);
    std::copy(d.begin() + 0x1A, d.begin() + 0x1C, a.token_request.begin());
    std::copy(d.begin() + 0x1C, d.begin() + 0x20, a.token.begin());
    return a;
}

// The LE length at offset 0 holds the full size, while put_auth's BE field at 0x10 holds size
// minus 16.
Bytes auth_packet(std::size_t size, const AuthBlock& auth) {
    Bytes d(size, 0);
    put_le32(d, 0, static_cast<std::uint32_t>(size));
    put_auth(d, auth);
    return d;
}

// The user and password go at 0x40 and 0x50 in credential form; the computer name goes as plain
// NUL-padded text at 0x60.
Bytes login_packet(const AuthBlock& auth, std::string_view user, std::string_view password, std::string_view computer) {
    Bytes d = auth_packet(kLoginSize, auth);
    const Credential u = encode_credential(user);
    const Credential p = encode_credential(password);
    std::copy(u.begin(), u.end(), d.begin() + 0x40);
    std::copy(p.begin(), p.end(), d.begin() + 0x50);
    put_text(d, 0x60, 16, computer);
    return d;
}

// Only the user is decoded, and the password stays in its encoded form. A datagram under 0x80
// bytes yields an empty request.
LoginRequest parse_login(std::span<const std::uint8_t> d) {
    LoginRequest r;
    if (d.size() < kLoginSize) return r;
    r.user = decode_credential(d.subspan(0x40, 16));
    std::copy(d.begin() + 0x50, d.begin() + 0x60, r.password.begin());
    r.computer = text_field(d, 0x60, 16);
    return r;
}

Bytes login_reply_packet(const AuthBlock& auth, bool refused, std::string_view label) {
    Bytes d = auth_packet(kLoginReplySize, auth);
    // A refusal is kLoginRefused in the LE32 at 0x30, which login_refused reads back; an accepted
    // reply leaves that field 0.
    if (refused) put_le32(d, 0x30, kLoginRefused);
    put_text(d, 0x40, 16, label);
    return d;
}

bool login_refused(std::span<const std::uint8_t> reply) { return le32(reply, 0x30) == kLoginRefused; }

std::uint32_t result_field(std::span<const std::uint8_t> packet) { return le32(packet, 0x30); }

// Lists exactly one radio: a BE16 count of 1 at 0x40, then a radio record starting at 0x42.
Bytes capabilities_packet(const AuthBlock& auth, const RadioRecord& radio) {
    Bytes d = auth_packet(kCapabilitiesHeader + kRadioRecordSize, auth);
    put_be16(d, 0x40, 1);
    const std::size_t r = kCapabilitiesHeader;
    std::copy(radio.ident.begin(), radio.ident.end(), d.begin() + r);
    put_text(d, r + 0x10, 32, radio.name);
    put_text(d, r + 0x30, 32, "ICOM_VAUDIO");
    put_le16(d, r + 0x50, 0x073F);
    d[r + 0x52] = radio.civ_address;
    put_be16(d, r + 0x53, radio.rx_rates);
    put_be16(d, r + 0x55, radio.tx_rates);
    // The flag is set whenever any transmit rate is offered.
    d[r + 0x57] = radio.tx_rates != 0 ? 0x01 : 0x00;
    put_be32(d, r + 0x5A, radio.baud);
    return d;
}

std::optional<RadioRecord> parse_capabilities(std::span<const std::uint8_t> d) {
    // A count of 0 or a packet too short for one record gives nullopt. Only the first record is
    // read, even when the count is larger.
    if (d.size() < kCapabilitiesHeader + kRadioRecordSize || be16(d, 0x40) == 0) return std::nullopt;
    const std::size_t r = kCapabilitiesHeader;
    RadioRecord radio;
    std::copy(d.begin() + r, d.begin() + r + 16, radio.ident.begin());
    radio.name = text_field(d, r + 0x10, 32);
    radio.civ_address = d[r + 0x52];
    radio.baud = be32(d, r + 0x5A);
    radio.rx_rates = be16(d, r + 0x53);
    radio.tx_rates = be16(d, r + 0x55);
    return radio;
}

Bytes conninfo_packet(const AuthBlock& auth, const ConnInfo& info) {
    Bytes d = auth_packet(kConnInfoSize, auth);
    std::copy(info.ident.begin(), info.ident.end(), d.begin() + 0x20);
    put_text(d, 0x40, 32, info.radio_name);
    // busy is written LE while the user address at 0x84 is BE, and parse_conninfo reads each with
    // the same byte order.
    put_le32(d, 0x60, info.busy);
    put_text(d, 0x64, 16, info.user_computer);
    put_be32(d, 0x84, info.user_address);
    return d;
}

ConnInfo parse_conninfo(std::span<const std::uint8_t> d) {
    ConnInfo info;
    if (d.size() < kConnInfoSize) return info;
    std::copy(d.begin() + 0x20, d.begin() + 0x30, info.ident.begin());
    info.radio_name = text_field(d, 0x40, 32);
    info.busy = le32(d, 0x60);
    info.user_computer = text_field(d, 0x64, 16);
    info.user_address = be32(d, 0x84);
    return info;
}

// Uses the same 0x90 size and the same ident and radio-name layout at 0x20 and 0x40 as the
// connection info; the user goes at 0x60 in credential form.
Bytes stream_request_packet(const AuthBlock& auth, const StreamRequest& request) {
    Bytes d = auth_packet(kConnInfoSize, auth);
    std::copy(request.ident.begin(), request.ident.end(), d.begin() + 0x20);
    put_text(d, 0x40, 32, request.radio_name);
    const Credential user = encode_credential(request.user);
    std::copy(user.begin(), user.end(), d.begin() + 0x60);
    // Bytes 0x70 and 0x71 are set to 1 whatever the request holds, and parse_stream_request does
    // not read them.
    d[0x70] = 1;
    d[0x71] = 1;
    d[0x72] = request.rx_codec;
    d[0x73] = request.tx_codec;
    put_be32(d, 0x74, request.rx_rate);
    put_be32(d, 0x78, request.tx_rate);
    // Ports are written as 32-bit BE values; the parser cuts them back to 16 bits.
    put_be32(d, 0x7C, request.civ_port);
    put_be32(d, 0x80, request.audio_port);
    put_be32(d, 0x84, request.tx_buffer_ms);
    d[0x88] = 0x01;
    return d;
}

StreamRequest parse_stream_request(std::span<const std::uint8_t> d) {
    StreamRequest r;
    if (d.size() < kConnInfoSize) return r;
    std::copy(d.begin() + 0x20, d.begin() + 0x30, r.ident.begin());
    r.radio_name = text_field(d, 0x40, 32);
    r.user = decode_credential(d.subspan(0x60, 16));
    r.civ_port = static_cast<std::uint16_t>(be32(d, 0x7C));
    r.audio_port = static_cast<std::uint16_t>(be32(d, 0x80));
    r.rx_codec = d[0x72];
    r.tx_codec = d[0x73];
    r.rx_rate = be32(d, 0x74);
    r.tx_rate = be32(d, 0x78);
    r.tx_buffer_ms = be32(d, 0x84);
    return r;
}

Bytes status_packet(const AuthBlock& auth, const RadioIdent& ident, const Status& status) {
    Bytes d = auth_packet(kStatusSize, auth);
    std::copy(ident.begin(), ident.end(), d.begin() + 0x20);
    // A refused status sets kRequestRefused (all ones) at 0x30, a different value from a login
    // reply's refusal.
    if (status.refused) put_le32(d, 0x30, kRequestRefused);
    d[0x40] = status.disconnected ? 1 : 0;
    put_be16(d, 0x42, status.civ_port);
    put_be16(d, 0x46, status.audio_port);
    return d;
}

Status parse_status(std::span<const std::uint8_t> d) {
    Status s;
    if (d.size() < kStatusSize) return s;
    s.refused = le32(d, 0x30) == kRequestRefused;
    s.disconnected = d[0x40] == 1;
    s.civ_port = be16(d, 0x42);
    s.audio_port = be16(d, 0x46);
    return s;
}

// The result goes LE at 0x30, where result_field reads it.
Bytes token_packet(const AuthBlock& auth, std::uint32_t result) {
    Bytes d = auth_packet(kTokenSize, auth);
    put_le32(d, 0x30, result);
    return d;
}

// Builds a 0x16-byte CI-V open or close: marker 0xC0 at 0x10, the inner sequence BE at 0x13, and 4
// at 0x15 to open or 0 to close. The header's type and seq are left 0.
Bytes civ_open_packet(std::uint16_t inner_seq, bool open) {
    Bytes d(kCivOpenSize, 0);
    put_le32(d, 0, kCivOpenSize);
    d[0x10] = 0xC0;
    d[0x11] = 0x01;
    put_be16(d, 0x13, inner_seq);
    d[0x15] = open ? 0x04 : 0x00;
    return d;
}

bool is_civ_open(std::span<const std::uint8_t> d, bool& open) {
    // Accepts only the exact size and marker. Any nonzero byte at 0x15 counts as open, and `open`
    // is left untouched when the function returns false.
    if (d.size() != kCivOpenSize || d[0x10] != 0xC0) return false;
    open = d[0x15] != 0;
    return true;
}

// The CI-V bytes follow a 0x15-byte header carrying marker 0xC1 and their count LE at 0x11, so 6
// CI-V bytes make a 27-byte datagram.
Bytes civ_data_packet(std::uint16_t inner_seq, std::span<const std::uint8_t> civ) {
    Bytes d(kCivDataHeader + civ.size(), 0);
    put_le32(d, 0, static_cast<std::uint32_t>(d.size()));
    d[0x10] = 0xC1;
    put_le16(d, 0x11, static_cast<std::uint16_t>(civ.size()));
    put_be16(d, 0x13, inner_seq);
    std::copy(civ.begin(), civ.end(), d.begin() + kCivDataHeader);
    return d;
}

std::span<const std::uint8_t> civ_data(std::span<const std::uint8_t> d) {
    // A packet with no payload is not treated as data.
    if (d.size() <= kCivDataHeader || d[0x10] != 0xC1) return {};
    // The count field is trusted only when it agrees with the datagram.
    const std::size_t n = le16(d, 0x11);
    if (n != d.size() - kCivDataHeader) return {};
    return d.subspan(kCivDataHeader, n);
}

// ---------------------------------------------------------------------------

StreamEngine::StreamEngine(std::uint32_t own_id, StreamTimers timers) : own_id_(own_id), timers_(timers) {}

// Returns an untracked header addressed from own_id_ to peer_id_, carrying the seq the caller
// passes.
Bytes StreamEngine::control(std::uint16_t type, std::uint16_t seq) const {
    return control_packet(type, seq, own_id_, peer_id_);
}

// Pads a datagram under 16 bytes to a full header, then overwrites the length, seq and both ids
// while leaving the type alone. The kept copy is the stamped one, so a resend is byte-identical.
// Once more than 500 packets are kept, the oldest is dropped. tx_seq_ wraps from 65535 to 0. Each
// tracked send also postpones the next idle through last_tracked_.
Bytes StreamEngine::track(Bytes d, SteadyTime now) {
    if (d.size() < kHeaderSize) d.resize(kHeaderSize, 0);
    put_le32(d, 0, static_cast<std::uint32_t>(d.size()));
    put_le16(d, 6, tx_seq_);
    put_le32(d, 8, own_id_);
    put_le32(d, 12, peer_id_);
    sent_.emplace_back(tx_seq_, d);
    if (sent_.size() > kSentKept) sent_.pop_front();
    ++tx_seq_;
    last_tracked_ = now;
    return d;
}

// A second call while running changes nothing. The first ping is due at once, the first idle one
// idle_period later, and the first retransmit check one retransmit_period later.
void StreamEngine::start(SteadyTime now) {
    if (running_) return;
    running_ = true;
    last_tracked_ = now;
    next_ping_ = now;
    next_request_ = now + timers_.retransmit_period;
}

// Searches linearly through up to 500 kept packets and resends the kept copy unchanged.
void StreamEngine::answer_request(std::uint16_t seq, std::vector<Bytes>& out) {
    const auto kept = std::find_if(sent_.begin(), sent_.end(), [seq](const auto& p) { return p.first == seq; });
    if (kept != sent_.end()) {
        ++stats_.resent;
        out.push_back(kept->second);
        return;
    }
    // No longer kept: an idle under that number closes the peer's hole.
    ++stats_.idle_for_missing;
    out.push_back(control(kTypeData, seq));
}

bool StreamEngine::record(std::uint16_t seq) {
    // Takes the distance from rx_next_ as a signed 16-bit difference so that wrap is handled: with
    // rx_next_ 65534 and seq 2, ahead is 4. Zero means the expected packet, a positive distance
    // means packets were skipped, and a negative one means a hole being filled or a duplicate.
    const auto ahead = static_cast<std::int16_t>(static_cast<std::uint16_t>(seq - rx_next_));
    if (ahead == 0) {
        ++rx_next_;
        return true;
    }
    if (ahead > 0) {
        if (static_cast<std::size_t>(ahead) > kMaxMissing) {
            // Too far for a hole: the peer restarted its count, or a long outage.
            missing_.clear();
            flush_held();
            deliver_next_ = seq;
        } else {
            // For example, with rx_next_ 10 and seq 13, holes 10, 11 and 12 are added, each asked
            // zero times.
            for (std::uint16_t s = rx_next_; s != seq; ++s) missing_.emplace(s, 0);
            if (missing_.size() > kMaxMissing) missing_.clear();  // release() then skips them
        }
        rx_next_ = static_cast<std::uint16_t>(seq + 1);
        return true;
    }
    // A late packet counts only if its number is still an open hole; numbers already received or
    // given up count as duplicates.
    if (missing_.erase(seq) > 0) return true;
    ++stats_.duplicates;
    return false;
}

StreamEngine::Arrival StreamEngine::receive(std::span<const std::uint8_t> d, SteadyTime now, std::vector<Bytes>& out) {
    // Every datagram with a valid header refreshes last_heard_, even one then rejected as a
    // malformed ping.
    const auto header = parse_header(d);
    if (!header) return Arrival::Invalid;
    last_heard_ = now;
    switch (header->type) {
        case kTypePing: {
            if (d.size() != kPingSize) return Arrival::Invalid;
            // Byte 0x10 set to 0 marks a ping request. The reply echoes it with sender and
            // receiver swapped and 0x10 set to 1. A ping reply advances ping_seq_ only when it
            // answers the current ping, so the next tick pings under the new number.
            if (d[0x10] == 0) {
                Bytes reply(d.begin(), d.end());
                put_le32(reply, 0, kPingSize);
                put_le32(reply, 8, own_id_);
                put_le32(reply, 12, header->sender);
                reply[0x10] = 1;
                out.push_back(std::move(reply));
            } else if (header->seq == ping_seq_) {
                ++ping_seq_;
            }
            return Arrival::Handled;
        }
        case kTypeRetransmit: {
            // A bare header asks for its own seq.
            if (d.size() == kHeaderSize) {
                answer_request(header->seq, out);
                return Arrival::Handled;
            }
            // The list form: numbers in pairs, read as ranges [first, last] (a pair of
            // one number twice is that number); a range of more than 16 is two numbers.
            std::vector<std::uint16_t> wanted;
            // count is the number of 16-bit values after the header; an odd trailing byte is
            // ignored, and an unpaired last value is taken alone.
            const std::size_t count = (d.size() - kHeaderSize) / 2;
            for (std::size_t i = 0; i < count; i += 2) {
                const std::uint16_t first = le16(d, kHeaderSize + 2 * i);
                if (i + 1 >= count) {
                    wanted.push_back(first);
                    break;
                }
                const std::uint16_t last = le16(d, kHeaderSize + 2 * i + 2);
                // The width is computed mod 65536. A wrapping pair (65535, 1) has width 2 and
                // yields 65535, 0 and 1. A reversed pair such as (5, 3) gives a width of 65534 and
                // is taken as two numbers.
                const auto width = static_cast<std::uint16_t>(last - first);
                if (width > 16) {
                    wanted.push_back(first);
                    wanted.push_back(last);
                    continue;
                }
                for (std::uint16_t k = 0; k <= width; ++k) wanted.push_back(static_cast<std::uint16_t>(first + k));
            }
            // Sorting and removing duplicates leaves one answer per number, even when ranges
            // overlap.
            std::sort(wanted.begin(), wanted.end());
            wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
            for (std::uint16_t s : wanted) answer_request(s, out);
            return Arrival::Handled;
        }
        case kTypeData: {
            if (!record(header->seq)) return Arrival::Duplicate;
            // Idles are stored as empty entries, so release() steps past their numbers without
            // handing anything on.
            held_[header->seq] = d.size() == kHeaderSize ? Bytes{} : Bytes(d.begin(), d.end());
            release();
            // Held is returned even when release() has already moved the packet to ready_; the
            // caller collects it with take_ready().
            return d.size() == kHeaderSize ? Arrival::Handled : Arrival::Held;
        }
        // Any other type, including the session types 3 to 6, passes to the caller without
        // changing engine state beyond last_heard_.
        default: return Arrival::Fresh;
    }
}

void StreamEngine::tick(SteadyTime now, std::vector<Bytes>& out) {
    if (!running_) return;
    // An idle is a tracked empty data packet, sent when nothing tracked has gone out for
    // idle_period.
    if (now - last_tracked_ >= timers_.idle_period) out.push_back(track(control(kTypeData, 0), now));
    if (now >= next_ping_) {
        Bytes ping(kPingSize, 0);
        put_le32(ping, 0, kPingSize);
        put_le16(ping, 4, kTypePing);
        put_le16(ping, 6, ping_seq_);
        put_le32(ping, 8, own_id_);
        put_le32(ping, 12, peer_id_);
        // The ping carries ping_seq_ and a counter in bytes 0x11..0x14 that rises with each ping
        // sent; byte 0x10 stays 0, marking a request.
        put_le32(ping, 0x11, ++ping_payload_);
        out.push_back(std::move(ping));
        next_ping_ = now + timers_.ping_period;
    }
    if (now >= next_request_) {
        next_request_ = now + timers_.retransmit_period;
        std::vector<std::uint16_t> asked;
        for (auto it = missing_.begin(); it != missing_.end();) {
            // Each period raises every hole's ask count. A hole is dropped on the fifth period,
            // after 4 asks, and the release() below then lets held packets past it.
            if (++it->second > kAsksPerHole) {
                ++stats_.given_up;
                it = missing_.erase(it);
                continue;
            }
            asked.push_back(it->first);
            ++it;
        }
        release();
        // A single hole is requested with a bare header carrying its number. Several holes go as a
        // list in which each number is written twice, a one-number range in the form receive()
        // reads.
        if (asked.size() == 1) {
            ++stats_.requests;
            out.push_back(control(kTypeRetransmit, asked.front()));
        } else if (!asked.empty()) {
            ++stats_.requests;
            Bytes list = control(kTypeRetransmit, 0);
            for (std::uint16_t s : asked) {
                for (int twice = 0; twice < 2; ++twice) {
                    list.push_back(static_cast<std::uint8_t>(s));
                    list.push_back(static_cast<std::uint8_t>(s >> 8));
                }
            }
            // The length field is rewritten after the list is appended.
            put_le32(list, 0, static_cast<std::uint32_t>(list.size()));
            out.push_back(std::move(list));
        }
    }
}

void StreamEngine::release() {
    // Walks deliver_next_ toward rx_next_. A held entry moves to ready_ (idles are dropped), an
    // open hole stops the walk, and a number that is neither held nor missing is skipped.
    while (deliver_next_ != rx_next_) {
        const auto kept = held_.find(deliver_next_);
        if (kept != held_.end()) {
            if (!kept->second.empty()) ready_.push_back(std::move(kept->second));
            held_.erase(kept);
        } else if (missing_.count(deliver_next_) > 0) {
            return;  // still asked for
        }
        // Neither kept nor asked for: a hole given up.
        ++deliver_next_;
    }
}

// Called when record() sees a jump too large to track; every held packet is handed on at once.
void StreamEngine::flush_held() {
    // Oldest first, counted from the next to hand on (numbers wrap).
    std::vector<std::pair<std::uint16_t, Bytes>> rest(held_.begin(), held_.end());
    // For example, with deliver_next_ 65530, seq 65533 (distance 3) comes before seq 2 (distance
    // 8).
    std::sort(rest.begin(), rest.end(), [this](const auto& a, const auto& b) {
        return static_cast<std::uint16_t>(a.first - deliver_next_) <
               static_cast<std::uint16_t>(b.first - deliver_next_);
    });
    for (auto& [seq, d] : rest) {
        if (!d.empty()) ready_.push_back(std::move(d));
    }
    held_.clear();
}

std::vector<Bytes> StreamEngine::take_ready() {
    std::vector<Bytes> out;
    // The swap hands over the buffer and leaves ready_ empty.
    out.swap(ready_);
    return out;
}

SteadyTime StreamEngine::next_due() const {
    if (!running_) return SteadyTime::max();
    // Returns the earliest of the idle deadline, the next ping and the next retransmit check, even
    // when no hole is open; it returns max() while stopped.
    return std::min({last_tracked_ + timers_.idle_period, next_ping_, next_request_});
}

}  // namespace veltrana::comm::net
