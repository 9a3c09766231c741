#pragma once
// Figures the benchmarks read from the program's output when VELTRANA_FRAME_STATS
// is set: the time of each start stage and of the first frame, the font atlas,
// the frames drawn and how often each window was presented. Nothing otherwise.
#include <chrono>
#include <cstdint>
#include <cstdio>

namespace veltrana::ui {

class FontAtlas;
class WindowHost;

class FrameStats {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    // `start`: when the process started; times are printed from there.
    FrameStats(TimePoint start, bool enabled, std::FILE* out = stdout);
    // Enabled by VELTRANA_FRAME_STATS.
    static FrameStats from_environment(TimePoint start);

    bool enabled() const { return enabled_; }
    // "<what>: <ms> ms"
    void stage(const char* what) const;
    // The atlas's size, where it came from, and `built_ms` (on the builder's own clock).
    void fonts_built(const FontAtlas& fonts, double built_ms) const;
    // After every frame; the first one's time is printed at once.
    void frame_drawn();
    // At exit: the frames drawn, then each window's presents and their mean time.
    void finish(const WindowHost& host) const;

private:
    TimePoint start_;
    bool enabled_;
    std::FILE* out_;
    std::uint64_t frames_ = 0;
};

}  // namespace veltrana::ui
