// Windows has no pseudo-terminals: the pair is joined inside the process, and
// its slave path is the memory port's name, which open_serial_port() opens.
#include "platform/memory_port.hpp"
#include "platform/pty.hpp"

namespace veltrana::platform {

OpenedPty open_pty_pair(std::chrono::milliseconds) {
    MemoryPortPair pair = open_memory_port_pair();
    return {PtyPair{std::move(pair.near_end), std::move(pair.far_name)}, {}};
}

}  // namespace veltrana::platform
