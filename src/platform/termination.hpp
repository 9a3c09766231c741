#pragma once
// A closed terminal or an ending session (SIGINT, SIGTERM; console close events
// on Windows) must run the normal exit, so the radio is never left keyed.
#include <functional>

namespace veltrana::platform {

// Calls `on_request` on a thread of its own when the process is asked to end.
// Call once, before any other thread starts, so every thread inherits the mask.
void watch_termination_requests(std::function<void()> on_request);

}  // namespace veltrana::platform
