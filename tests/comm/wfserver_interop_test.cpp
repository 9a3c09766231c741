// The network link against a real third-party server, wfserver 1.60, serving the
// simulator on a pseudo-terminal. wfserver binds every address, so this runs only
// inside a private network namespace: scripts/wfserver-interop.sh sets
// VELTRANA_NETNS=1 there; elsewhere, or without wfserver, it is skipped.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "comm/cat_bridge.hpp"
#include "comm/link_worker_fixture.hpp"
#include "comm/network_link.hpp"

extern char** environ;

namespace veltrana::linktest {
namespace {

namespace ev = comm::ev;
namespace cmd = comm::cmd;
namespace fs = std::filesystem;

constexpr std::uint16_t kControlPort = 50011;

class WfserverTest : public LinkWorkerTest {
protected:
    void SetUp() override {
        if (!std::getenv("VELTRANA_NETNS"))
            GTEST_SKIP() << "needs a private network namespace (scripts/wfserver-interop.sh)";
        if (!fs::exists("/usr/bin/wfserver")) GTEST_SKIP() << "wfserver is not installed (package wfview)";
        sim::SimOptions options;
        options.model = comm::RadioModel::Ic7300;
        start_sim(options);
        dir_ = fs::temp_directory_path() / ("veltrana-wfserver-" + std::to_string(::getpid()));
        fs::create_directories(dir_ / "home");
        std::ofstream ini(dir_ / "wfserver.ini");
        ini << "[General]\nAudioSystem=0\n\n[Radios]\n1\\SerialPortRadio=" << sim_->port_path()
            << "\n1\\SerialPortBaud=115200\n1\\RigCIVuInt=148\n1\\RigName=IC-7300\n"
               "1\\GUID={0a9a5cb5-e918-4da3-b9b4-9c132a2e6c38}\n1\\WaterfallFormat=0\n1\\ForceRTSasPTT=false\n"
            << (pulse_ ? "1\\AudioInput=nullsink.monitor\n1\\AudioOutput=nullsink\n" : "")
            << "size=1\n\n"
               "[Server]\nServerEnabled=true\nServerControlPort=50011\nServerCivPort=50012\nServerAudioPort=50013\n"
               "Users\\1\\Username=alice\nUsers\\1\\Password=s3cret-pw\nUsers\\1\\UserType=0\nUsers\\size=1\n";
        ini.close();
        const std::string home = "HOME=" + (dir_ / "home").string();
        const std::string ini_path = (dir_ / "wfserver.ini").string();
        log_path_ = (dir_ / "wfserver.log").string();
        std::vector<std::string> args{"/usr/bin/wfserver", "-s", ini_path, "-l", log_path_, "-d"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> env_strings{home, "QT_QPA_PLATFORM=offscreen"};
        if (pulse_) {
            // The private PulseAudio daemon of the script: its null sink is the radio's sound card.
            env_strings.push_back(std::string("PULSE_SERVER=") + pulse_);
            if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"))
                env_strings.push_back(std::string("XDG_RUNTIME_DIR=") + runtime);
        }
        std::vector<char*> envp;
        for (auto& e : env_strings) envp.push_back(e.data());
        envp.push_back(nullptr);
        // Its log goes to its file; its console copy is not wanted among the test's lines.
        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init(&quiet);
        posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
        const int spawned = ::posix_spawn(&server_, argv[0], &quiet, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&quiet);
        ASSERT_EQ(spawned, 0);
        // Its start (the serial port, the radio's identification) takes a moment.
        std::this_thread::sleep_for(Ms(2500));
    }

    void TearDown() override {
        LinkWorkerTest::TearDown();
        if (server_ > 0) {
            ::kill(server_, SIGKILL);
            int status = 0;
            ::waitpid(server_, &status, 0);
        }
        if (!dir_.empty()) {
            std::error_code ignored;
            fs::remove_all(dir_, ignored);
        }
    }

    std::string server_log() const {
        std::ifstream in(log_path_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    void start_network(std::string password, std::optional<std::string> bridge = {},
                       std::optional<std::uint16_t> rigctld = {}) {
        auto [commands_tx, commands_rx] = make_channel<comm::RadioCommand>();
        auto [events_tx, events_rx] = make_channel<comm::RadioEvent>();
        commands_ = commands_tx;
        events_ = std::move(events_rx);
        seen_.clear();
        comm::LinkConfig config;
        comm::NetworkTarget target;
        target.host = "127.0.0.1";
        target.control_port = kControlPort;
        target.user = "alice";
        target.password = std::move(password);
        target.computer = "labpc";
        target.audio_rx = audio_rx_;
        target.audio_tx = audio_tx_;
        config.network = target;
        config.radio_address = 0x94;
        config.window = comm::frequency_range(comm::RadioModel::Ic7300);
        config.commands = std::move(commands_rx);
        config.events = std::move(events_tx);
        config.bridge_commands = std::move(commands_tx);
        config.stop = stop_;
        config.bridge_port = std::move(bridge);
        config.rigctld_port = rigctld;
        auto started = comm::start_link(std::move(config));
        ASSERT_TRUE(started.handle) << started.error;
        handle_ = std::move(started.handle);
    }

    bool wait_event_of(const std::function<bool(const comm::RadioEvent&)>& match, Ms limit) {
        return wait_event(match, limit).has_value();
    }

    fs::path dir_;
    std::string log_path_;
    pid_t server_ = -1;
    const char* pulse_ = std::getenv("VELTRANA_PULSE_SERVER");
    std::shared_ptr<comm::net::AudioReceiver> audio_rx_;
    std::shared_ptr<comm::net::AudioSender> audio_tx_;
};

std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    ::pclose(pipe);
    return out;
}

TEST_F(WfserverTest, LoginPollsCommandsAndTeardownThroughWfserver) {
    const std::string link = (dir_ / "cat").string();
    constexpr std::uint16_t kRigctldPort = 4599;
    start_network("s3cret-pw", std::string(comm::kPtyPortPrefix) + link, kRigctldPort);
    ASSERT_TRUE(wait_event_of(
        [](const comm::RadioEvent& e) {
            const auto* f = std::get_if<ev::Frequency>(&e);
            return f && f->hz == 14'074'000;
        },
        Ms(10000)))
        << server_log();
    commands_.send(cmd::SetFrequency{7'074'000});
    commands_.send(cmd::SetMode{0x00, 1});  // LSB
    EXPECT_TRUE(eventually(Ms(5000), [&] { return sim_->state().active().frequency == 7'074'000u; }));
    EXPECT_TRUE(eventually(Ms(5000), [&] { return sim_->state().active().mode == 0x00; }));
    EXPECT_TRUE(wait_event_of(
        [](const comm::RadioEvent& e) {
            const auto* m = std::get_if<ev::Mode>(&e);
            return m && m->mode == 0x00;
        },
        Ms(8000)));
    commands_.send(cmd::SetPtt{true});
    EXPECT_TRUE(eventually(Ms(5000), [&] { return sim_->state().transmitting; }));
    commands_.send(cmd::SetPtt{false});
    EXPECT_TRUE(eventually(Ms(5000), [&] { return !sim_->state().transmitting; }));
    commands_.send(cmd::SetScope{true});
    EXPECT_TRUE(
        wait_event_of([](const comm::RadioEvent& e) { return std::holds_alternative<ev::ScopeData>(e); }, Ms(5000)));
    // Hamlib's clients, through the bridge and the rigctld endpoint, over wfserver.
    if (std::system("command -v rigctl >/dev/null 2>&1") == 0) {
        std::string out = run("timeout 60 rigctl -m 3073 -r " + link + " -s 115200 F 14074000 f 2>&1");
        EXPECT_NE(out.find("14074000"), std::string::npos) << out;
        EXPECT_TRUE(eventually(Ms(5000), [&] { return sim_->state().active().frequency == 14'074'000u; }));
        out = run("timeout 60 rigctl -m 2 -r 127.0.0.1:" + std::to_string(kRigctldPort) + " F 3573000 m 2>&1");
        EXPECT_TRUE(eventually(Ms(5000), [&] { return sim_->state().active().frequency == 3'573'000u; })) << out;
    }
    commands_.send(cmd::Disconnect{});
    stop_->store(true);
    handle_.reset();
    std::this_thread::sleep_for(Ms(500));
    EXPECT_FALSE(std::any_of(seen_.begin(), seen_.end(),
                             [](const comm::RadioEvent& e) { return std::holds_alternative<ev::LinkLost>(e); }));
    // The server saw the session given back: the token removed, the streams closed.
    const std::string log = server_log();
    EXPECT_NE(log.find("Received token disconnect request"), std::string::npos);
    EXPECT_NE(log.find("Deleting \"CIV\" connection"), std::string::npos);
    EXPECT_NE(log.find("Deleting \"Control\" connection"), std::string::npos);
}

// With a PulseAudio null sink as the radio's sound card: its (silent) audio
// arrives, and the transmit audio sent while keyed plays into the sink, whose
// monitor wfserver records as the radio's audio: the tone comes back.
TEST_F(WfserverTest, ReceiveAudioArrivesAndTransmitAudioReachesTheSink) {
    if (!pulse_) GTEST_SKIP() << "needs the script's PulseAudio daemon (pulseaudio installed)";
    audio_rx_ = std::make_shared<comm::net::AudioReceiver>(100ms);
    audio_tx_ = std::make_shared<comm::net::AudioSender>();
    start_network("s3cret-pw");
    // The sound device's part: 10 ms pulled each 10 ms, the loudest kept.
    std::atomic<bool> pulling{true};
    std::atomic<int> loudest{0};
    std::thread device([&] {
        std::vector<std::int16_t> out(480);
        while (pulling) {
            audio_rx_->pull(out, SteadyClock::now());
            for (auto s : out) loudest = std::max(loudest.load(), std::abs(static_cast<int>(s)));
            std::this_thread::sleep_for(Ms(10));
        }
    });
    EXPECT_TRUE(eventually(Ms(20000), [&] { return audio_rx_->stats().packets > 20; })) << server_log();
    ASSERT_TRUE(audio_tx_->format());
    EXPECT_EQ(audio_rx_->format(), (comm::net::AudioFormat{comm::net::AudioCodec::Pcm16, 48000}));
    loudest = 0;
    audio_tx_->set_keyed(true);
    std::size_t n = 0;
    const auto until = SteadyClock::now() + Ms(5000);
    while (SteadyClock::now() < until && loudest < 4000) {
        std::vector<std::int16_t> tone(480);
        for (auto& s : tone) s = static_cast<std::int16_t>(8000 * std::sin(2 * 3.14159265 * 1000 * n++ / 48000.0));
        while (!audio_tx_->put(tone) && SteadyClock::now() < until) std::this_thread::sleep_for(Ms(5));
        std::this_thread::sleep_for(Ms(5));
    }
    const int heard = loudest;
    const auto stats = audio_rx_->stats();
    std::printf("wfserver audio: %llu datagrams played, %llu lost; the tone came back at peak %d\n",
                static_cast<unsigned long long>(stats.packets), static_cast<unsigned long long>(stats.lost), heard);
    audio_tx_->set_keyed(false);
    pulling = false;
    device.join();
    EXPECT_GT(heard, 4000) << "the transmit tone never came back through the sink\n" << server_log();
}

TEST_F(WfserverTest, AWrongPasswordIsRefusedWithItsText) {
    start_network("not-the-password");
    EXPECT_EQ(wait_link_lost(Ms(10000)), std::string(comm::kNetworkLostPrefix) + comm::kNetworkRefusedText);
}

}  // namespace
}  // namespace veltrana::linktest
