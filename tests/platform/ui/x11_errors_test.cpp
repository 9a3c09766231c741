#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/ui/fonts.hpp"
#include "platform/ui/window_host.hpp"

#if VELTRANA_HAVE_X11
#include <X11/Xlib.h>

namespace veltrana::ui {
namespace {

// A window id the server knew and no longer knows, as a wake-up finds it when
// its window closed in the meantime.
unsigned long closed_window(Display* display) {
    const auto id = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XDestroyWindow(display, id);
    return id;
}

void send_wake_up(Display* display, unsigned long window) {
    XEvent wake{};
    wake.xclient.type = ClientMessage;
    wake.xclient.window = window;
    wake.xclient.format = 32;
    XSendEvent(display, window, False, NoEventMask, &wake);
    XFlush(display);
}

TEST(X11Errors, AWakeUpRefusedForAClosedWindowIsHarmlessAndOtherErrorsStillEndTheProgram) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    FontAtlas fonts;
    fonts.add_ui_text("x");
    ASSERT_FALSE(fonts.build().has_value());
    std::string error;
    // Started twice, as the program's restarts and the tests do: SDL puts its
    // own handler back at every start.
    for (int start = 0; start < 2; ++start) {
        auto host = WindowHost::create(fonts, &error, {}, RenderPath::Software);
        ASSERT_NE(host, nullptr) << error;
        Display* display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
        send_wake_up(display, closed_window(display));
        XSync(display, False);  // the server's refusal is read here, while SDL runs
        EXPECT_EXIT(
            {
                Display* own = XOpenDisplay(nullptr);
                XMapWindow(own, closed_window(own));
                XSync(own, False);
                std::_Exit(0);
            },
            ::testing::ExitedWithCode(1), "BadWindow");
        // SDL reads its own connection's last refusals as it stops.
        send_wake_up(display, closed_window(display));
        host.reset();
        XSync(display, False);
        XCloseDisplay(display);
    }
}

}  // namespace
}  // namespace veltrana::ui
#endif
