#pragma once
// Pseudo-terminal pairs: the radio simulator keeps the master side and the
// program opens the slave path as its serial port, as it would a USB port. On
// Windows the pair is an in-process memory port (platform/memory_port.hpp).
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "platform/serial.hpp"

namespace veltrana::platform {

struct PtyPair {
    // The master side, already raw. It also holds a slave descriptor open, so that
    // the master never reads a hang-up while no program has the slave open.
    std::unique_ptr<SerialPort> master;
    std::string slave_path;  // e.g. /dev/pts/7
};

struct OpenedPty {
    std::optional<PtyPair> pair;  // empty on failure
    std::string error;            // the system's text on failure
};

// `master_write_stall`: how long a write on the master waits for room before
// it gives up. A radio simulator passes a short one: a real UART sends into the
// void when nobody reads, it does not wait for a reader.
OpenedPty open_pty_pair(std::chrono::milliseconds master_write_stall = std::chrono::milliseconds(2000));

// Wraps an open descriptor as a SerialPort that owns it (and `companion_fd`,
// closed with it when not -1). The descriptor is made non-blocking; a write
// that makes no progress for `write_stall` fails.
std::unique_ptr<SerialPort> adopt_serial_fd(int fd, int companion_fd = -1,
                                            std::chrono::milliseconds write_stall = std::chrono::milliseconds(2000));

}  // namespace veltrana::platform
