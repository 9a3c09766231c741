// POSIX serial ports over termios. Reads wait with poll() so the 10 ms time-out
// holds on real UARTs, USB bridges and pseudo-terminals alike.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/serial.h>
#include <sys/eventfd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <system_error>

#include "platform/error_text.hpp"
#include "platform/memory_port.hpp"
#include "platform/pty.hpp"
#include "platform/serial.hpp"

namespace veltrana::platform {
namespace {

constexpr int kReadTimeoutMs = 10;

std::string system_text(int error) { return error_text(error); }

// A port refused for lack of permission is nearly always a user outside the device's
// group (dialout on Debian and Fedora, uucp on Arch): say which one to join.
std::string permission_text(const std::string& name) {
    std::string group = "dialout";
    struct stat st {};
    if (::stat(name.c_str(), &st) == 0 && st.st_gid != 0) {
        if (const struct group* g = ::getgrgid(st.st_gid)) group = g->gr_name;
    }
    return "accès refusé à " + name + " : ajoutez votre compte au groupe " + group +
           " (sudo usermod -aG " + group + " $USER), puis fermez la session et rouvrez-la";
}

std::optional<speed_t> speed_for(std::uint32_t baud) {
    switch (baud) {
        case 1200: return B1200;
        case 2400: return B2400;
        case 4800: return B4800;
        case 9600: return B9600;
        case 19200: return B19200;
        case 38400: return B38400;
        case 57600: return B57600;
        case 115200: return B115200;
        case 230400: return B230400;
#ifdef B460800
        case 460800: return B460800;
#endif
        default: return std::nullopt;
    }
}

std::optional<std::uint32_t> baud_for(speed_t speed) {
    for (std::uint32_t baud : {1200u, 2400u, 4800u, 9600u, 19200u, 38400u, 57600u, 115200u, 230400u, 460800u}) {
        if (speed_for(baud) == speed) return baud;
    }
    return std::nullopt;
}

class PosixSerialPort final : public SerialPort {
public:
    PosixSerialPort(int fd, int companion_fd, int write_stall_ms)
        : fd_(fd), companion_fd_(companion_fd), write_stall_ms_(write_stall_ms) {}
    ~PosixSerialPort() override {
        ::close(fd_);
        if (companion_fd_ >= 0) ::close(companion_fd_);
    }
    PosixSerialPort(const PosixSerialPort&) = delete;
    PosixSerialPort& operator=(const PosixSerialPort&) = delete;

    ReadResult read(std::span<std::uint8_t> buffer) override { return read_within(buffer, kReadTimeoutMs); }

    // Most calls find bytes: the read comes first. A raw tty reads "nothing yet" as
    // 0 bytes, like a hang-up: only then does poll() tell them apart.
    ReadResult read_available(std::span<std::uint8_t> buffer) override {
        const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
        if (n > 0) return {ReadStatus::Data, static_cast<std::size_t>(n), {}};
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return error_result(system_text(errno));
        return read_within(buffer, 0);
    }

    std::optional<std::string> write_all(std::span<const std::uint8_t> bytes) override {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return system_text(errno);
            pollfd p{fd_, POLLOUT, 0};
            const int ready = ::poll(&p, 1, write_stall_ms_);
            if (ready < 0 && errno != EINTR) return system_text(errno);
            if (ready == 0) return std::string("write timed out");
            if (p.revents & (POLLERR | POLLNVAL)) return std::string("write failed: port error");
            // A pty whose slave nobody holds: the room will never come.
            if ((p.revents & POLLOUT) == 0 && ready > 0) return std::string("write failed: port hung up");
        }
        return std::nullopt;
    }

    std::optional<std::uint32_t> line_rate() const override {
        termios tio{};
        if (::tcgetattr(fd_, &tio) != 0) return std::nullopt;
        return baud_for(::cfgetospeed(&tio));
    }

    // Waits until the bytes written have left the port.
    void flush() override {
        while (::tcdrain(fd_) != 0 && errno == EINTR) {
        }
    }

private:
    ReadResult read_within(std::span<std::uint8_t> buffer, int timeout_ms) {
        pollfd p{fd_, POLLIN, 0};
        const int ready = ::poll(&p, 1, timeout_ms);
        if (ready == 0) return {};
        if (ready < 0) {
            if (errno == EINTR) return {};
            return error_result(system_text(errno));
        }
        if (p.revents & POLLNVAL) return error_result(system_text(EBADF));
        // POLLHUP and POLLERR fall through to read(), which names the cause.
        const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
        if (n > 0) return {ReadStatus::Data, static_cast<std::size_t>(n), {}};
        if (n == 0) {
            // Readable yet empty: the other end is gone for good (a pty whose
            // master closed, a bridge that was unplugged). Same text as the write.
            if (buffer.empty()) return {};
            return error_result(system_text(EIO));
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return {};
        return error_result(system_text(errno));
    }

    static ReadResult error_result(std::string text) { return {ReadStatus::Error, 0, std::move(text)}; }
    int fd_;
    int companion_fd_;
    int write_stall_ms_;
};

// Raw 8N1, no flow control, reads never block (poll() does the waiting).
std::optional<std::string> configure(int fd, speed_t speed) {
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) return system_text(errno);
    ::cfmakeraw(&tio);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB);
#ifdef CRTSCTS
    tio.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
#endif
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (::cfsetispeed(&tio, speed) != 0 || ::cfsetospeed(&tio, speed) != 0) return system_text(errno);
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) return system_text(errno);
    // DTR and RTS low: a radio set to key its transmitter from one of them must
    // not go on the air because the port was opened. Ptys have no modem lines.
    int lines = TIOCM_DTR | TIOCM_RTS;
    (void)::ioctl(fd, TIOCMBIC, &lines);
    return std::nullopt;
}

