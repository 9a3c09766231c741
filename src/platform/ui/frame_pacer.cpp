/*
 * Paces redraws: begin_frame decides whether to draw and for which windows, frame_drawn keeps two
 * extra frames after input and schedules a rest frame, and wait_ms caps the event wait at that
 * rest frame.
 */
#include "frame_pacer.hpp"

#include <algorithm>

namespace veltrana::ui {

int FramePacer::wait_ms(int max_wait_ms, TimePoint now) const {
    if (!rest_frame_at_) return max_wait_ms;
    // Rounding up, 2.3 ms left gives 3, so the wait never ends early; a past time clamps to 0.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*rest_frame_at_ - now);
    return std::clamp(static_cast<int>(left.count()), 0, max_wait_ms);
}

bool FramePacer::begin_frame(bool owed, const FrameChanges& changes) {
    if (!owed && !changes.any) return false;
    if (owed) {
        // An owed frame redraws every window.
        only_windows_.clear();
    } else {
        only_windows_ = changes.only_windows;
    }
    return true;
}

void FramePacer::frame_drawn(bool had_input, bool input_pending, TimePoint now) {
    only_windows_.clear();
    if (input_pending || had_input) {
        extra_frames_ = 2;
    } else if (extra_frames_ > 0) {
        --extra_frames_;
    }
    if (had_input) rest_frame_at_ = now + kRestFrameDelay;
}

}  // namespace veltrana::ui
