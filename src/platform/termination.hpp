#pragma once
// A closed terminal or an ending session (SIGINT, SIGTERM, SIGHUP; on Windows
// Ctrl+C, a closed console, log-off and shut-down) must run the normal exit, so
// the radio is never left keyed.
#include <chrono>
#include <functional>

namespace veltrana::platform {

// Calls `on_request` on a thread of its own when the process is asked to end.
// Call once, before any other thread starts, so every thread inherits the mask.
void watch_termination_requests(std::function<void()> on_request);

// The normal exit has run (transmitter off, settings saved). On Windows the
// system ends the process as soon as a close, log-off or shut-down handler
// returns: the handler waits for this, at most `kExitWait`.
void termination_exit_done();
inline constexpr std::chrono::milliseconds kExitWait{4500};

#if defined(_WIN32)
// The hidden top-level window that receives the end of the session
// (WM_QUERYENDSESSION, WM_ENDSESSION); a GUI program gets no console event then.
inline constexpr const wchar_t* kSessionWindowClass = L"VeltranaSessionWatch";
#endif

}  // namespace veltrana::platform
