#pragma once
// The datagrams of the radios' UDP remote protocol (three streams: control,
// CI-V, audio) and the engine every stream runs on both sides: the sequence
// numbers, the buffer of sent packets, the requests for what did not arrive, the
// pings and the idles. Pure: the caller sends what it is given and brings the
// clock's time; the client (network_link.hpp) and the simulator's server use it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "comm/civ.hpp"
#include "common/clock.hpp"

namespace veltrana::comm::net {

// Header types (offset 4, LE).
inline constexpr std::uint16_t kTypeData = 0x00;  // data packets and idles (tracked)
inline constexpr std::uint16_t kTypeRetransmit = 0x01;
inline constexpr std::uint16_t kTypeAreYouThere = 0x03;
inline constexpr std::uint16_t kTypeIAmHere = 0x04;
inline constexpr std::uint16_t kTypeDisconnect = 0x05;
inline constexpr std::uint16_t kTypeAreYouReady = 0x06;
inline constexpr std::uint16_t kTypePing = 0x07;

inline constexpr std::size_t kHeaderSize = 0x10;
inline constexpr std::size_t kPingSize = 0x15;
inline constexpr std::size_t kCivOpenSize = 0x16;
inline constexpr std::size_t kCivDataHeader = 0x15;
inline constexpr std::size_t kTokenSize = 0x40;
inline constexpr std::size_t kStatusSize = 0x50;
inline constexpr std::size_t kLoginReplySize = 0x60;
inline constexpr std::size_t kLoginSize = 0x80;
inline constexpr std::size_t kConnInfoSize = 0x90;  // also the stream request's size
inline constexpr std::size_t kCapabilitiesHeader = 0x42;
inline constexpr std::size_t kRadioRecordSize = 0x66;
inline constexpr std::size_t kLargestDatagram = 1500;

// Auth block request types (offset 0x15).
inline constexpr std::uint8_t kAuthLogin = 0x00;
inline constexpr std::uint8_t kAuthTokenRemove = 0x01;
inline constexpr std::uint8_t kAuthTokenAck = 0x02;
inline constexpr std::uint8_t kAuthStream = 0x03;
inline constexpr std::uint8_t kAuthTokenRenew = 0x05;

inline constexpr std::uint32_t kLoginRefused = 0xFEFFFFFF;  // bytes FF FF FF FE read LE
inline constexpr std::uint32_t kRequestRefused = 0xFFFFFFFF;

// Little- and big-endian fields.
std::uint16_t le16(std::span<const std::uint8_t> d, std::size_t at);
std::uint32_t le32(std::span<const std::uint8_t> d, std::size_t at);
std::uint16_t be16(std::span<const std::uint8_t> d, std::size_t at);
std::uint32_t be32(std::span<const std::uint8_t> d, std::size_t at);
void put_le16(Bytes& d, std::size_t at, std::uint16_t v);
void put_le32(Bytes& d, std::size_t at, std::uint32_t v);
void put_be16(Bytes& d, std::size_t at, std::uint16_t v);
void put_be32(Bytes& d, std::size_t at, std::uint32_t v);
// A NUL-padded text field; what follows the first NUL is ignored (servers leave
// other bytes there).
std::string text_field(std::span<const std::uint8_t> d, std::size_t at, std::size_t size);
void put_text(Bytes& d, std::size_t at, std::size_t size, std::string_view text);

// The user name's and the password's 16-byte form: a fixed substitution by
// position, reversible. Cut at 16 characters; a character it cannot carry
// (control or non-ASCII) ends the field.
using Credential = std::array<std::uint8_t, 16>;
Credential encode_credential(std::string_view text);
std::string decode_credential(std::span<const std::uint8_t> field);

struct Header {
    std::uint32_t length = 0;
    std::uint16_t type = 0;
    std::uint16_t seq = 0;
    std::uint32_t sender = 0;
    std::uint32_t receiver = 0;
};
// The common header of a datagram that is at least 16 bytes long and whose length
// field is its size (or 0 in a ping, as radios send them); nullopt otherwise.
std::optional<Header> parse_header(std::span<const std::uint8_t> datagram);

Bytes control_packet(std::uint16_t type, std::uint16_t seq, std::uint32_t sender, std::uint32_t receiver);

// The 16 bytes at 0x10 of the control stream's packets.
struct AuthBlock {
    std::uint8_t reqrep = 1;  // 1 request, 2 reply, 3 unsolicited connection info
    std::uint8_t reqtype = 0;
    std::uint16_t inner_seq = 0;
    std::array<std::uint8_t, 2> token_request{};
    std::array<std::uint8_t, 4> token{};
};
AuthBlock parse_auth(std::span<const std::uint8_t> datagram);  // needs 0x20 bytes
// A packet of `size` bytes: the header (seq left 0, the engine fills it) and the auth block.
Bytes auth_packet(std::size_t size, const AuthBlock& auth);

Bytes login_packet(const AuthBlock& auth, std::string_view user, std::string_view password, std::string_view computer);
struct LoginRequest {
    std::string user;
    Credential password{};
    std::string computer;
};
LoginRequest parse_login(std::span<const std::uint8_t> datagram);  // a 0x80 packet
Bytes login_reply_packet(const AuthBlock& auth, bool refused, std::string_view label);
bool login_refused(std::span<const std::uint8_t> reply);           // a 0x60 packet
std::uint32_t result_field(std::span<const std::uint8_t> packet);  // LE32 at 0x30

using RadioIdent = std::array<std::uint8_t, 16>;
struct RadioRecord {
    RadioIdent ident{};
    std::string name;
    std::uint8_t civ_address = 0;
    std::uint32_t baud = 0;
    // The sample rates offered for receive and transmit audio (0x0008: 48 kHz; 0: no audio).
    std::uint16_t rx_rates = 0x0008;
    std::uint16_t tx_rates = 0x0008;
};
Bytes capabilities_packet(const AuthBlock& auth, const RadioRecord& radio);
// The first radio of a capabilities packet; nullopt when it lists none or is cut.
std::optional<RadioRecord> parse_capabilities(std::span<const std::uint8_t> datagram);

struct ConnInfo {
    RadioIdent ident{};
    std::string radio_name;
    std::uint32_t busy = 0;  // 0 free, 1 in use, 2 not available
    std::string user_computer;
    std::uint32_t user_address = 0;
};
Bytes conninfo_packet(const AuthBlock& auth, const ConnInfo& info);
ConnInfo parse_conninfo(std::span<const std::uint8_t> datagram);

struct StreamRequest {
    RadioIdent ident{};
    std::string radio_name;
    std::string user;
    std::uint16_t civ_port = 0;
    std::uint16_t audio_port = 0;
    // Both directions are always asked for: a server asked for receive audio alone
    // may fail (wfserver 1.60 does). Codec bytes as in network_audio.hpp.
    std::uint8_t rx_codec = 0x04;
    std::uint8_t tx_codec = 0x04;
    std::uint32_t rx_rate = 48000;
    std::uint32_t tx_rate = 48000;
    std::uint32_t tx_buffer_ms = 150;
};
Bytes stream_request_packet(const AuthBlock& auth, const StreamRequest& request);
StreamRequest parse_stream_request(std::span<const std::uint8_t> datagram);

struct Status {
    bool refused = false;
    bool disconnected = false;
    std::uint16_t civ_port = 0;
    std::uint16_t audio_port = 0;
};
Bytes status_packet(const AuthBlock& auth, const RadioIdent& ident, const Status& status);
Status parse_status(std::span<const std::uint8_t> datagram);

Bytes token_packet(const AuthBlock& auth, std::uint32_t result);

// The CI-V stream: open (magic 4) or close (0), and data.
Bytes civ_open_packet(std::uint16_t inner_seq, bool open);
bool is_civ_open(std::span<const std::uint8_t> datagram, bool& open);
Bytes civ_data_packet(std::uint16_t inner_seq, std::span<const std::uint8_t> civ);
// The CI-V bytes of a data packet; empty for anything else.
std::span<const std::uint8_t> civ_data(std::span<const std::uint8_t> datagram);

// One side of one stream: its own id, the peer's, the tracked sequence numbers
// and the buffer of what it sent, the holes in what it received and the
// requests for them, the pings and the idles. Not thread-safe.
struct StreamTimers {
    Duration ping_period = 500ms;
    Duration idle_period = 100ms;
    Duration retransmit_period = 100ms;
};

struct StreamStats {
    std::uint64_t resent = 0;            // packets sent again on request
    std::uint64_t idle_for_missing = 0;  // requests answered with an idle (packet no longer kept)
    std::uint64_t requests = 0;          // retransmit requests sent
    std::uint64_t given_up = 0;          // holes asked for too often, then forgotten
    std::uint64_t duplicates = 0;        // tracked packets received twice
};

class StreamEngine {
public:
    enum class Arrival {
        Invalid,    // not a datagram of the protocol
        Handled,    // a ping, a retransmit request, an idle: nothing for the caller
        Duplicate,  // a tracked packet already received
        Fresh,      // for the caller: a session packet (types 3-6)
        Held,       // tracked data: handed on in order by take_ready()
    };

