// Serial ports exercised on real pseudo-terminals (and a socat pair when socat
// is installed): the same kernel paths a USB bridge goes through.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/pty.hpp"
#include "platform/serial.hpp"

namespace fs = std::filesystem;
using namespace veltrana::platform;
using Clock = std::chrono::steady_clock;

namespace {

// Reads until `want` bytes arrived or a generous deadline passed.
std::vector<std::uint8_t> read_bytes(SerialPort& port, std::size_t want) {
    std::vector<std::uint8_t> out;
    std::uint8_t buffer[4096];
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    // A Timeout adds no bytes and the loop tries again. On an error, a failure is recorded and
    // whatever arrived so far is returned, so the caller's comparison shows the short data.
    while (out.size() < want && Clock::now() < deadline) {
        const auto r = port.read(buffer);
        if (r.status == ReadStatus::Error) {
            ADD_FAILURE() << "read error: " << r.error;
            break;
        }
        out.insert(out.end(), buffer, buffer + r.count);
    }
    return out;
}

// The first read that is not a time-out, within a generous deadline.
ReadResult next_event(SerialPort& port) {
    std::uint8_t buffer[256];
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    ReadResult r;
    // Skips time-outs until Data or Error; after the deadline it returns the last result, a
    // Timeout.
    while (Clock::now() < deadline) {
        r = port.read(buffer);
        if (r.status != ReadStatus::Timeout) break;
    }
    return r;
}

PtyPair make_pty() {
    auto opened = open_pty_pair();
    // EXPECT rather than ASSERT, since gtest's ASSERT macros only work in functions returning
    // void.
    EXPECT_TRUE(opened.pair) << opened.error;
    return std::move(*opened.pair);
}

// Every byte value a line discipline could rewrite or act on: CR, LF, XON/XOFF,
// ^C, ^D, ^Z, DEL, and the CI-V bytes themselves.
const std::vector<std::uint8_t> kAwkwardBytes = {0xFE, 0xFE, 0x94, 0xE0, 0x0A, 0x0D, 0x11, 0x13, 0x03,
                                                 0x04, 0x1A, 0x7F, 0x00, 0xFF, 0x15, 0xFD};

}  // namespace

// Writing the awkward bytes each way and getting them back unchanged shows the port is in raw
// mode: no CR/LF rewriting, no XON/XOFF, no signal or end-of-file characters acted on.
TEST(SerialPort, PtySlaveCarriesEveryByteUnchangedBothWays) {
    auto pty = make_pty();
    auto opened = open_serial_port(pty.slave_path, 19200);
    ASSERT_TRUE(opened.port) << opened.error;

    ASSERT_FALSE(pty.master->write_all(kAwkwardBytes));
    EXPECT_EQ(read_bytes(*opened.port, kAwkwardBytes.size()), kAwkwardBytes);

    ASSERT_FALSE(opened.port->write_all(kAwkwardBytes));
    opened.port->flush();  // must return on a pty
    EXPECT_EQ(read_bytes(*pty.master, kAwkwardBytes.size()), kAwkwardBytes);

    // Nothing was echoed back to the writer.
    std::uint8_t buffer[64];
    // Time-outs on both sides show that echo is off: an echoed byte would come back to the writer.
    EXPECT_EQ(pty.master->read(buffer).status, ReadStatus::Timeout);
    EXPECT_EQ(opened.port->read(buffer).status, ReadStatus::Timeout);
}

TEST(SerialPort, ReadTimesOutQuicklyWhenNothingArrives) {
    auto pty = make_pty();
    auto opened = open_serial_port(pty.slave_path, 115200);
    ASSERT_TRUE(opened.port) << opened.error;
    std::uint8_t buffer[16];
    const auto start = Clock::now();
    const auto r = opened.port->read(buffer);
    const auto waited = Clock::now() - start;
    EXPECT_EQ(r.status, ReadStatus::Timeout);
    EXPECT_EQ(r.count, 0u);
    // At least 5 ms shows the read really waits; under 500 ms shows its time-out is short.
    EXPECT_GE(waited, std::chrono::milliseconds(5));
    EXPECT_LT(waited, std::chrono::milliseconds(500));
}

