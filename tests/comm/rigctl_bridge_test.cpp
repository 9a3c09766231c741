// An existing CAT client (Hamlib's rigctl, as an IC-7300) against the bridge.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "comm/cat_bridge.hpp"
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

}  // namespace
}  // namespace veltrana::comm
