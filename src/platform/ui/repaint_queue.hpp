#pragma once
// Repaint requests from any thread, turned into one registered SDL user event
// that wakes the frame loop; delayed ones go through an SDL timer that pushes
// the same event.
#include <SDL.h>

#include <memory>
#include <mutex>

#include "common/repaint.hpp"
#include "event_wait.hpp"

namespace veltrana::ui {

class RepaintQueue {
public:
    // SDL's events must be started. Null when SDL has no user event left.
    static std::unique_ptr<RepaintQueue> create();
    // SDL must have stopped its timer thread before: a due timer still reads the
    // queue's state. `close` first, then SDL_Quit, then this.
    ~RepaintQueue();
    RepaintQueue(const RepaintQueue&) = delete;
    RepaintQueue& operator=(const RepaintQueue&) = delete;

    // Safe from any thread, also after `close` (then it does nothing).
    std::shared_ptr<Repainter> repainter() const { return repainter_; }
    // The loop's wait, woken by every request.
    EventWaiter& waiter();

    // The event is a request (it only wakes the loop).
    bool is_request(const SDL_Event& event) const;
    // A request of a delayed repaint that came due: it always draws a frame.
    bool is_timer(const SDL_Event& event) const;
    // The loop is about to update: from here on a request needs a wake-up of its
    // own, as this update may miss what it announces.
    void rearm();
    // Requests from now on do nothing.
    void close();
    // Held while a window is destroyed: a request from another thread may be
    // inside SDL's wake-up, which reads the window it wakes.
    std::unique_lock<std::mutex> hold();

    struct State;  // shared with the repainter and SDL's timers

private:
    explicit RepaintQueue(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
    std::shared_ptr<Repainter> repainter_;
};

}  // namespace veltrana::ui
