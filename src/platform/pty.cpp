// Pseudo-terminal pairs for the radio simulator and the serial tests.
#include "platform/pty.hpp"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace veltrana::platform {

OpenedPty open_pty_pair(std::chrono::milliseconds master_write_stall) {
    const auto text = [](int error) { return std::generic_category().message(error); };
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) return {std::nullopt, text(errno)};
    auto fail = [&](int error, int slave) {
        if (slave >= 0) ::close(slave);
        ::close(master);
        return OpenedPty{std::nullopt, text(error)};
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
    // Raw from the start: no echo, no line editing, no CR/LF rewriting, even
    // before the program opens the slave and sets the mode itself.
    termios tio{};
    if (::tcgetattr(slave, &tio) != 0) return fail(errno, slave);
    ::cfmakeraw(&tio);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (::tcsetattr(slave, TCSANOW, &tio) != 0) return fail(errno, slave);
    return {PtyPair{adopt_serial_fd(master, slave, master_write_stall), path}, {}};
}

}  // namespace veltrana::platform