TEST(SerialPort, OpensAtEveryUsualBaudRate) {
    auto pty = make_pty();
    for (std::uint32_t baud : {4800u, 9600u, 19200u, 38400u, 57600u, 115200u}) {
        // opened is destroyed at the end of each pass, so the next open never meets a port still
        // held.
        auto opened = open_serial_port(pty.slave_path, baud);
        EXPECT_TRUE(opened.port) << baud << ": " << opened.error;
    }
}

TEST(SerialPort, OpenFailuresCarryTheReason) {
    auto pty = make_pty();
    // The process id in the name keeps parallel runs apart.
    const auto plain_file = fs::temp_directory_path() / ("veltrana_not_a_tty_" + std::to_string(::getpid()));
    std::ofstream(plain_file) << "x";
    struct Case {
        std::string name;
        std::uint32_t baud;
        std::string error_part;
    };
    // The missing path must carry the system's "no such file" text, the regular file a "not a
    // serial port" text, and the refused rate its own number.
    const std::vector<Case> cases = {
        {"/dev/veltrana-no-such-port", 19200, "fichier ou dossier introuvable"},
        {plain_file.string(), 19200, "n'est pas un port série"},
        {pty.slave_path, 12345, "12345"},
    };
    for (const auto& c : cases) {
        auto opened = open_serial_port(c.name, c.baud);
        EXPECT_FALSE(opened.port) << c.name;
        EXPECT_NE(opened.error.find(c.error_part), std::string::npos) << c.name << ": " << opened.error;
    }
    fs::remove(plain_file);
}

