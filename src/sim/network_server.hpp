#pragma once
// The simulator's network front: a server side of the radios' UDP remote
// protocol (control and CI-V streams) on 127.0.0.1, relaying the CI-V stream to
// and from a RadioSimulator, as a network radio (IC-705, IC-9700, IC-7610) does:
// each sweep goes out as one long frame, the radio's echo comes back in the
// stream, and it can be told to refuse, to be busy, to hold a previous session or
// to lose datagrams.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/clock.hpp"

#include "platform/serial.hpp"
#include "platform/udp.hpp"

namespace veltrana::sim {

class RadioSimulator;

struct NetworkServerOptions {
    std::string user = "alice";
    std::string password = "s3cret-pw";
    std::uint16_t control_port = 0;  // 0: a free port
    std::uint16_t civ_port = 0;
    std::string radio_name = "IC-705";
    bool lan_sweeps = true;  // one frame a sweep, as on the network; false: the USB pieces
    double drop_rate = 0.0;  // datagrams lost, each way
    std::uint32_t seed = 1;
    // Another computer holds the radio: the connection info says busy with it.
    std::optional<std::string> busy_with;
    std::uint32_t busy_address = 0xC0A8010A;  // 192.168.1.10
    int held_requests = 0;                    // stream requests refused (a session still held) before one is granted
    std::uint16_t audio_port = 0;
    // The receive audio, in the format the client asked for: a tone of that
    // pitch and peak (of full scale); 0 Hz sends silence.
    double tone_hz = 1000;
    double tone_level = 0.25;
};

struct NetworkServerCounts {
    int logins = 0;
    int refused_logins = 0;
    int stream_requests = 0;
    std::optional<std::uint8_t> last_rx_codec;  // the receive codec byte of the last stream granted
    int token_renewals = 0;
    int token_removes = 0;
    int civ_opens = 0;  // open packets, repeats included
    int civ_closes = 0;
    int disconnects = 0;  // sessions ended by the client's disconnect
    int active_sessions = 0;
    std::uint64_t dropped = 0;
    std::uint64_t resent = 0;         // datagrams sent again on the client's request
    std::uint64_t requests = 0;       // retransmit requests sent to the client
    std::uint64_t civ_frames_in = 0;  // CI-V frames from the client to the radio
    std::string last_computer;
    std::uint64_t audio_frames_sent = 0;  // 20 ms frames of receive audio
    std::optional<SteadyTime> first_audio_sent;
    std::uint64_t tx_datagrams = 0;          // transmit audio received, keyed or not
    std::uint64_t tx_datagrams_unkeyed = 0;  // of those, while the radio was receiving
};

class NetworkServer {
public:
    struct Started {
        std::unique_ptr<NetworkServer> server;  // null on failure
        std::string error;
    };
    // Opens `simulator`'s port as its radio's serial line. The simulator must
    // outlive the server.
    static Started start(RadioSimulator& simulator, NetworkServerOptions options = {});
    ~NetworkServer();
    NetworkServer(const NetworkServer&) = delete;
    NetworkServer& operator=(const NetworkServer&) = delete;

    void stop();
    std::uint16_t control_port() const { return control_port_; }
    std::uint16_t civ_port() const { return civ_port_; }
    std::uint16_t audio_port() const { return audio_port_; }
    NetworkServerCounts counts() const;
    void set_drop_rate(double rate);
    // The client's transmit audio that came while the radio transmitted, as 16-bit
    // samples at the rate it asked for (0 before it asked).
    std::vector<std::int16_t> transmitted_audio() const;
    std::uint32_t transmit_rate() const;

    struct Impl;

private:
    explicit NetworkServer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
    std::uint16_t control_port_ = 0;
    std::uint16_t civ_port_ = 0;
    std::uint16_t audio_port_ = 0;
    std::thread thread_;
};

}  // namespace veltrana::sim
