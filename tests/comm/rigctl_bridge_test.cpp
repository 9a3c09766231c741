// An existing CAT client (Hamlib's rigctl, as Icom radios) against the bridge: on one
// end of a pty pair joined to another, and on a pty the bridge makes itself.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include <filesystem>

#include "comm/cat_bridge.hpp"
#include "comm/link_worker_fixture.hpp"
#include "platform/pty.hpp"

namespace veltrana::comm {
namespace {

bool rigctl_present() { return std::system("command -v rigctl >/dev/null 2>&1") == 0; }

std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    ::pclose(pipe);
    return out;
}

// Two pty pairs joined master to master: the bridge opens one slave, rigctl the other,
// as with a virtual null-modem pair.
class NullModem {
public:
    bool open() {
        auto a = platform::open_pty_pair();
        auto b = platform::open_pty_pair();
        if (!a.pair || !b.pair) return false;
        a_ = std::move(a.pair->master);
        b_ = std::move(b.pair->master);
        bridge_path = a.pair->slave_path;
        client_path = b.pair->slave_path;
        relay_ = std::thread([this] {
            std::uint8_t buffer[1024];
            while (!stop_.load()) {
                for (auto [from, to] : {std::pair{a_.get(), b_.get()}, std::pair{b_.get(), a_.get()}}) {
                    const auto r = from->read(buffer);
                    if (r.status == platform::ReadStatus::Data) (void)to->write_all(std::span(buffer, r.count));
                }
            }
        });
        return true;
    }
    ~NullModem() {
        stop_.store(true);
        if (relay_.joinable()) relay_.join();
    }
    std::string bridge_path;
    std::string client_path;

private:
    std::unique_ptr<platform::SerialPort> a_, b_;
    std::atomic<bool> stop_{false};
    std::thread relay_;
};

TEST(RigctlAgainstBridge, ReadsAndSetsFrequencyReadsModeAndKeys) {
    if (!rigctl_present()) GTEST_SKIP() << "rigctl is not installed";
    NullModem modem;
    ASSERT_TRUE(modem.open());
    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto [commands_tx, commands_rx] = make_channel<RadioCommand>();
    auto [updates_tx, updates_rx] = make_channel<BridgeUpdate>();
    BridgeStart started = start_bridge({modem.bridge_path, 115200, 0x94, FrequencyRange{30'000, 74'800'000},
                                        std::move(commands_tx), std::move(updates_rx), stop});
    ASSERT_TRUE(started.handle) << started.error;

    const std::string out =
        run("timeout 60 rigctl -m 3073 -r " + modem.client_path + " -s 115200 f F 7100000 f m T 1 T 0 2>&1");
    stop->store(true);
    started.handle.reset();
    SCOPED_TRACE(out);
    EXPECT_NE(out.find("14074000\n7100000\nUSB\n"), std::string::npos);

    std::vector<RadioCommand> sent;
    RadioCommand c;
    while (commands_rx.try_recv(c) == RecvStatus::Value) sent.push_back(c);
    EXPECT_EQ(sent, (std::vector<RadioCommand>{cmd::SetFrequency{7'100'000}, cmd::SetPtt{true}, cmd::SetPtt{false}}));
}

using PtyBridgePort = linktest::LinkWorkerTest;

// No socat, no port pair: the link worker's bridge makes the pty and the link, with
// the simulator as the radio.
TEST_F(PtyBridgePort, HamlibIcomModelsOpenTheLinkTheBridgeMade) {
    if (!rigctl_present()) GTEST_SKIP() << "rigctl is not installed";
    namespace fs = std::filesystem;
    const std::string link = (fs::temp_directory_path() / ("veltrana_cat_" + std::to_string(::getpid()))).string();
    fs::remove(link);
    start_sim();
    start_worker(&clock_, std::string(kPtyPortPrefix) + link);
    ASSERT_TRUE(linktest::eventually(linktest::Ms(3000), [&] { return handle_->bridge_tried(); }));
    ASSERT_EQ(handle_->bridge_error(), std::nullopt);
    ASSERT_TRUE(fs::is_symlink(link));

    auto from = sim_->next_sequence();
    std::string out = run("timeout 60 rigctl -m 3073 -r " + link + " -s 115200 f F 7100000 T 1 T 0 2>&1");
    EXPECT_EQ(out.rfind("14074000\n", 0), 0u) << out;
    auto at = wait_written({0x05, 0x00, 0x00, 0x10, 0x07, 0x00}, 3s, from);
    ASSERT_TRUE(at) << out;
    at = wait_written({0x1C, 0x00, 0x01}, 3s, at->sequence);
    ASSERT_TRUE(at) << out;
    EXPECT_TRUE(wait_written({0x1C, 0x00, 0x00}, 3s, at->sequence)) << out;

    // Hamlib's IC-7000, told the simulated radio's address.
    from = sim_->next_sequence();
    out = run("timeout 60 rigctl -m 3060 -c 148 -r " + link + " -s 115200 f F 3573000 m 2>&1");
    EXPECT_EQ(out.rfind("7100000\nUSB\n", 0), 0u) << out;
    EXPECT_TRUE(wait_written({0x05, 0x00, 0x30, 0x57, 0x03, 0x00}, 3s, from)) << out;

    stop_->store(true);
    handle_.reset();
    EXPECT_FALSE(fs::exists(fs::symlink_status(link))) << "link left behind at disconnection";
}

// A client process keys through the link and then closes its port, or is killed
// with the port open. The clock stands still: only the close can unkey.
TEST_F(PtyBridgePort, AClientThatKeysAndClosesOrIsKilledUnkeysAtOnce) {
    namespace fs = std::filesystem;
    const std::string link = (fs::temp_directory_path() / ("veltrana_cat_" + std::to_string(::getpid()))).string();
    fs::remove(link);
    start_sim();
    start_worker(&clock_, std::string(kPtyPortPrefix) + link);
    ASSERT_TRUE(linktest::eventually(linktest::Ms(3000), [&] { return handle_->bridge_tried(); }));
    ASSERT_EQ(handle_->bridge_error(), std::nullopt);
    const Bytes key = linktest::frame(sim_->address(), 0xE0, {0x1C, 0x00, 0x01});

    for (bool closes : {true, false}) {
        SCOPED_TRACE(closes ? "closes its port" : "killed");
        const auto from = sim_->next_sequence();
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Only async-signal-safe calls after fork() in a threaded process.
            const int fd = ::open(link.c_str(), O_RDWR | O_NOCTTY);
            if (fd < 0 || ::write(fd, key.data(), key.size()) != static_cast<ssize_t>(key.size())) ::_exit(1);
            if (closes) ::close(fd);
            for (;;) ::pause();
        }
        const auto keyed = wait_written({0x1C, 0x00, 0x01}, 5s, from);
        if (!closes) ::kill(pid, SIGKILL);
        const auto unkeyed = keyed ? wait_written({0x1C, 0x00, 0x00}, 3s, keyed->sequence) : std::nullopt;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        ASSERT_TRUE(keyed) << "the client did not key";
        EXPECT_TRUE(unkeyed) << "left on the air";
    }
}

}  // namespace
}  // namespace veltrana::comm