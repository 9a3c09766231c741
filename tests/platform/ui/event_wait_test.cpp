/*
 * Checks EventWaiter on a real SDL window. A wait ends with 1 and the event when another thread
 * pushes one and calls wake(). It ends with 0 after its time-out in milliseconds when nothing
 * comes. On X11, an optional third argument gives a time before which pushed events are held,
 * while input from the X server still ends the wait at once. Each test attaches the waiter to a
 * fresh window and drains its start-up events with settle(), so a timed wait sees only what the
 * test sends. Without DISPLAY every test is skipped.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/ui/event_wait.hpp"
#include "platform/ui/x11_errors.hpp"

#if VELTRANA_HAVE_X11
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#endif

namespace veltrana::ui {
namespace {

using Clock = EventWaiter::Clock;
using namespace std::chrono_literals;

class EventWaitTest : public ::testing::Test {
protected:
    // attach must come before settle(), which already waits through `waiter_`; `user_` is a newly
    // registered event type, so no event SDL makes itself can match it.
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display";
        tolerate_refused_wakeups();
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER), 0) << SDL_GetError();
        window_ = SDL_CreateWindow("wait", 0, 0, 200, 120, SDL_WINDOW_SHOWN);
        ASSERT_NE(window_, nullptr);
        waiter_.attach(window_);
        user_ = SDL_RegisterEvents(1);
        settle();
    }
    void TearDown() override {
        if (window_ != nullptr) SDL_DestroyWindow(window_);
        SDL_Quit();
    }
    // Lets the window's mapping and exposure events arrive and go.
    void settle() {
        // Waits 300 ms in 50 ms slices through the waiter, then polls out what is left, so the
        // next timed wait starts from an empty queue.
        SDL_Event e;
        const auto until = Clock::now() + 300ms;
        while (Clock::now() < until) waiter_.wait(&e, 50);
        while (SDL_PollEvent(&e) != 0) {
        }
    }
    // wake() is called only when SDL_PushEvent reports the event as queued (above 0), and the
    // thread is joined before returning.
    void push_from_another_thread() {
        std::thread([this] {
            SDL_Event e{};
            e.type = user_;
            if (SDL_PushEvent(&e) > 0) waiter_.wake();
        }).join();
    }

    SDL_Window* window_ = nullptr;
    EventWaiter waiter_;
    Uint32 user_ = 0;
};

TEST_F(EventWaitTest, APushFromAnotherThreadEndsTheWaitOnceItIsDue) {
    SDL_Event e{};
    // Due at once: the wait ends long before its time-out.
    auto start = Clock::now();
    std::thread later([this] {
        std::this_thread::sleep_for(50ms);
        push_from_another_thread();
    });
    EXPECT_EQ(waiter_.wait(&e, 10000), 1);
    later.join();
    EXPECT_EQ(e.type, user_);
    EXPECT_LT(Clock::now() - start, 5s);

    // Nothing pushed: a time-out, and not before it is due.
    settle();
    start = Clock::now();
    // A 100 ms time-out with wake-ups allowed from 50 ms on; nothing is pushed, so the full 100 ms
    // must pass.
    EXPECT_EQ(waiter_.wait(&e, 100, start + 50ms), 0);
    EXPECT_GE(Clock::now() - start, 100ms);

#if !VELTRANA_HAVE_X11
    GTEST_SKIP() << "without the X11 wait a pushed event ends the wait at once: it is held only on X11";
#endif
    // Pushed during a wait that takes wake-ups only later: held until then.
    settle();
    start = Clock::now();
    std::thread pusher([this] {
        std::this_thread::sleep_for(50ms);
        push_from_another_thread();
    });
    // The push lands near 50 ms, but wake-ups count only from 300 ms, so the wait must last at
    // least 300 ms; the 5 s bound shows it was not the 10 s time-out.
    EXPECT_EQ(waiter_.wait(&e, 10000, start + 300ms), 1);
    const auto waited = Clock::now() - start;
    pusher.join();
    EXPECT_EQ(e.type, user_);
    EXPECT_GE(waited, 300ms);
    EXPECT_LT(waited, 5s);
}

#if VELTRANA_HAVE_X11
TEST_F(EventWaitTest, InputEndsTheWaitWhilePushedEventsAreHeld) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    // The warp needs the window's X11 id, which only an X11 subsystem gives.
    if (SDL_GetWindowWMInfo(window_, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) GTEST_SKIP() << "not X11";
    // A second connection, so the pointer motion comes from another client rather than through
    // SDL.
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    // The pointer moves into the window from another client, as a user's would.
    XWarpPointer(other, None, info.info.x11.window, 0, 0, 0, 0, 20, 30);
    XFlush(other);
    const auto start = Clock::now();
    SDL_Event e{};
    // Wake-ups are held for 8 s, so a wait that ends within 5 s with a non-user event was ended by
    // the input itself.
    EXPECT_EQ(waiter_.wait(&e, 10000, start + 8s), 1);
    EXPECT_NE(e.type, user_);
    EXPECT_LT(Clock::now() - start, 5s);
    XCloseDisplay(other);
}
#endif

}  // namespace
}  // namespace veltrana::ui
