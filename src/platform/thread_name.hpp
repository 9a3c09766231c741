#pragma once
// A name for the calling thread, as tools (top -H, /proc/PID/task/*/comm, a
// debugger) show it. Best effort: a system without the call leaves it unnamed.

namespace veltrana::platform {

// At most 15 characters are kept on Linux.
void name_this_thread(const char* name);

}  // namespace veltrana::platform
