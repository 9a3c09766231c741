#pragma once
// The server side of the radios' UDP remote protocol, for a radio this program
// holds on a serial port: the sessions of the network clients (control and CI-V
// and audio streams), their logins against the stored users, the relay of CI-V
// both ways, the radio's sound to every audio stream and the keyed client's
// sound for the radio.
// Pure: the caller brings the datagrams, the radio's frames and the clock's
// time, and sends what it is given (radio_server.hpp does, on a thread).
//
// What it never does, whoever sends what: keep anything for a peer before a valid
// login (the hello is answered from the peer's address alone, with no more bytes
// than came), answer a datagram that is not the protocol's, or read a field past
// the datagram's end.
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "comm/civ.hpp"
#include "comm/network_audio.hpp"
#include "comm/network_protocol.hpp"
#include "comm/server_users.hpp"
#include "common/clock.hpp"
#include "platform/udp.hpp"

namespace veltrana::comm::net {

enum class ServerStream : std::uint8_t { Control, Civ, Audio };

struct ServerDatagram {
    ServerStream stream = ServerStream::Control;
    platform::UdpEndpoint to;
    Bytes bytes;
};

// The rate the radio's sound card is captured and played at; the clients get the
// rates it divides into evenly (served_audio_rates()), resampled.
inline constexpr std::uint32_t kServedAudioRate = 48000;
std::uint16_t served_audio_rates();  // the capability mask

// A piece of the keyed client's sound for the radio, at kServedAudioRate, under
// its stream's sequence number (the jitter buffer's order).
struct PlaybackPiece {
    std::uint16_t seq = 0;
    std::vector<std::int16_t> samples;
    std::size_t longest = 0;  // the most samples a piece of this client's stream holds
};

struct ServerCoreConfig {
    RadioRecord radio;  // name, CI-V address, baud, ident; audio served at the rates its masks offer (0: none)
    std::uint16_t civ_port = 0;    // the ports the status reply announces
    std::uint16_t audio_port = 0;
    std::size_t max_clients = 4;
    std::vector<ServerUser> users;
    std::array<std::uint8_t, 16> secret{};  // keys the ids the hello answers with
    // The sweep's USB pieces joined into the one frame a network radio sends;
    // false: passed on as they come, as wfview shows them from a USB radio.
    bool join_sweeps = false;
};

// A whole CI-V frame a client sent to the radio.
struct ClientFrame {
    std::uint64_t client = 0;
    Bytes frame;
};

struct ServerClient {
    std::uint64_t id = 0;
    std::string user;
    std::string computer;
    platform::UdpEndpoint control;
    SteadyTime since{};
    bool streaming = false;  // its stream request granted
    bool keyed = false;      // its PTT on was the last
};

struct ServerCoreStats {
    std::uint64_t logins = 0;
    std::uint64_t refused_logins = 0;
    std::uint64_t unanswered_logins = 0;  // from an address with too many failures, or beyond the check rate
    std::uint64_t ignored = 0;            // datagrams that were not the protocol's or came from nobody known
    std::string last_refusal;             // "user@address" of the last refusal, never its password
};

// Joins a sweep's USB pieces (27 00 00, numbered 1 to n) into the one frame a
// network radio sends; a whole sweep passes as it is.
class SweepJoiner {
public:
    // False while `frame` is a piece kept for the whole; the whole replaces it at the last piece.
    bool take(Bytes& frame);

private:
    Bytes sweep_;
};

class ServerCore {
public:
    static constexpr Duration kStale = 15s;                    // a client silent this long is dropped
    static constexpr Duration kFramePause = 20ms;              // one frame a client each this often to the radio
    static constexpr std::size_t kFramesQueued = 64;           // a client's frames waiting, beyond: dropped
    static constexpr int kFailuresAllowed = 5;                 // refused logins from one address ...
    static constexpr Duration kFailureWindow = 60s;            // ... within this, then its logins go unanswered
    static constexpr int kChecksPerSecond = 10;                // password hashes computed a second, all peers
    static constexpr std::size_t kAddressesWatched = 256;      // addresses whose failures are counted
    static constexpr Duration kStaleReport = 500ms;            // the radio's word on PTT this soon after a keying is older