    static constexpr std::size_t kSentKept = 500;
    static constexpr std::size_t kMaxMissing = 50;
    static constexpr int kAsksPerHole = 4;

    StreamEngine(std::uint32_t own_id, StreamTimers timers = {});

    std::uint32_t own_id() const { return own_id_; }
    std::uint32_t peer_id() const { return peer_id_; }
    void set_peer(std::uint32_t id) { peer_id_ = id; }

    Bytes control(std::uint16_t type, std::uint16_t seq) const;
    // Gives `datagram` the next tracked number and the ids, and keeps a copy for
    // retransmission.
    Bytes track(Bytes datagram, SteadyTime now);
    // Pings and idles from now on (after the hello); stop() ends them.
    void start(SteadyTime now);
    void stop() { running_ = false; }
    bool running() const { return running_; }

    // Looks at an arrived datagram: answers pings and retransmit requests into `out`,
    // records tracked numbers.
    Arrival receive(std::span<const std::uint8_t> datagram, SteadyTime now, std::vector<Bytes>& out);
    // Due idles, pings and retransmit requests into `out`.
    void tick(SteadyTime now, std::vector<Bytes>& out);
    // The tracked data received, in the sender's order: a packet after a hole
    // waits until the hole is filled or given up.
    std::vector<Bytes> take_ready();
    // The next instant tick() has something to do.
    SteadyTime next_due() const;
    SteadyTime last_heard() const { return last_heard_; }
    const StreamStats& stats() const { return stats_; }
    std::size_t missing() const { return missing_.size(); }

private:
    void answer_request(std::uint16_t seq, std::vector<Bytes>& out);
    bool record(std::uint16_t seq);  // false for a duplicate
    void release();
    void flush_held();

    std::uint32_t own_id_;
    std::uint32_t peer_id_ = 0;
    StreamTimers timers_;
    bool running_ = false;
    std::uint16_t tx_seq_ = 1;
    std::deque<std::pair<std::uint16_t, Bytes>> sent_;
    std::uint16_t rx_next_ = 1;
    std::map<std::uint16_t, int> missing_;  // hole -> times asked
    std::uint16_t deliver_next_ = 1;
    std::map<std::uint16_t, Bytes> held_;  // arrived after a hole (idles as empty)
    std::vector<Bytes> ready_;
    std::uint16_t ping_seq_ = 0;
    std::uint32_t ping_payload_ = 0;
    SteadyTime last_tracked_{};
    SteadyTime next_ping_{};
    SteadyTime next_request_{};
    SteadyTime last_heard_{};
    StreamStats stats_;
};

}  // namespace veltrana::comm::net
