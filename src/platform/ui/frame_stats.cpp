/*
 * Prints start-up and frame figures to `out_` only when enabled. Stage times and the first frame's
 * time are measured from `start_` on the steady clock. The font line reads the atlas and its build
 * report, and finish reads the window host's per-window present and build counters. Every method
 * returns at once when disabled.
 */
#include "frame_stats.hpp"

#include <cstdlib>

#include "fonts.hpp"
#include "window_host.hpp"

namespace veltrana::ui {

FrameStats::FrameStats(TimePoint start, bool enabled, std::FILE* out) : start_(start), enabled_(enabled), out_(out) {}

FrameStats FrameStats::from_environment(TimePoint start) {
    return FrameStats(start, std::getenv("VELTRANA_FRAME_STATS") != nullptr);
}

void FrameStats::stage(const char* what) const {
    if (!enabled_) return;
    const auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_);
    std::fprintf(out_, "%s: %.1f ms\n", what, ms.count());
}

void FrameStats::fonts_built(const FontAtlas& fonts, double built_ms) const {
    if (!enabled_) return;
    // Indexed by the numeric value of the report's cache state, so the names must stay in that
    // enum's order.
    static constexpr const char* kCache[] = {"off", "loaded", "missing", "stale", "invalid"};
    const FontBuildReport& report = fonts.build_report();
    std::fprintf(out_, "font atlas: %d x %d, cache %s%s, built in %.1f ms\n", fonts.atlas()->TexWidth,
                 fonts.atlas()->TexHeight, kCache[static_cast<int>(report.cache)],
                 report.cache_write_error ? " (not written)" : "", built_ms);
}

void FrameStats::frame_drawn() {
    // frames_ only counts while enabled, since the increment sits after the check; only the first
    // frame prints.
    if (!enabled_ || ++frames_ != 1) return;
    const auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_);
    std::fprintf(out_, "first frame: %.1f ms\n", ms.count());
    // The benchmark watches for this line while the program runs.
    std::fflush(out_);
}

void FrameStats::finish(const WindowHost& host) const {
    if (!enabled_) return;
    std::fprintf(out_, "frames: %llu\n", static_cast<unsigned long long>(frames_));
    const auto& micros = host.present_micros();
    // Each window's mean is its total microseconds over its count: 4500 us over 3 presents prints
    // 1500. A window with no time entry, or a zero count, prints 0.
    for (const auto& [id, count] : host.present_counts()) {
        const auto t = micros.find(id);
        const double each = (t != micros.end() && count > 0) ? static_cast<double>(t->second) / count : 0.0;
        std::fprintf(out_, "presented %s: %llu, %.0f us each\n", id.c_str(), static_cast<unsigned long long>(count),
                     each);
    }
    const auto& built_micros = host.build_micros();
    for (const auto& [id, count] : host.build_counts()) {
        const auto t = built_micros.find(id);
        const double each = (t != built_micros.end() && count > 0) ? static_cast<double>(t->second) / count : 0.0;
        std::fprintf(out_, "built %s: %llu, %.0f us each\n", id.c_str(), static_cast<unsigned long long>(count), each);
    }
}

}  // namespace veltrana::ui