    explicit ServerCore(ServerCoreConfig config);
    ~ServerCore();
    ServerCore(const ServerCore&) = delete;
    ServerCore& operator=(const ServerCore&) = delete;

    void set_users(std::vector<ServerUser> users) { config_.users = std::move(users); }

    void receive(ServerStream stream, const platform::UdpEndpoint& from, std::span<const std::uint8_t> datagram,
                 SteadyTime now, std::vector<ServerDatagram>& out);
    // Pings, idles, retransmit requests; the stale sessions dropped.
    void tick(SteadyTime now, std::vector<ServerDatagram>& out);
    // A whole frame the radio sent: to the clients whose address it names (all for
    // 00), the scope to those that turned its output on (joined when configured).
    void radio_frame(std::span<const std::uint8_t> frame, SteadyTime now, std::vector<ServerDatagram>& out);
    // The clients' frames due for the radio: one a client per kFramePause; a newer
    // tuning from the same client replaces one still waiting.
    std::vector<ClientFrame> take_frames(SteadyTime now);
    // True once after a client that keyed the radio went away (disconnect, token
    // remove, silence): the caller sends PTT off.
    bool take_unkey();
    // 20 ms of the radio's sound at kServedAudioRate: to every client whose audio
    // stream is up, at its rate and in its codec.
    void capture(std::span<const std::int16_t> frame, SteadyTime now, std::vector<ServerDatagram>& out);
    // The keyed client's sound received since the last call; the other clients' is dropped.
    std::vector<PlaybackPiece> take_playback();
    // Raised at each keying by a client: the playback starts afresh.
    std::uint64_t keyings() const { return keyings_; }
    // Ends every session (the server stops): the disconnected status and the
    // disconnects; true when a client had the radio keyed.
    bool shut_down(SteadyTime now, std::vector<ServerDatagram>& out);

    std::vector<ServerClient> clients() const;
    std::optional<std::string> keyer() const;  // the keyed client's user name
    std::size_t session_count() const;
    const ServerCoreStats& stats() const { return stats_; }

    struct Session;

private:
    Session* control_session(const platform::UdpEndpoint& from);
    Session* civ_session(const platform::UdpEndpoint& from);
    Session* audio_session(const platform::UdpEndpoint& from);
    void on_audio(Session& s, std::span<const std::uint8_t> d, SteadyTime now, std::vector<ServerDatagram>& out);
    void stateless(const platform::UdpEndpoint& from, std::span<const std::uint8_t> d, const Header& header,
                   SteadyTime now, std::vector<ServerDatagram>& out);
    bool may_check(std::uint32_t address, SteadyTime now);
    void note_failure(std::uint32_t address, SteadyTime now);
    void on_control(Session& s, std::span<const std::uint8_t> d, SteadyTime now, std::vector<ServerDatagram>& out);
    void on_civ(Session& s, std::span<const std::uint8_t> d, SteadyTime now, std::vector<ServerDatagram>& out);
    void client_frame(Session& s, Bytes frame, SteadyTime now);
    void end(Session& s);
    std::uint32_t hello_id(const platform::UdpEndpoint& from) const;
    std::uint32_t random32();

    struct Failures {
        int count = 0;
        SteadyTime first{};
    };

    ServerCoreConfig config_;
    std::vector<std::unique_ptr<Session>> sessions_;
    std::map<std::uint32_t, Failures> failures_;
    SteadyTime check_second_{};
    int checks_ = 0;
    std::optional<std::uint64_t> keyer_;
    SteadyTime keyed_at_{};
    bool unkey_ = false;
    std::uint64_t keyings_ = 0;
    std::vector<PlaybackPiece> playback_;
    std::uint64_t next_id_ = 1;
    SweepJoiner sweeps_;
    ServerCoreStats stats_;
};

}  // namespace veltrana::comm::net
