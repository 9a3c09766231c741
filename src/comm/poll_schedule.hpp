#pragma once
// What the link worker sends to the radio at a given moment, and when it gives
// the radio up. Pure timing logic: the caller passes the time, so every rule is
// checked without sleeping.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "comm/command_catalogue.hpp"
#include "common/clock.hpp"

namespace veltrana::comm {

inline constexpr Duration kMeterPeriod = 40ms;
inline constexpr Duration kStatePeriod = 80ms;
inline constexpr Duration kSlowPollPeriod = 150ms;
// At most: frequency, mode, VFO, both VFOs' frequency and mode, split, every value, the scope span.
inline constexpr std::size_t kSlowPollCount = 9 + kValueCount;

// The slow settings read one after the other, one every 150 ms.
struct PollCycle {
    std::array<PollRequest, kSlowPollCount> items{};
    std::size_t count = 0;
    const PollRequest* begin() const { return items.data(); }
    const PollRequest* end() const { return items.data() + count; }
    std::size_t size() const { return count; }
};
// Every model's full cycle (what the IC-7300 reads).
const PollCycle& slow_poll_cycle();
// The cycle without what the model lacks, in the same order.
PollCycle slow_poll_cycle(RadioModel model);

// At most one meter read, one transmit-state read and one slow poll per pass.
struct DueRequests {
    std::array<PollRequest, 3> items{};
    std::size_t count = 0;
    const PollRequest* begin() const { return items.data(); }
    const PollRequest* end() const { return items.data() + count; }
};

class PollSchedule {
public:
    explicit PollSchedule(SteadyTime start, RadioModel model = RadioModel::Ic7300);

    // The requests due at `now`, in write order. Timers, the meter toggle and the
    // indexes move on as if each request were written (a failed write still counts).
    // While transmitting only the transmit meters and the transmit state are read.
    DueRequests due(SteadyTime now, bool transmitting);
    // The first instant at which due() has something, with the same transmit state;
    // or, when another request falls due within `gather` of it, the instant they are
    // all due, so that one write carries them (none goes out early, the first at most
    // `gather` late).
    SteadyTime next_due(bool transmitting, Duration gather = Duration::zero()) const;

private:
    SteadyTime meter_timer_;
    SteadyTime state_timer_;
    SteadyTime poll_timer_;
    PollCycle cycle_;
    bool receive_toggle_ = false;
    std::uint8_t transmit_meter_index_ = 0;
    std::uint8_t poll_index_ = 0;
};

inline constexpr Duration kLossLimit = 2500ms;
inline constexpr Duration kPowerOnLossLimit = 7s;
inline constexpr Duration kPowerOnGrace = 5s;

// Last sign of life from the radio and the grace period after a power-on request.
class LinkWatch {
public:
    explicit LinkWatch(SteadyTime start) : last_reception_(start), power_on_time_(start) {}

    // A power-on request was taken from the queue at `t`.
    void power_on_requested(SteadyTime t) {
        power_on_time_ = t;
        last_reception_ = t;
        power_on_pending_ = true;
    }
    // A frame from the radio (any reply, FB and FA included) arrived at `t`.
    void frame_received(SteadyTime t) {
        last_reception_ = t;
        power_on_pending_ = false;
    }
    // Ends an expired grace period, then tells whether the radio is to be given up.
    bool lost(SteadyTime now) {
        if (power_on_pending_ && now - power_on_time_ >= kPowerOnGrace) {
            last_reception_ = now;
            power_on_pending_ = false;
        }
        const Duration limit = power_on_pending_ ? kPowerOnLossLimit : kLossLimit;
        return now - last_reception_ >= limit;
    }
    bool power_on_pending() const { return power_on_pending_; }
    // The next instant at which lost() can change its answer or end the grace.
    SteadyTime next_deadline() const {
        if (!power_on_pending_) return last_reception_ + kLossLimit;
        return std::min(power_on_time_ + kPowerOnGrace, last_reception_ + kPowerOnLossLimit);
    }

private:
    SteadyTime last_reception_;
    SteadyTime power_on_time_;
    bool power_on_pending_ = false;
};

}  // namespace veltrana::comm
