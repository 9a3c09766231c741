#pragma once
// Serving the radio this program holds on a serial port to network clients over
// the radios' UDP remote protocol (server_sessions.hpp), on a thread of its own
// started by the link worker. The clients' CI-V goes to the worker as
// cmd::CivFrame, so the worker stays the port's only writer; the worker hands
// back every frame the radio sends. A client that keyed the radio and went away
// (disconnect, token remove, 15 s of silence), or still keyed when the server
// ends, gets SetPtt off sent for it.
//
// Audio: with a ServerSoundCard in the control, the radio's USB sound card as
// captured is sent to every client's audio stream, and the keyed client's sound
// goes through a jitter buffer to be played into it (the devices are opened by
// the App, which feeds and drains the sound card on the devices' threads).
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "comm/radio_messages.hpp"
#include "comm/server_sessions.hpp"
#include "common/channel.hpp"
#include "common/clock.hpp"

namespace veltrana::comm {

// The radio's sound card between its devices' threads and the server's, at
// net::kServedAudioRate: the capture queued in 20 ms frames, the playback in a
// jitter buffer (silence while nobody keyed sends).
class ServerSoundCard {
public:
    static constexpr std::size_t kCaptureKept = 25;  // frames (500 ms): older ones are dropped

    explicit ServerSoundCard(Duration latency = 150ms) : latency_(latency) {}
    // The capture device's samples.
    void captured(std::span<const std::int16_t> samples);
    // The next whole 20 ms frame captured, if one is waiting.
    std::optional<std::vector<std::int16_t>> take_frame();
    // The keyed client's sound; restart() before a new keying's, stop() when nobody keys.
    void play(const net::PlaybackPiece& piece, SteadyTime now);
    void restart();
    // The playback device's pull: silence while nothing plays.
    void pull(std::span<std::int16_t> out, SteadyTime now);
    bool playing() const;

private:
    mutable std::mutex mutex_;
    Duration latency_;
    std::deque<std::int16_t> capture_;
    std::optional<net::JitterBuffer> playback_;
};

inline constexpr std::uint16_t kDefaultServerControlPort = 50001;
inline constexpr std::size_t kMaxServerClients = 4;

struct RadioServerSettings {
    std::uint32_t bind_address = platform::kLoopbackAddress;
    std::uint16_t control_port = kDefaultServerControlPort;
    std::uint16_t civ_port = kDefaultServerControlPort + 1;    // 0: any free port (tests)
    std::uint16_t audio_port = kDefaultServerControlPort + 2;  // reserved
    std::size_t max_clients = kMaxServerClients;
    bool operator==(const RadioServerSettings&) const = default;
};

// Between the App and the worker: what the user wants (settings and users, read
// by the worker at each pass: a change of settings restarts the server) and what
// the server shows (written by the server thread).
struct RadioServerControl {
    std::mutex mutex;
    std::optional<RadioServerSettings> wanted;  // nullopt: off
    std::vector<net::ServerUser> users;
    std::atomic<std::uint64_t> generation{0};  // raised by each change of `wanted` or `users`
    // The radio's sound card, when audio is served (set before the server starts).
    std::shared_ptr<ServerSoundCard> sound;

    // Shown by the window.
    bool listening = false;
    std::optional<std::string> error;       // the open failure
    std::uint16_t control_port = 0;         // bound ports while listening
    std::uint16_t civ_port = 0;
    std::uint16_t audio_port = 0;
    std::vector<net::ServerClient> clients;
    std::optional<std::string> keyer;       // the user whose client keyed the radio
    net::ServerCoreStats stats;

    void set(std::optional<RadioServerSettings> settings, std::vector<net::ServerUser> new_users) {
        std::lock_guard lock(mutex);
        wanted = std::move(settings);
        users = std::move(new_users);
        ++generation;
    }
};

struct RadioServerConfig {
    RadioServerSettings settings;
    std::vector<net::ServerUser> users;
    net::RadioRecord radio;  // name, CI-V address, baud
    Sender<RadioCommand> commands;
    Receiver<Bytes> radio_frames;  // every frame the radio sent
    std::shared_ptr<std::atomic<bool>> stop;  // must not be null
    std::shared_ptr<RadioServerControl> control;  // may be null
    const Clock* clock = nullptr;  // session timers read it; null: the system clock
};

// Owns the server thread, which ends within about 10 ms of the stop flag being set.
class RadioServerHandle {
public:
    explicit RadioServerHandle(std::thread thread) : thread_(std::move(thread)) {}
    RadioServerHandle(const RadioServerHandle&) = delete;
    RadioServerHandle& operator=(const RadioServerHandle&) = delete;
    ~RadioServerHandle() { join(); }
    void join() {
        if (thread_.joinable()) thread_.join();
    }

private:
    std::thread thread_;
};

struct RadioServerStart {
    std::unique_ptr<RadioServerHandle> handle;  // null on failure
    std::string error;                          // "Serveur réseau : port {} : {}"
};

// Binds the three ports and starts the thread; the ports are bound on return.
RadioServerStart start_radio_server(RadioServerConfig config);

}  // namespace veltrana::comm
