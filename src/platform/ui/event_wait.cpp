#include "event_wait.hpp"

#if VELTRANA_HAVE_X11 && defined(__linux__)
#define VELTRANA_X11_WAIT 1
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#endif

namespace veltrana::ui {

namespace {

// SDL times its wait on its own millisecond ticks; on Windows (and under Wine)
// that can end it a fraction of a millisecond before the deadline on the steady
// clock the callers count with. The rest is waited out, so that a time-out is
// never early. A few tries at most: a wait that fails at once must not spin.
int sdl_wait(SDL_Event* event, int timeout_ms) {
    if (timeout_ms <= 0) return SDL_WaitEventTimeout(event, timeout_ms);
    const auto deadline = EventWaiter::Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (int tries = 0;; ++tries) {
        if (SDL_WaitEventTimeout(event, timeout_ms) != 0) return 1;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - EventWaiter::Clock::now()).count();
        if (left <= 0 || tries == 2) return 0;
        timeout_ms = static_cast<int>(left);
    }
}

}  // namespace

#if VELTRANA_X11_WAIT

EventWaiter::EventWaiter() : wake_fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

EventWaiter::~EventWaiter() {
    if (wake_fd_ >= 0) close(wake_fd_);
}

void EventWaiter::attach(SDL_Window* window) {
    if (display_fd_ >= 0 || wake_fd_ < 0 || window == nullptr) return;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || std::strcmp(driver, "x11") != 0) return;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return;
    display_fd_ = ConnectionNumber(info.info.x11.display);
}

void EventWaiter::wake() {
    if (wake_fd_ < 0) return;
    const std::uint64_t one = 1;
    // Full (never, in practice) or interrupted: a wake-up is already pending or the
    // waiter sees the event at its next pump anyway.
    (void)!write(wake_fd_, &one, sizeof one);
}

int EventWaiter::wait(SDL_Event* event, int timeout_ms, Clock::time_point wakes_from) {
    if (display_fd_ < 0) return sdl_wait(event, timeout_ms);
    // Cleared before looking at the queue: a wake-up counted from here on is for
    // an event this call has not seen.
    std::uint64_t count = 0;
    (void)!read(wake_fd_, &count, sizeof count);
    const auto queued = [event] { return SDL_PeepEvents(event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0; };
    const auto take = [&queued] {
        // Moves everything the display has sent into SDL's queue, and flushes what
        // we have asked of it, so that poll() below sees whatever comes next.
        SDL_PumpEvents();
        return queued();
    };
    if (take()) return 1;
    if (timeout_ms == 0) return 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
    // A wake-up before `wakes_from` is taken and held until then; with none, no
    // timer ends the wait at `wakes_from` for nothing.
    bool held = false;
    for (;;) {
        const auto now = Clock::now();
        if (timeout_ms > 0 && now >= deadline) return 0;
        const bool quiet = now < wakes_from;
        // Only the display (input) can end a wait holding a wake-up before its time.
        const bool display_only = quiet && held;
        auto until = timeout_ms > 0 ? deadline : Clock::time_point::max();
        if (display_only) until = std::min(until, wakes_from);
        int left = -1;
        if (until != Clock::time_point::max()) {
            left = static_cast<int>(std::max<long long>(std::chrono::ceil<std::chrono::milliseconds>(until - now).count(), 0));
        }
        pollfd fds[2] = {{display_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
        const int ready = poll(fds, display_only ? 1 : 2, left);
        // A broken connection or descriptor: SDL's wait reports it its own way.
        if ((ready < 0 && errno != EINTR) || (ready > 0 && (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0)) {
            display_fd_ = -1;
            return SDL_WaitEventTimeout(event, left);
        }
        if (ready > 0) {
            const bool woken = (fds[1].revents & POLLIN) != 0;
            if (woken) (void)!read(wake_fd_, &count, sizeof count);
            if (woken && (fds[0].revents & POLLIN) == 0 && Clock::now() < wakes_from) {
                held = true;
                continue;
            }
            // Input, a pushed event, or a reply / an event SDL keeps to itself (wait on).
            if (take()) return 1;
            continue;
        }
        // Timed out: at `wakes_from` what was pushed meanwhile is due.
        if (display_only && queued()) return 1;
        held = false;
    }
}

#else

EventWaiter::EventWaiter() = default;
EventWaiter::~EventWaiter() = default;
void EventWaiter::attach(SDL_Window*) {}
void EventWaiter::wake() {}
int EventWaiter::wait(SDL_Event* event, int timeout_ms, Clock::time_point) { return sdl_wait(event, timeout_ms); }

#endif

}  // namespace veltrana::ui