#ifdef __linux__
// The 8250 driver registers a ttyS node for every possible slot; only those
// with a UART behind them are ports.
bool has_uart(const std::filesystem::path& device) {
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    serial_struct info{};
    const bool ok = ::ioctl(fd, TIOCGSERIAL, &info) == 0 && info.type != PORT_UNKNOWN;
    ::close(fd);
    return ok;
}
#endif

}  // namespace

WakeSignal::WakeSignal() {
#ifdef __linux__
    const int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd >= 0) {
        handle_ = fd;
        return;
    }
#endif
    int ends[2];
    if (::pipe(ends) != 0) return;
    for (int end : ends) {
        ::fcntl(end, F_SETFL, ::fcntl(end, F_GETFL) | O_NONBLOCK);
        ::fcntl(end, F_SETFD, FD_CLOEXEC);
    }
    handle_ = ends[0];
    write_end_ = ends[1];
}

WakeSignal::~WakeSignal() {
    if (handle_ != kNone) ::close(static_cast<int>(handle_));
    if (write_end_ != kNone) ::close(static_cast<int>(write_end_));
}

void WakeSignal::wake() noexcept {
    if (handle_ == kNone) return;
    if (write_end_ != kNone) {
        // A full pipe already holds a wake-up.
        const char byte = 1;
        (void)!::write(static_cast<int>(write_end_), &byte, 1);
        return;
    }
    const std::uint64_t one = 1;
    (void)!::write(static_cast<int>(handle_), &one, sizeof one);
}

bool WakeSignal::take() noexcept {
    if (handle_ == kNone) return false;
    bool taken = false;
    // An eventfd empties in one read; a pipe may hold several bytes.
    std::uint64_t buffer[8];
    while (::read(static_cast<int>(handle_), buffer, write_end_ != kNone ? sizeof buffer : sizeof buffer[0]) > 0) {
        taken = true;
        if (write_end_ == kNone) break;
    }
    return taken;
}

bool WakeSignal::wait(std::chrono::milliseconds timeout) noexcept {
    const int ms = static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(timeout.count(), 0, 60'000));
    if (handle_ == kNone) {
        if (ms > 0) ::poll(nullptr, 0, ms);
        return false;
    }
    pollfd p{static_cast<int>(handle_), POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return false;  // EINTR too: the caller looks again
    return take();
}

std::unique_ptr<SerialPort> adopt_serial_fd(int fd, int companion_fd, std::chrono::milliseconds write_stall) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    return std::make_unique<PosixSerialPort>(fd, companion_fd, static_cast<int>(write_stall.count()));
}

OpenedPort open_serial_port(const std::string& name, std::uint32_t baud_rate) {
    if (auto memory = open_memory_port(name)) return std::move(*memory);
    const auto speed = speed_for(baud_rate);
    if (!speed) return {nullptr, "unsupported baud rate " + std::to_string(baud_rate)};
    // O_NONBLOCK: do not wait for carrier on ports that have modem lines.
    const int fd = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (error == EACCES || error == EPERM) return {nullptr, permission_text(name)};
        return {nullptr, system_text(error)};
    }
    if (!::isatty(fd)) {
        ::close(fd);
        return {nullptr, system_text(ENOTTY)};
    }
    // One program at a time on a port: two readers would steal each other's bytes.
    // TIOCEXCL keeps out other opens (root excepted); the lock also tells two
    // instances of this program apart when they run as root.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) return {nullptr, std::string(kPortInUseText)};
        return {nullptr, system_text(error)};
    }
    (void)::ioctl(fd, TIOCEXCL);
    if (auto error = configure(fd, *speed)) {
        ::close(fd);
        return {nullptr, *error};
    }
    // A write that makes no progress for 2 s is a dead port, not a slow one:
    // even 157 bytes at 4800 Bd take a third of a second.
    return {adopt_serial_fd(fd, -1, std::chrono::milliseconds(2000)), {}};
}

std::optional<std::vector<std::string>> list_serial_ports(const PortListRoots& roots) {
#ifdef __linux__
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::directory_iterator ttys(roots.sys_class_tty, ec);
    if (ec) return std::nullopt;

    std::map<std::string, std::string> by_id;  // tty name -> stable link
    std::error_code by_id_ec;  // no by-id folder is normal: nothing plugged in
    for (fs::directory_iterator it(roots.by_id, by_id_ec), end; !by_id_ec && it != end; it.increment(by_id_ec)) {
        std::error_code link_ec;
        const auto target = fs::read_symlink(it->path(), link_ec);
        if (link_ec) continue;
        const auto name = target.filename().string();
        auto [pos, inserted] = by_id.emplace(name, it->path().string());
        if (!inserted) pos->second = std::min(pos->second, it->path().string());
    }

    std::vector<std::string> ports;
    for (fs::directory_iterator end; ttys != end; ttys.increment(ec)) {
        if (ec) return std::nullopt;
        const auto name = ttys->path().filename().string();
        std::error_code dev_ec;
        // Virtual terminals, consoles and pseudo-terminals have no backing device.
        if (!fs::exists(ttys->path() / "device", dev_ec)) continue;
        if (name.rfind("ttyS", 0) == 0 && !has_uart(roots.dev / name)) continue;
        const auto link = by_id.find(name);
        ports.push_back(link != by_id.end() ? link->second : (roots.dev / name).string());
    }
    std::sort(ports.begin(), ports.end());
    return ports;
#else
    (void)roots;
    return std::nullopt;
#endif
}

std::optional<std::vector<std::string>> list_serial_ports() { return list_serial_ports(PortListRoots{}); }

}  // namespace veltrana::platform