// A port the user may not open names the group to join. As root (CI) the refusal is
// met in a child that became nobody, on a file of group dialout; otherwise on a file
// of the user's own with no permission at all.
TEST(SerialPort, PermissionRefusalNamesTheGroupToJoin) {
    const auto device = fs::temp_directory_path() / ("veltrana_locked_port_" + std::to_string(::getpid()));
    std::ofstream(device) << "x";
    std::string group;
    // As root a file's mode does not stop an open, so the refusal can only be met in a child that
    // gives up root. Mode 0660 with owner root and group dialout lets in only root and members of
    // that group.
    if (::geteuid() == 0) {
        const struct group* dialout = ::getgrnam("dialout");
        if (!dialout) GTEST_SKIP() << "no dialout group here";
        ASSERT_EQ(::chown(device.c_str(), 0, dialout->gr_gid), 0);
        ASSERT_EQ(::chmod(device.c_str(), 0660), 0);
        group = "dialout";
    } else {
        // Mode 0 refuses even the owner. The group the message must name is the file's own, read
        // back with stat.
        ASSERT_EQ(::chmod(device.c_str(), 0), 0);
        struct stat st {};
        ASSERT_EQ(::stat(device.c_str(), &st), 0);
        const struct group* own = ::getgrgid(st.st_gid);
        ASSERT_TRUE(own);
        group = own->gr_name;
    }
    std::string error;
    if (::geteuid() == 0) {
        int out[2];
        ASSERT_EQ(::pipe(out), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(out[0]);
            // The group is changed before the user, because once setuid has dropped root the
            // process may no longer change its group. Exit code 3 tells the parent the switch
            // failed.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
            const auto opened = open_serial_port(device.string(), 19200);
            // The child sends the error text, or "opened" if the open wrongly succeeded, to the
            // parent through the pipe.
            const std::string text = opened.port ? std::string("opened") : opened.error;
            (void)!::write(out[1], text.data(), text.size());
            ::_exit(0);
        }
        ::close(out[1]);
        // Reads until end of file, which comes once the child exits. That only happens because the
        // parent closed its own copy of the write end above.
        char buffer[512];
        ssize_t n;
        while ((n = ::read(out[0], buffer, sizeof buffer)) > 0) error.append(buffer, static_cast<size_t>(n));
        ::close(out[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child could not become nobody";
    } else {
        const auto opened = open_serial_port(device.string(), 19200);
        EXPECT_FALSE(opened.port);
        error = opened.error;
    }
    fs::remove(device);
    // The whole message is checked word for word, with the device path and the group filled in
    // twice each.
    EXPECT_EQ(error, "accès refusé à " + device.string() + " : ajoutez votre compte au groupe " + group +
                         " (sudo usermod -aG " + group + " $USER), puis fermez la session et rouvrez-la");
}

TEST(SerialPort, LargeWriteCompletesWhileTheOtherEndDrains) {
    auto pty = make_pty();
    auto opened = open_serial_port(pty.slave_path, 115200);
    ASSERT_TRUE(opened.port) << opened.error;
    // Far beyond the pty buffer: the writer must wait for room, not fail.
    std::vector<std::uint8_t> big(256 * 1024);
    // i * 7 wraps modulo 256, so a lost or misordered chunk shows as a mismatch.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7);
    std::optional<std::string> write_error;
    // The writer runs on its own thread while this one drains the master; without a concurrent
    // reader, write_all would wait for room forever.
    std::thread writer([&] { write_error = opened.port->write_all(big); });
    const auto got = read_bytes(*pty.master, big.size());
    writer.join();
    // gtest evaluates the streamed message only when the check fails, that is, only when
    // write_error holds a value.
    EXPECT_FALSE(write_error) << *write_error;
    EXPECT_EQ(got, big);
}

TEST(SerialPort, VanishedOtherEndIsAnErrorWithTheSystemText) {
    auto pty = make_pty();
    auto opened = open_serial_port(pty.slave_path, 19200);
    ASSERT_TRUE(opened.port) << opened.error;
    pty.master.reset();  // like a USB cable pulled out

    // Closing the master hangs up the slave; next_event skips any time-outs until that shows as an
    // error.
    const auto r = next_event(*opened.port);
    EXPECT_EQ(r.status, ReadStatus::Error);
    EXPECT_FALSE(r.error.empty());
    const std::vector<std::uint8_t> frame = {0xFE, 0xFE, 0x94, 0xE0, 0x03, 0xFD};
    // write_all returns an error text on failure, so true here means the write to the vanished end
    // failed. Elsewhere ASSERT_FALSE means success.
    EXPECT_TRUE(opened.port->write_all(frame));
}

TEST(SerialPort, PtyMasterOutlivesTheProgramClosingAndReopening) {
    auto pty = make_pty();
    const std::vector<std::uint8_t> hello = {0x01, 0x02, 0x03};
    {
        auto first = open_serial_port(pty.slave_path, 19200);
        ASSERT_TRUE(first.port) << first.error;
        ASSERT_FALSE(first.port->write_all(hello));
        EXPECT_EQ(read_bytes(*pty.master, 3), hello);
    }
    // No program on the slave now: the master just times out.
    std::uint8_t buffer[16];
    // A time-out rather than an error: closing the slave leaves the master usable, and a new open
    // of the slave receives data.
    EXPECT_EQ(pty.master->read(buffer).status, ReadStatus::Timeout);

    auto second = open_serial_port(pty.slave_path, 19200);
    ASSERT_TRUE(second.port) << second.error;
    ASSERT_FALSE(pty.master->write_all(hello));
    EXPECT_EQ(read_bytes(*second.port, 3), hello);
}

TEST(SerialPort, SocatPairCarriesBytesBetweenItsEnds) {
    // With "-d -d", socat reports the paths of the two linked ptys it makes on stderr, which the
    // child sends into the pipe.
    if (std::system("command -v socat >/dev/null 2>&1") != 0) GTEST_SKIP() << "socat not installed";
    int err_pipe[2];
    ASSERT_EQ(::pipe(err_pipe), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::dup2(err_pipe[1], STDERR_FILENO);
        ::close(err_pipe[0]);
        ::close(err_pipe[1]);
        ::execlp("socat", "socat", "-d", "-d", "pty,raw,echo=0", "pty,raw,echo=0", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(err_pipe[1]);
    // socat announces each end as "... N PTY is /dev/pts/K".
    std::vector<std::string> paths;
    std::string text;
    const std::regex announce("PTY is (\\S+)");
    char chunk[256];
    while (paths.size() < 2) {
        const ssize_t n = ::read(err_pipe[0], chunk, sizeof chunk);
        if (n <= 0) break;
        text.append(chunk, static_cast<std::size_t>(n));
        // The whole text is searched again after each chunk, since an announcement can be split
        // across reads; clearing first avoids counting a path twice.
        paths.clear();
        for (std::sregex_iterator it(text.begin(), text.end(), announce), end; it != end; ++it) {
            paths.push_back((*it)[1]);
        }
    }
    ::close(err_pipe[0]);

    if (paths.size() == 2) {
        auto a = open_serial_port(paths[0], 115200);
        auto b = open_serial_port(paths[1], 115200);
        ASSERT_TRUE(a.port) << a.error;
        ASSERT_TRUE(b.port) << b.error;
        ASSERT_FALSE(a.port->write_all(kAwkwardBytes));
        EXPECT_EQ(read_bytes(*b.port, kAwkwardBytes.size()), kAwkwardBytes);
        ASSERT_FALSE(b.port->write_all(kAwkwardBytes));
        EXPECT_EQ(read_bytes(*a.port, kAwkwardBytes.size()), kAwkwardBytes);
    } else {
        ADD_FAILURE() << "socat did not announce two ptys: " << text;
    }
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
}

TEST(PortList, NamesRealDevicesPreferringStableLinks) {
    const auto root = fs::temp_directory_path() / ("veltrana_ports_" + std::to_string(::getpid()));
    fs::remove_all(root);
    const auto sys = root / "sys";
    const auto dev = root / "dev";
    const auto by_id = dev / "serial" / "by-id";
    fs::create_directories(by_id);
    fs::create_directories(root / "devices" / "usb1");
    // Builds a sys/dev tree in a temporary folder. Each tty gets a sys entry, optionally with a
    // device link into devices/usb1, and an empty file under dev.
    auto add_tty = [&](const std::string& name, bool with_device) {
        fs::create_directories(sys / name);
        if (with_device) fs::create_directory_symlink(root / "devices" / "usb1", sys / name / "device");
        std::ofstream(dev / name) << "";
    };
    add_tty("ttyUSB0", true);  // the radio's CP210x bridge
    add_tty("ttyACM0", true);  // a device with no by-id link
    add_tty("tty1", false);    // a virtual console
    add_tty("ttyS5", true);    // an 8250 slot with no UART (not a tty at all here)
    const std::string radio_link =
        (by_id / "usb-Silicon_Labs_CP2102_USB_to_UART_Bridge_Controller_IC-7300_12345678-if00-port0").string();
    // Relative to dev/serial/by-id, "../../ttyUSB0" points at dev/ttyUSB0.
    fs::create_symlink("../../ttyUSB0", radio_link);

    const auto ports = list_serial_ports(PortListRoots{sys, by_id, dev});
    ASSERT_TRUE(ports);
    // ttyUSB0 must appear under its by-id link and ttyACM0 under its dev path. tty1, with no
    // device link, and ttyS5 must both be left out.
    EXPECT_EQ(*ports, (std::vector<std::string>{radio_link, (dev / "ttyACM0").string()}));

    // A missing sys root gives an empty result, not an empty list.
    EXPECT_FALSE(list_serial_ports(PortListRoots{root / "missing", by_id, dev}));
    fs::remove_all(root);
}

TEST(PortList, SystemListHoldsNoPseudoTerminals) {
    // The pty is kept open during the listing, so a /dev/pts entry exists that must not be listed.
    auto pty = make_pty();
    const auto ports = list_serial_ports();
    ASSERT_TRUE(ports);
    for (const auto& p : *ports) EXPECT_EQ(p.find("/dev/pts/"), std::string::npos) << p;
}

// The link worker's sleep between polls: a wake-up from another thread (kept when
// given before) or the time-out, whichever comes first.
TEST(WakeSignalWait, EndsOnAWakeUpOrAtItsTimeOut) {
    WakeSignal wake;
    ASSERT_TRUE(wake.valid());

    auto start = Clock::now();
    EXPECT_FALSE(wake.wait(std::chrono::milliseconds(30)));
    // 25 ms rather than 30 leaves room for clock granularity.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(25));

    // Given before the wait: kept, and taken by it.
    wake.wake();
    wake.wake();
    // The two wakes are merged into one: the wait takes it, and take() then finds none left.
    EXPECT_TRUE(wake.wait(std::chrono::seconds(5)));
    EXPECT_FALSE(wake.take());

    std::thread waker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        wake.wake();
    });
    start = Clock::now();
    EXPECT_TRUE(wake.wait(std::chrono::seconds(5)));
    // Must end long before the 5 s time-out; 2 s leaves room on a slow machine.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
    waker.join();
    // A zero time-out just checks: false shows the waker's wake was used up by the wait above.
    EXPECT_FALSE(wake.wait(std::chrono::milliseconds(0)));
}

// What the worker reads at each pass: nothing yet is no error, bytes come whole.
TEST(SerialPortReadAvailable, NothingYetThenTheBytesThenNothingAgain) {
    auto pty = make_pty();
    auto opened = open_serial_port(pty.slave_path, 115200);
    ASSERT_TRUE(opened.port) << opened.error;
    std::uint8_t buffer[256];
    // With nothing written yet, read_available reports Timeout, not an error.
    EXPECT_EQ(opened.port->read_available(buffer).status, ReadStatus::Timeout);

    ASSERT_FALSE(pty.master->write_all(kAwkwardBytes));
    // The pty hands them over a moment later: look again as the next pass would.
    std::vector<std::uint8_t> got;
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    // Polls every 5 ms for up to 5 s; any Error fails the test at once.
    while (got.size() < kAwkwardBytes.size() && Clock::now() < deadline) {
        const ReadResult read = opened.port->read_available(buffer);
        ASSERT_NE(read.status, ReadStatus::Error) << read.error;
        if (read.status == ReadStatus::Data) got.insert(got.end(), buffer, buffer + read.count);
        else std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(got, kAwkwardBytes);
    // A final Timeout shows no extra bytes came after the ones sent.
    EXPECT_EQ(opened.port->read_available(buffer).status, ReadStatus::Timeout);
}

TEST(SerialPortReadAvailable, AVanishedOtherEndIsAnErrorThatNamesIt) {
    auto pty = make_pty();
    auto opened = open_serial_port(pty.slave_path, 115200);
    ASSERT_TRUE(opened.port) << opened.error;
    pty.master.reset();
    std::uint8_t buffer[256];
    // A single call is enough: the closed master shows as an error on the first read_available.
    const ReadResult read = opened.port->read_available(buffer);
    EXPECT_EQ(read.status, ReadStatus::Error);
    EXPECT_FALSE(read.error.empty());
}

// A pty reached through a link at a chosen path: made, used, and removed with the port.
TEST(LinkedPty, ClientsOpenTheLinkAndClosingRemovesIt) {
    const auto root = fs::temp_directory_path() / ("veltrana_linked_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    const std::string link = (root / "cat").string();
    {
        OpenedPort opened = open_linked_pty(link);
        ASSERT_TRUE(opened.port) << opened.error;
        ASSERT_TRUE(fs::is_symlink(link));
        // The link must point into /dev/pts/, the slave of a pty made for the port.
        EXPECT_EQ(fs::read_symlink(link).string().rfind("/dev/pts/", 0), 0u);
        // Opened plainly: this program's own ports keep others out (TIOCEXCL).
        const auto open_client = [&]() -> std::unique_ptr<SerialPort> {
            const int fd = ::open(link.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
            return fd < 0 ? nullptr : adopt_serial_fd(fd);
        };
        OpenedPort client{open_client(), {}};
        ASSERT_TRUE(client.port);
        const std::uint8_t hello[] = {0xFE, 0xFE, 0x94, 0xE0, 0x03, 0xFD};
        ASSERT_FALSE(client.port->write_all(hello));
        std::uint8_t buffer[64];
        ReadResult r;
        // Up to 100 reads, since each read can time out before the client's bytes arrive.
        for (int i = 0; i < 100 && r.status != ReadStatus::Data; ++i) r = opened.port->read(buffer);
        ASSERT_EQ(r.status, ReadStatus::Data);
        EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + r.count), std::vector<std::uint8_t>(hello, hello + 6));
        EXPECT_EQ(opened.port->peer_closes(), 0u);
        // The client going away does not end the port, it is counted: the next one may come.
        client.port.reset();
        // A client's hang-up is reported as a Timeout and counted in peer_closes(), so the port
        // stays open for the next client.
        EXPECT_EQ(opened.port->read(buffer).status, ReadStatus::Timeout);
        EXPECT_EQ(opened.port->peer_closes(), 1u);
        EXPECT_EQ(opened.port->read_available(buffer).status, ReadStatus::Timeout);
        OpenedPort next{open_client(), {}};
        ASSERT_TRUE(next.port);
        ASSERT_FALSE(next.port->write_all(hello));
        r = {};
        for (int i = 0; i < 100 && r.status != ReadStatus::Data; ++i) r = opened.port->read(buffer);
        EXPECT_EQ(r.status, ReadStatus::Data);
        next.port.reset();
        EXPECT_EQ(opened.port->read(buffer).status, ReadStatus::Timeout);
        EXPECT_EQ(opened.port->peer_closes(), 2u);
        // Replies to nobody fill the pty, then fail at once rather than wait for room.
        const std::vector<std::uint8_t> block(64 * 1024, 0x42);
        // 64 KiB with no reader fills the pty; write_all must then return an error rather than
        // block.
        EXPECT_TRUE(opened.port->write_all(block).has_value());
    }
    // Destroying the port removed the link.
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));

    // Not removed when something else took its place meanwhile.
    {
        OpenedPort opened = open_linked_pty(link);
        ASSERT_TRUE(opened.port) << opened.error;
        fs::remove(link);
        fs::create_symlink("/dev/null", link);
    }
    // The replacement link survives the port's close.
    EXPECT_EQ(fs::read_symlink(link), "/dev/null");
    fs::remove_all(root);
}

TEST(LinkedPty, ReplacesOnlyAStaleLinkToAPty) {
    const auto root = fs::temp_directory_path() / ("veltrana_linked_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    const auto path = [&](const char* name) { return (root / name).string(); };

    std::ofstream(path("file")) << "keep me";
    fs::create_symlink("/dev/null", path("other_link"));
    fs::create_directory(path("folder"));
    // Each of a regular file, a link elsewhere and a folder must be refused with the same message
    // and left as it was.
    for (const char* name : {"file", "other_link", "folder"}) {
        const OpenedPort opened = open_linked_pty(path(name));
        EXPECT_FALSE(opened.port) << name;
        EXPECT_EQ(opened.error, path(name) + " existe déjà et n'est pas un lien vers un pseudo-terminal");
    }
    std::ifstream in(path("file"));
    std::string kept((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(kept, "keep me");
    EXPECT_EQ(fs::read_symlink(path("other_link")), "/dev/null");
    // An empty path and a path in a missing folder also fail.
    EXPECT_FALSE(open_linked_pty("").port);
    EXPECT_FALSE(open_linked_pty(path("missing/cat")).port);

    // A run that ended without removing its link left this one.
    fs::create_symlink("/dev/pts/999999", path("stale"));
    {
        const OpenedPort opened = open_linked_pty(path("stale"));
        ASSERT_TRUE(opened.port) << opened.error;
        // A link to a pty that no longer exists is taken over and pointed at a new one, then
        // removed at close.
        EXPECT_NE(fs::read_symlink(path("stale")), "/dev/pts/999999");
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(path("stale"))));
    // Only file, other_link and folder remain.
    EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 3);
    fs::remove_all(root);
}
