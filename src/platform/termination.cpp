#include "platform/termination.hpp"

#include <thread>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#include <signal.h>
#endif

namespace veltrana::platform {

#ifdef _WIN32

namespace {
std::function<void()>* g_on_request = nullptr;

BOOL WINAPI console_handler(DWORD type) {
    switch (type) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            if (g_on_request) (*g_on_request)();
            // Give the GUI thread time to unkey the radio and save before Windows ends us.
            Sleep(3000);
            return TRUE;
        default:
            return FALSE;
    }
}
}  // namespace

void watch_termination_requests(std::function<void()> on_request) {
    g_on_request = new std::function<void()>(std::move(on_request));
    SetConsoleCtrlHandler(console_handler, TRUE);
}

#else

void watch_termination_requests(std::function<void()> on_request) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    // Blocked here, inherited by every later thread: only the watcher receives them.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([set, on_request = std::move(on_request)] {
        for (;;) {
            int sig = 0;
            if (sigwait(&set, &sig) == 0) on_request();
        }
    }).detach();
}

#endif

}  // namespace veltrana::platform
