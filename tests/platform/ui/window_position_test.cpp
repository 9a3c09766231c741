// Windows open with their frame where the stored position says, and report
// that same position back, so a layout saved at exit opens unchanged.
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/fonts.hpp"
#include "platform/ui/window_frame.hpp"
#include "platform/ui/window_host.hpp"

#if !defined(_WIN32)
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#if defined(VELTRANA_HAVE_X11)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif

extern char** environ;
#endif

namespace veltrana::ui {
namespace {

TEST(WindowFrame, ClientAndOuterPositionsDifferByTheBorders) {
    struct Case {
        FramePoint outer;
        FrameBorders borders;
        FramePoint client;
    };
    const Case cases[] = {
        {{100, 80}, {0, 0}, {100, 80}},       // no window manager, or its frame not known yet
        {{100, 80}, {31, 8}, {108, 111}},     // a title bar and a side border
        {{0, 0}, {23, 1}, {1, 23}},           // the top-left corner of the screen
        {{-1280, 40}, {31, 8}, {-1272, 71}},  // a screen left of the main one
    };
    for (const auto& c : cases) {
        EXPECT_EQ(client_position(c.outer, c.borders), c.client);
        EXPECT_EQ(outer_position(c.client, c.borders), c.outer);
    }
}

// Opens one window at `outer` in a host of its own, waits for its place to
// settle (a window manager frames it a moment after it is shown) and returns
// its outer position as the host reports it, as the program does at exit.
struct Placed {
    ImVec2 outer{0, 0};
    FrameBorders borders;
};

std::optional<Placed> open_and_record(FontAtlas& fonts, ImVec2 outer, bool expect_frame, std::string* error) {
    auto host = WindowHost::create(fonts, error, {}, RenderPath::Software);
    if (!host) return std::nullopt;
    bool first = true;
    WindowInfo info;
    auto frame = [&](WindowHost& h) {
        WindowRequest request{"Position", std::nullopt, ImVec2(320, 200), ImVec2(100, 80)};
        if (first) request.position = outer;  // as the desktop does: only when the window opens
        first = false;
        if (auto w = h.window("w", request)) {
            info = w.info();
            ImGui::TextUnformatted("Fenêtre");
        }
        return true;
    };
    Placed placed;
    const auto start = std::chrono::steady_clock::now();
    auto stable_since = start;
    ImVec2 last{-99999, -99999};
    for (auto now = start; now - start < std::chrono::seconds(10); now = std::chrono::steady_clock::now()) {
        host->step(frame, 20);
        if (SDL_Window* focused = SDL_GetKeyboardFocus()) {
            if (SDL_GetWindowBordersSize(focused, &placed.borders.top, &placed.borders.left, nullptr, nullptr) != 0)
                placed.borders = {};
        }
        if (info.outer_position.x != last.x || info.outer_position.y != last.y) {
            last = info.outer_position;
            stable_since = now;
        }
        const bool framed = !expect_frame || placed.borders.top > 0;
        if (framed && now - stable_since > std::chrono::milliseconds(400)) break;
    }
    placed.outer = last;
    return placed;
}

class WindowPositionTest : public ::testing::Test {
protected:
    void SetUp() override {
        fonts_.add_ui_text("Fenêtre");
        ASSERT_FALSE(fonts_.build().has_value());
    }
    FontAtlas fonts_;
};

// The program records the outer position at exit and asks for it at the next
// start: five restarts must leave the window where it was. On the test display
// the frame is empty on X11 (no window manager) and drawn by the system on
// Windows.
void expect_five_restarts_keep(FontAtlas& fonts, ImVec2 start, bool expect_frame) {
    ImVec2 stored = start;
    for (int run = 1; run <= 5; ++run) {
        std::string error;
        const auto placed = open_and_record(fonts, stored, expect_frame, &error);
        ASSERT_TRUE(placed) << error;
        if (expect_frame) {
            EXPECT_GT(placed->borders.top, 0) << "the window manager gave no frame (run " << run << ")";
        }
        EXPECT_EQ(placed->outer.x, start.x)
            << "run " << run << ", frame " << placed->borders.left << "x" << placed->borders.top;
        EXPECT_EQ(placed->outer.y, start.y)
            << "run " << run << ", frame " << placed->borders.left << "x" << placed->borders.top;
        stored = placed->outer;
    }
}

TEST_F(WindowPositionTest, APositionSurvivesFiveRestarts) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display";
    expect_five_restarts_keep(fonts_, ImVec2(123, 77), false);
}

#if !defined(_WIN32) && defined(VELTRANA_HAVE_X11)

pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& extra_env) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> env_text(extra_env);
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::string_view(*e).rfind("DISPLAY=", 0) != 0) env_text.emplace_back(*e);
    }
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

