#pragma once
// The one Winsock start of the process, shared by the TCP and UDP sockets (Windows only).

namespace veltrana::platform {

// Starts Winsock 2.2 at the first call; later calls give the first one's outcome.
// It is never undone: sockets may live until exit.
bool winsock_ready();

}  // namespace veltrana::platform
