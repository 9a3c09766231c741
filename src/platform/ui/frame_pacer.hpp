#pragma once
// When the frame loop draws, and what: at once on input and for two frames
// after it, repaint requests at most once per 33 ms, one frame once the pointer
// has rested (delayed tooltips), and when only one window has news, only that
// window. Times come from the caller: the rules run on any clock.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veltrana::ui {

// What the update before a frame found new: nothing, anything, or only what some
// windows show (the scope's sweeps, ten a second; the meters): the other windows
// then keep their picture and are not built again.
struct FrameChanges {
    FrameChanges(bool any_change = false) : any(any_change) {}  // NOLINT: a plain yes or no reads as such
    static FrameChanges only(std::string window) { return only(std::vector<std::string>{std::move(window)}); }
    // No window at all is no change.
    static FrameChanges only(std::vector<std::string> windows) {
        FrameChanges c(!windows.empty());
        c.only_windows = std::move(windows);
        return c;
    }
    bool any;
    std::vector<std::string> only_windows;  // empty: any window may have changed
};

class FramePacer {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    // Repaint requests alone (radio events arrive every few milliseconds) update
    // at most this often; input draws at once.
    static constexpr std::chrono::milliseconds kRepaintPacing{33};
    // Delayed tooltips need a frame once the pointer has rested: one is drawn
    // this long after the last input.
    static constexpr std::chrono::milliseconds kRestFrameDelay{450};

    // Frames are still owed after input (or at start): poll, do not wait.
    bool owes_frames() const { return extra_frames_ > 0; }
    // The longest wait for a reason to draw: `max_wait_ms`, less when the rest frame is due sooner.
    int wait_ms(int max_wait_ms, TimePoint now) const;
    // Repaint requests wake the loop from here on.
    TimePoint repaint_due() const { return last_update_ + kRepaintPacing; }
    // The rest frame is due; `rest_frame_taken` once the frame is decided on.
    bool rest_due(TimePoint now) const { return rest_frame_at_ && now >= *rest_frame_at_; }
    void rest_frame_taken() { rest_frame_at_.reset(); }

    // The update before a frame runs now.
    void updated(TimePoint now) { last_update_ = now; }
    // Whether to draw, given a frame `owed` for the loop's own reasons (input,
    // frames owed, the rest frame, a due timer…) and what the update found. A
    // frame drawn only for the update's news builds only the windows it names.
    bool begin_frame(bool owed, const FrameChanges& changes);
    // The window need not be built in this frame when its picture is current.
    bool may_keep(std::string_view window) const {
        if (only_windows_.empty()) return false;
        for (const auto& w : only_windows_)
            if (w == window) return false;
        return true;
    }
    // The frame was drawn: `had_input` came before it, `input_pending` is still
    // queued in a window (it needs a frame of its own).
    void frame_drawn(bool had_input, bool input_pending, TimePoint now);

private:
    int extra_frames_ = 1;  // draw at once on start
    std::optional<TimePoint> rest_frame_at_;
    TimePoint last_update_{};
    std::vector<std::string> only_windows_;  // this frame builds only those windows (empty: all)
};

}  // namespace veltrana::ui
