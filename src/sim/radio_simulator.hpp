#pragma once
// A simulated transceiver on a pseudo-terminal. It keeps the master side and
// runs on its own thread; the program opens port_path() as its serial port.
// Like a radio on a CI-V bus it echoes every frame it receives, answers the
// frames addressed to it and, while its scope output is on, streams sweeps.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "comm/civ.hpp"
#include "common/clock.hpp"
#include "platform/serial.hpp"
#include "sim/band_motion.hpp"
#include "sim/sim_state.hpp"

namespace veltrana::sim {

struct ReceivedFrame {
    std::uint64_t sequence = 0;  // 0, 1, 2... in arrival order
    SteadyTime at;
    comm::Bytes bytes;  // a run of preamble bytes is logged as FE FE
};

struct SimOptions {
    comm::RadioModel model = comm::RadioModel::Ic7300;
    std::optional<std::uint8_t> address;  // the model's address when empty
    // The radio's CI-V rate: what arrives while the program's side of the line is
    // set to another rate is noise to it, and goes unanswered. Empty: any rate.
    std::optional<std::uint32_t> baud;
    bool wide_sweep = false;              // 15 divisions, 689 points (the IC-7610 has no other)
    double sweeps_per_second = 10.0;      // 0: no sweeps even when the output is on
    Duration power_on_delay = 1s;         // from the wake-up request to the first answer
    std::size_t wake_preamble = 7;        // FE bytes a radio that is off needs before 18 01
    std::size_t log_capacity = 100'000;   // oldest frames are forgotten beyond this
    SimState initial_state{};
    // Set: the meters and the scope move like a band's (`BandMotion`), the same
    // readings for the same seed; empty: they keep the values of the state.
    std::optional<std::uint64_t> band_seed;
    // Called on the simulator's thread for every frame received (the tool prints them).
    std::function<void(const ReceivedFrame&)> on_frame;
};

class RadioSimulator {
public:
    struct Started {
        std::unique_ptr<RadioSimulator> simulator;  // null on failure
        std::string error;
    };
    static Started start(SimOptions options = {});

    ~RadioSimulator();
    RadioSimulator(const RadioSimulator&) = delete;
    RadioSimulator& operator=(const RadioSimulator&) = delete;

    // Joins the thread; the port closes with it. Safe to call twice.
    void stop();

    const std::string& port_path() const { return port_path_; }
    std::uint8_t address() const { return address_; }

    SimState state() const;
    void set_state(const SimState& state);
    void update_state(const std::function<void(SimState&)>& change);

    // Silent: still receives (and logs) but sends nothing, not even echoes.
    void set_silent(bool silent);
    // Closes the master side: the program's next read on the port fails.
    void drop_port();
    // Writes raw bytes to the program, as if the radio had sent them.
    std::optional<std::string> inject(const comm::Bytes& bytes);

    std::vector<ReceivedFrame> received_frames() const;
    std::uint64_t next_sequence() const;  // sequence number of the next frame to arrive
    void clear_log();
    // The first logged frame with sequence >= `from` that satisfies `match`,
    // waiting up to `timeout` for it to arrive.
    std::optional<ReceivedFrame> wait_for_frame(const std::function<bool(const comm::Bytes&)>& match,
                                                Duration timeout, std::uint64_t from = 0) const;
    std::size_t sweeps_sent() const;

private:
    RadioSimulator(SimOptions options, std::unique_ptr<platform::SerialPort> master, std::string path);
    void run();
    void handle(comm::Bytes frame, SteadyTime now);
    void maybe_power_on(SteadyTime now);
    void maybe_sweep(SteadyTime now);
    void maybe_key(SteadyTime now);
    void write(const comm::Bytes& bytes);

    const SimOptions options_;
    const std::uint8_t address_;
    const std::string port_path_;

    mutable std::mutex port_mutex_;  // the master side, used by the thread, inject and drop_port
    std::unique_ptr<platform::SerialPort> master_;

    mutable std::mutex mutex_;  // everything below
    mutable std::condition_variable logged_;
    SimState state_;
    bool silent_ = false;
    std::optional<SteadyTime> power_on_at_;
    std::optional<SteadyTime> next_sweep_;
    std::uint32_t sweep_number_ = 0;
    std::optional<BandMotion> band_;
    std::size_t sweeps_sent_ = 0;
    // The keyer: the character on the air ends then; it keyed the transmitter itself.
    std::optional<SteadyTime> key_until_;
    bool keyer_keyed_ = false;
    unsigned stops_seen_ = 0;
    std::deque<ReceivedFrame> log_;
    std::uint64_t next_sequence_ = 0;

    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// True when the frame's command bytes (from byte 4 on) begin with `prefix`.
bool frame_starts_with(const comm::Bytes& frame, std::initializer_list<std::uint8_t> prefix);

}  // namespace veltrana::sim
