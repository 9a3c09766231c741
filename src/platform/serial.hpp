#pragma once
// Serial ports: 8N1, no flow control, 10 ms read time-out. POSIX termios and
// Win32 behind one interface; POSIX also opens pseudo-terminals.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/channel.hpp"

namespace veltrana::platform {

enum class ReadStatus { Data, Timeout, Error };

// A wake-up another thread gives to a thread sleeping in wait() (the link worker
// between its polls). POSIX: an eventfd (a pipe where there is none); Windows: an
// event. Hung on a channel (Receiver::set_waker), every send wakes the waiter.
class WakeSignal final : public ChannelWaker {
public:
    WakeSignal();
    ~WakeSignal() override;
    WakeSignal(const WakeSignal&) = delete;
    WakeSignal& operator=(const WakeSignal&) = delete;

    // Never blocks; wake-ups given before the waiter looks are kept (as one).
    void wake() noexcept override;
    // Takes a pending wake-up; true when there was one.
    bool take() noexcept;
    // Waits at most `timeout` for a wake-up and takes it; true when there was one.
    // Without a descriptor it sleeps the whole time-out.
    bool wait(std::chrono::milliseconds timeout) noexcept;
    // False when the system gave no descriptor: waits then end at their time-out only.
    bool valid() const { return handle_ != kNone; }

private:
    static constexpr std::intptr_t kNone = -1;
    std::intptr_t handle_ = kNone;  // eventfd, the pipe's read end, or the event
    std::intptr_t write_end_ = kNone;  // the pipe's write end, when a pipe stands in
};

struct ReadResult {
    ReadStatus status = ReadStatus::Timeout;
    std::size_t count = 0;
    std::string error;  // set for ReadStatus::Error
};

class SerialPort {
public:
    virtual ~SerialPort() = default;
    // Waits at most the read time-out (10 ms) for bytes.
    virtual ReadResult read(std::span<std::uint8_t> buffer) = 0;
    // What has arrived, without waiting: Timeout when nothing has.
    virtual ReadResult read_available(std::span<std::uint8_t> buffer) = 0;
    // Writes the whole buffer; returns an error text on failure.
    virtual std::optional<std::string> write_all(std::span<const std::uint8_t> bytes) = 0;
    virtual void flush() = 0;
    // How many times the program on the other end has closed the port, seen by
    // the reads (a linked pty's client). Ports that cannot tell say 0.
    virtual std::uint64_t peer_closes() const { return 0; }
    // Waits until the port carries frames (a network session is up, which takes
    // a handshake), or `stop` is set; the error text when it never will. Serial
    // ports are ready once open.
    virtual std::optional<std::string> wait_ready(const std::atomic<bool>& stop) {
        (void)stop;
        return std::nullopt;
    }
    // What the link worker puts before this port's read errors.
    virtual const char* lost_prefix() const { return "Liaison série perdue : "; }
    // The rate the line is set to now (for a pty, as its slave's program set it);
    // absent where the port cannot tell.
    virtual std::optional<std::uint32_t> line_rate() const { return std::nullopt; }
};

struct OpenedPort {
    std::unique_ptr<SerialPort> port;  // null on failure
    std::string error;                 // the system's text on failure
};

// Opens the port for this program alone; a port another program (or another link
// of this one) holds fails with kPortInUseText.
OpenedPort open_serial_port(const std::string& name, std::uint32_t baud_rate);
inline constexpr const char* kPortInUseText = "port déjà utilisé par un autre programme";

// A port that programs open by the name `link_path`: a pseudo-terminal whose
// slave a symbolic link at `link_path` points to; the port returned is the
// master side, and closing it removes the link. An existing file at `link_path`
// is replaced only when it is a symbolic link to a pseudo-terminal (one left by
// a run that ended without removing it). While no program has the link open the
// port reads as a quiet line; each client's close counts in peer_closes(). POSIX
// only; elsewhere it fails.
OpenedPort open_linked_pty(const std::string& link_path);
// Whether open_linked_pty can work here (the settings window says so on Linux).
bool linked_ptys_available();

// Names of the serial ports present, or nullopt when enumeration fails.
std::optional<std::vector<std::string>> list_serial_ports();

// Where the Linux enumeration looks; tests point it at a tree of their own.
struct PortListRoots {
    std::filesystem::path sys_class_tty = "/sys/class/tty";
    std::filesystem::path by_id = "/dev/serial/by-id";
    std::filesystem::path dev = "/dev";
};
// Linux: every tty with a backing device (8250 slots without a UART left out),
// named by its /dev/serial/by-id link when it has one. Elsewhere: nullopt.
std::optional<std::vector<std::string>> list_serial_ports(const PortListRoots& roots);

}  // namespace veltrana::platform
