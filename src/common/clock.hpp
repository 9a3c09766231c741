#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>

namespace veltrana {

using SteadyClock = std::chrono::steady_clock;
using SteadyTime = SteadyClock::time_point;
using Duration = SteadyClock::duration;
using namespace std::chrono_literals;

// Steady time for timing rules (500 ms rule, throttles, link loss, beacon
// phases) and UTC wall time for the clock window and on-air marks. Tests drive
// a ManualClock so no rule depends on sleeping.
class Clock {
public:
    virtual ~Clock() = default;
    virtual SteadyTime now() const = 0;
    // Whole seconds since 1970-01-01 00:00:00 UTC; 0 for a clock before 1970.
    virtual std::int64_t utc_seconds() const = 0;
    // The same time in milliseconds (whole seconds on clocks that keep no finer time).
    virtual std::int64_t utc_milliseconds() const { return utc_seconds() * 1000; }
    // False for a clock that moves only when told: a thread waiting for one of its
    // instants then waits in short steps and looks again.
    virtual bool moves_by_itself() const { return true; }
};

class SystemClock final : public Clock {
public:
    SteadyTime now() const override { return SteadyClock::now(); }
    std::int64_t utc_seconds() const override { return utc_milliseconds() / 1000; }
    std::int64_t utc_milliseconds() const override {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
        return ms < 0 ? 0 : ms;
    }
    static SystemClock& instance() {
        static SystemClock clock;
        return clock;
    }
};

// Thread-safe: a worker thread may read it while a test advances it.
class ManualClock final : public Clock {
public:
    explicit ManualClock(SteadyTime start = SteadyTime{} + 1000h, std::int64_t utc = 0)
        : ticks_(start.time_since_epoch().count()), utc_ms_(utc * 1000) {}
    SteadyTime now() const override { return SteadyTime{Duration{ticks_.load()}}; }
    bool moves_by_itself() const override { return false; }
    std::int64_t utc_seconds() const override { return utc_ms_.load() / 1000; }
    std::int64_t utc_milliseconds() const override { return utc_ms_.load(); }
    void advance(Duration d) { ticks_ += d.count(); }
    void set(SteadyTime t) { ticks_ = t.time_since_epoch().count(); }
    void set_utc(std::int64_t s) { utc_ms_ = s * 1000; }
    void set_utc_milliseconds(std::int64_t ms) { utc_ms_ = ms; }

private:
    std::atomic<Duration::rep> ticks_;
    std::atomic<std::int64_t> utc_ms_;
};

}  // namespace veltrana