bool on_path(const char* program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    size_t start = 0;
    while (start <= dirs.size()) {
        const size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::string file = dirs.substr(start, end - start) + "/" + program;
        if (access(file.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

// An X server of its own with a real window manager (Openbox), so that windows
// get frames: the shared test display has no window manager.
class ManagedDisplay {
public:
    ~ManagedDisplay() {
        for (pid_t pid : {wm_, server_}) {
            if (pid <= 0) continue;
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    std::string start() {
        int fds[2];
        if (pipe(fds) != 0) return "pipe";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const char* args[] = {"Xvfb", "-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp", nullptr};
        if (posix_spawnp(&server_, "Xvfb", &actions, nullptr, const_cast<char**>(args), environ) != 0) server_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (server_ <= 0) {
            close(fds[0]);
            return "Xvfb ne démarre pas";
        }
        std::string number;
        char c = 0;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (number.empty()) return "Xvfb n'a pas donné de numéro d'affichage";
        name_ = ":" + number;
        wm_ = spawn({"openbox", "--sm-disable"}, {"DISPLAY=" + name_});
        if (wm_ <= 0) return "openbox ne démarre pas";
        return wait_for_window_manager() ? std::string() : "openbox ne gère pas l'affichage";
    }
    const std::string& name() const { return name_; }

private:
    // A window manager announces itself on the root window (EWMH), some time
    // before it manages windows: a window it has framed (reparented) shows
    // that it does. Until then a new window may stay unmapped for good.
    bool wait_for_window_manager() const {
        Display* display = XOpenDisplay(name_.c_str());
        if (display == nullptr) return false;
        const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
        bool announced = false;
        for (int i = 0; i < 200 && !announced; ++i) {
            Atom type = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type, &format,
                                   &count, &after, &data) == Success &&
                count == 1) {
                announced = true;
            }
            if (data != nullptr) XFree(data);
            if (!announced) usleep(50 * 1000);
        }
        bool framed = false;
        if (announced) {
            const Window probe = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
            XSelectInput(display, probe, StructureNotifyMask);
            XMapWindow(display, probe);
            XFlush(display);
            XEvent event;
            for (int i = 0; i < 200 && !framed; ++i) {
                while (!framed && XCheckTypedWindowEvent(display, probe, ReparentNotify, &event)) framed = true;
                if (framed) break;
                usleep(25 * 1000);
                // Openbox can leave a request it read during its start-up
                // unhandled until the next one comes: ask again.
                if (i % 10 == 9) {
                    XMapWindow(display, probe);
                    XFlush(display);
                }
            }
            XDestroyWindow(display, probe);
        }
        XCloseDisplay(display);
        return framed;
    }

    pid_t server_ = -1;
    pid_t wm_ = -1;
    std::string name_;
};

// The same under a window manager that frames the window.
TEST_F(WindowPositionTest, UnderAWindowManagerAPositionSurvivesFiveRestarts) {
    if (!on_path("Xvfb") || !on_path("openbox")) GTEST_SKIP() << "Xvfb or openbox not installed";
    ManagedDisplay display;
    const std::string failed = display.start();
    ASSERT_EQ(failed, "");
    const char* old = std::getenv("DISPLAY");
    const std::optional<std::string> previous = old ? std::optional<std::string>(old) : std::nullopt;
    setenv("DISPLAY", display.name().c_str(), 1);

    expect_five_restarts_keep(fonts_, ImVec2(240, 130), true);
    if (previous) {
        setenv("DISPLAY", previous->c_str(), 1);
    } else {
        unsetenv("DISPLAY");
    }
}

#endif

}  // namespace
}  // namespace veltrana::ui
