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
HANDLE g_exit_done = nullptr;  // manual-reset event, set once the exit has run

void request_and_wait(bool wait) {
    if (g_on_request) (*g_on_request)();
    // Windows ends the process when the handler returns: the GUI thread
    // must first unkey the radio and save.
    if (wait) WaitForSingleObject(g_exit_done, static_cast<DWORD>(kExitWait.count()));
}

BOOL WINAPI console_handler(DWORD type) {
    switch (type) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            // Handled: the process goes on and leaves by the normal exit.
            request_and_wait(false);
            return TRUE;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT: request_and_wait(true); return TRUE;
        default:
            return FALSE;
    }
}

LRESULT CALLBACK session_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_QUERYENDSESSION: return TRUE;  // never veto: the exit is prompt
        case WM_ENDSESSION:
            if (wparam != FALSE) request_and_wait(true);
            return 0;
        default: return DefWindowProcW(window, message, wparam, lparam);
    }
}

// A top-level window (a message-only one gets no broadcast) that is never
// shown, with its own message loop on its own thread, so the end of the
// session reaches it while the GUI thread is busy with the exit it asks for.
void watch_session_end() {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = session_window_proc;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = kSessionWindowClass;
    if (RegisterClassW(&window_class) == 0) return;
    HWND window = CreateWindowExW(0, kSessionWindowClass, L"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                                  window_class.hInstance, nullptr);
    if (window == nullptr) return;
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}
}  // namespace

void watch_termination_requests(std::function<void()> on_request) {
    g_on_request = new std::function<void()>(std::move(on_request));
    g_exit_done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(console_handler, TRUE);
    std::thread(watch_session_end).detach();
}

void termination_exit_done() {
    if (g_exit_done != nullptr) SetEvent(g_exit_done);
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

// A signal ends nothing by itself here: the process leaves when main returns.
void termination_exit_done() {}

#endif

}  // namespace veltrana::platform
