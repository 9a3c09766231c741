// Pseudo-terminal pairs for the radio simulator and the serial tests.
#include "platform/pty.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <system_error>

#include "platform/error_text.hpp"

namespace veltrana::platform {

namespace {

struct RawPty {
    int master = -1;
    int slave = -1;
    std::string slave_path;
    std::string error;  // the system's text when master is -1
};

// A pty whose slave is already raw: no echo, no line editing, no CR/LF rewriting,
// even before a program opens the slave and sets the mode itself.
RawPty open_raw_pty() {
    const auto text = [](int error) { return error_text(error); };
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) return {-1, -1, {}, text(errno)};
    auto fail = [&](int error, int slave) {
        if (slave >= 0) ::close(slave);
        ::close(master);
        return RawPty{-1, -1, {}, text(error)};
    };
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0) return fail(errno, -1);
    char path[128] = {};
#ifdef __linux__
    if (::ptsname_r(master, path, sizeof path) != 0) return fail(errno, -1);
#else
    const char* name = ::ptsname(master);
    if (!name) return fail(errno, -1);
    std::strncpy(path, name, sizeof path - 1);
#endif
    const int slave = ::open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) return fail(errno, -1);
    termios tio{};
    if (::tcgetattr(slave, &tio) != 0) return fail(errno, slave);
    ::cfmakeraw(&tio);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (::tcsetattr(slave, TCSANOW, &tio) != 0) return fail(errno, slave);
    return {master, slave, path, {}};
}

}  // namespace

OpenedPty open_pty_pair(std::chrono::milliseconds master_write_stall) {
    RawPty pty = open_raw_pty();
    if (pty.master < 0) return {std::nullopt, pty.error};
    return {PtyPair{adopt_serial_fd(pty.master, pty.slave, master_write_stall), pty.slave_path}, {}};
}

namespace {

std::optional<std::string> link_target(const std::string& path) {
    char target[512];
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
    if (n < 0) return std::nullopt;
    return std::string(target, static_cast<std::size_t>(n));
}

// Where pseudo-terminal slaves live (Linux, then macOS).
bool is_pty_slave_name(std::string_view path) { return path.starts_with("/dev/pts/") || path.starts_with("/dev/ttys"); }

// The master side of a pty and the link to its slave, removed with it unless
// something else has taken its place since. No slave is kept open here, so the
// master reads a hang-up while no program has the slave open: that is how a
// client's close (or its death) is seen. Until the first client the port reads
// as a quiet line, as it does between clients.
class LinkedPty final : public SerialPort {
public:
    LinkedPty(int master_fd, std::string link, std::string slave)
        : master_fd_(master_fd),
          master_(adopt_serial_fd(master_fd)),
          link_(std::move(link)),
          slave_(std::move(slave)) {}
    ~LinkedPty() override {
        if (link_target(link_) == slave_) ::unlink(link_.c_str());
    }
    LinkedPty(const LinkedPty&) = delete;
    LinkedPty& operator=(const LinkedPty&) = delete;
    ReadResult read(std::span<std::uint8_t> buffer) override { return seen(master_->read(buffer), true); }
    ReadResult read_available(std::span<std::uint8_t> buffer) override {
        return seen(master_->read_available(buffer), false);
    }
    std::optional<std::string> write_all(std::span<const std::uint8_t> bytes) override {
        return master_->write_all(bytes);
    }
    void flush() override { master_->flush(); }
    std::uint64_t peer_closes() const override { return closes_; }

private:
    // A read error while nobody holds the slave is no error: the client left.
    ReadResult seen(ReadResult result, bool waits) {
        if (result.status != ReadStatus::Error) {
            client_ = true;  // data, or a quiet line: poll() saw no hang-up
            return result;
        }
        // No hang-up any more is one too: the next client opened the slave between
        // the failed read and this look, and its bytes wait for the next read.
        pollfd p{master_fd_, POLLIN, 0};
        if (::poll(&p, 1, 0) < 0 || (p.revents & (POLLERR | POLLNVAL)) != 0) return result;
        if (client_) ++closes_;
        client_ = false;
        // The hang-up ends poll() at once; the read time-out is still owed.
        if (waits) ::poll(nullptr, 0, kReadTimeoutMs);
        return {};
    }

    static constexpr int kReadTimeoutMs = 10;
    int master_fd_;  // owned by master_
    std::unique_ptr<SerialPort> master_;
    std::string link_;
    std::string slave_;
    bool client_ = false;
    std::uint64_t closes_ = 0;
};

}  // namespace

bool linked_ptys_available() { return true; }

OpenedPort open_linked_pty(const std::string& link_path) {
    const auto text = [](int error) { return error_text(error); };
    if (link_path.empty()) return {nullptr, "chemin manquant après pty:"};
    struct stat existing {};
    const bool exists = ::lstat(link_path.c_str(), &existing) == 0;
    if (exists) {
        const auto target = S_ISLNK(existing.st_mode) ? link_target(link_path) : std::nullopt;
        if (!target || !is_pty_slave_name(*target)) {
            return {nullptr, link_path + " existe déjà et n'est pas un lien vers un pseudo-terminal"};
        }
    } else if (errno != ENOENT) {
        return {nullptr, text(errno)};
    }
    RawPty pty = open_raw_pty();
    if (pty.master < 0) return {nullptr, pty.error};
    // The slave was opened only to make it raw; the mode stays with the pty.
    ::close(pty.slave);
    auto port = std::make_unique<LinkedPty>(pty.master, link_path, pty.slave_path);
    const std::string& slave = pty.slave_path;
    if (!exists) {
        // Fails, rather than replaces, when a file appeared there meanwhile.
        if (::symlink(slave.c_str(), link_path.c_str()) != 0) return {nullptr, text(errno)};
    } else {
        // A stale link: its replacement goes in under another name, then over it in one step.
        const std::string temporary = link_path + ".veltrana-" + std::to_string(::getpid());
        ::unlink(temporary.c_str());
        if (::symlink(slave.c_str(), temporary.c_str()) != 0) return {nullptr, text(errno)};
        if (::rename(temporary.c_str(), link_path.c_str()) != 0) {
            const int error = errno;
            ::unlink(temporary.c_str());
            return {nullptr, text(error)};
        }
    }
    return {std::move(port), {}};
}

}  // namespace veltrana::platform
