#pragma once

#include <SDL.h>

#include <chrono>

namespace veltrana::ui {

// Waits for the next SDL event, as SDL_WaitEventTimeout does, and is woken by
// `wake` from any thread after an event was pushed.
//
// On X11, SDL's own wait reads the display connection about eighteen times per
// call (it pumps before, during and after the wait, and each pump checks the
// queue twice); with the radio asking for a frame every 33 ms that is most of
// what an idle program costs. Here the queue is pumped once before and once after
// a poll() on the display and on a wake-up descriptor of its own. SDL's wake-up
// (an X event sent to one of our windows) is no longer needed: SDL only sends it
// from inside its own wait.
//
// Elsewhere (Win32, Wayland, no window yet) it is SDL_WaitEventTimeout, and
// `wake` does nothing: SDL wakes its own wait.
class EventWaiter {
public:
    EventWaiter();
    ~EventWaiter();
    EventWaiter(const EventWaiter&) = delete;
    EventWaiter& operator=(const EventWaiter&) = delete;

    // Learns the display connection from a window (the first is enough).
    void attach(SDL_Window* window);
    // Thread-safe; call after SDL_PushEvent.
    void wake();
    using Clock = std::chrono::steady_clock;
    // 1 with an event, 0 on time-out; timeout_ms < 0 waits without limit. An event
    // already queued returns at once; one pushed from another thread during the
    // wait ends it only from `wakes_from` on (repaint requests are paced), input
    // always. SDL's own wait has no such pause.
    int wait(SDL_Event* event, int timeout_ms, Clock::time_point wakes_from = {});

private:
    int display_fd_ = -1;
    int wake_fd_ = -1;
};

}  // namespace veltrana::ui
