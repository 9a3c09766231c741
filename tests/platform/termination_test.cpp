// A request to end (a signal; on Windows the end of the session) reaches the
// program's callback, and on Windows the system is held until the exit has run.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/termination.hpp"

#if defined(_WIN32)
#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

namespace veltrana::platform {
namespace {

using namespace std::chrono_literals;

template <class Pred>
bool wait_for(Pred pred, std::chrono::milliseconds limit = 5000ms) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!pred() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
    return pred();
}

std::atomic<int> g_requests{0};

// One watcher per process: every case of this program shares it.
class TerminationTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        watch_termination_requests([] { g_requests.fetch_add(1); });
    }
};

#if defined(_WIN32)

// The session ends: the watcher's window must not return (which lets Windows
// end the process) before the program says that its exit has run.
TEST_F(TerminationTest, TheEndOfTheSessionWaitsForTheNormalExit) {
    HWND window = nullptr;
    ASSERT_TRUE(wait_for([&] { return (window = FindWindowW(kSessionWindowClass, nullptr)) != nullptr; }));
    EXPECT_EQ(SendMessageW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE);  // no veto
    // Only asked: nothing ends yet.
    EXPECT_EQ(g_requests.load(), 0);

    std::atomic<bool> saved{false};
    std::thread gui([&] {  // what the GUI thread does once asked
        if (!wait_for([] { return g_requests.load() > 0; })) return;
        std::this_thread::sleep_for(300ms);
        saved = true;
        termination_exit_done();
    });
    SendMessageW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
    EXPECT_EQ(g_requests.load(), 1);
    EXPECT_TRUE(saved.load()) << "the session window returned before the exit had run";
    gui.join();
}

#else

TEST_F(TerminationTest, TerminateAndHangUpReachTheCallback) {
    const int before = g_requests.load();
    ASSERT_EQ(kill(getpid(), SIGTERM), 0);
    EXPECT_TRUE(wait_for([&] { return g_requests.load() == before + 1; }));
    ASSERT_EQ(kill(getpid(), SIGHUP), 0);
    EXPECT_TRUE(wait_for([&] { return g_requests.load() == before + 2; }));
}

#endif

}  // namespace
}  // namespace veltrana::platform
