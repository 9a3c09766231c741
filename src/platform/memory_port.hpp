#pragma once
// A serial link inside the process: two SerialPort ends joined by buffers, for a
// radio simulator on a system without pseudo-terminals (Windows). The far end is
// registered under a name that open_serial_port() recognises, so the program
// opens it like any port: one holder at a time, reopened after a close, and a
// read on it fails once the near end is gone (the cable pulled).
#include <memory>
#include <optional>
#include <string>

#include "platform/serial.hpp"

namespace veltrana::platform {

struct MemoryPortPair {
    std::unique_ptr<SerialPort> near_end;  // kept by whoever serves the link (the simulator)
    std::string far_name;                  // e.g. "sim:1": what open_serial_port() opens
};

MemoryPortPair open_memory_port_pair();

// open_serial_port()'s first step: the far end registered under `name`, or
// nullopt when no memory port has that name (the system's ports are tried then).
std::optional<OpenedPort> open_memory_port(const std::string& name);

}  // namespace veltrana::platform
