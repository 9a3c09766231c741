#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "database/memories.hpp"
#include "database/settings.hpp"
#include "database/stored_settings.hpp"
#include "sim/radio_simulator.hpp"

extern char** environ;

namespace veltrana::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

fs::path make_dir(const char* name) {
    auto dir = fs::temp_directory_path() /
               (std::string("veltrana-e2e-") + name + "-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// The program, started in `dir` with its output kept in files there.
class Program {
public:
    Program(const fs::path& dir, std::vector<std::string> args) {
        std::vector<std::string> argv_s = {VELTRANA_PROGRAM};
        argv_s.insert(argv_s.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : argv_s) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, (dir / "out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, (dir / "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Program() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool started() const { return pid_ > 0; }
    // Sends SIGTERM and waits for the exit; the exit status, or -1 on a time-out.
    int terminate(std::chrono::seconds limit = 20s) {
        ::kill(pid_, SIGTERM);
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(20ms);
        }
        return -1;
    }

private:
    pid_t pid_ = -1;
};

// What the program wrote, for a failure's message.
std::string program_output(const fs::path& dir) {
    std::string out;
    for (const char* name : {"out.txt", "err.txt"}) {
        std::ifstream in(dir / name);
        out += std::string("--- ") + name + "\n" + std::string(std::istreambuf_iterator<char>(in), {});
    }
    return out;
}

template <class Pred>
bool wait_until(Pred pred, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return pred();
}

std::string window_tree() {
    std::string out;
    if (FILE* p = ::popen("xwininfo -root -tree 2>/dev/null", "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

struct ProgramE2E : ::testing::Test {
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display";
    }
};

TEST_F(ProgramE2E, DemoInAnEmptyFolderShowsTheDefaultDesktopAndSavesOnExit) {
    const auto dir = make_dir("demo");
    Program program(dir, {"--demo", "--connect"});
    ASSERT_TRUE(program.started());
    EXPECT_TRUE(wait_until([&] { return fs::exists(dir / "memories.db") && fs::exists(dir / "info.txt"); }, 10s));
    // The main bar at (0, 0), and the three default windows at their places.
    ASSERT_TRUE(wait_until(
        [] {
            const auto tree = window_tree();
            return tree.find("\"Veltrana --Tarnell-- - V16.0.0\"") != std::string::npos &&
                   tree.find("+10+140") != std::string::npos && tree.find("+500+140") != std::string::npos &&
                   tree.find("+810+140") != std::string::npos;
        },
        10s))
        << window_tree();
    const auto tree = window_tree();
    EXPECT_NE(tree.find("900x45+0+0"), std::string::npos);
    EXPECT_NE(tree.find("460x548+10+140"), std::string::npos);

    EXPECT_EQ(program.terminate(), 0);
    const auto saved = database::load_settings(dir / "memories.db");
    EXPECT_EQ(saved.size(), database::kSettingsKeyCount);
    // The demo radio's port is never stored as the operator's.
    EXPECT_EQ(saved.at("port_name").find("/dev/pts/"), std::string::npos);
    fs::remove_all(dir);
}

TEST_F(ProgramE2E, TerminationWhileTransmittingUnkeysTheRadioAndSaves) {
    const auto dir = make_dir("sigterm");
    sim::SimOptions options;
    options.sweeps_per_second = 0;
    auto started = sim::RadioSimulator::start(options);
    ASSERT_TRUE(started.simulator) << started.error;
    auto& radio = *started.simulator;
    (void)database::load_memories(dir / "memories.db");  // creates the tables
    ASSERT_TRUE(database::save_settings(dir / "memories.db", {{"port_name", radio.port_path()}}).ok());

    Program program(dir, {"--connect"});
    ASSERT_TRUE(program.started());
    // The state push ends with the transmitter off; then the radio is keyed by hand.
    const auto ptt_off = [](const comm::Bytes& b) { return sim::frame_starts_with(b, {0x1C, 0x00, 0x00}); };
    ASSERT_TRUE(radio.wait_for_frame(ptt_off, 15s)) << "the program never pushed its state\n" << program_output(dir);
    radio.update_state([](sim::SimState& s) { s.transmitting = true; });
    // Let the program's transmit-state polls report it (past its 500 ms rule).
    std::this_thread::sleep_for(1500ms);
    const auto marker = radio.next_sequence();
    EXPECT_EQ(program.terminate(), 0);
    EXPECT_TRUE(radio.wait_for_frame(ptt_off, 1s, marker)) << "the radio was left keyed";
    EXPECT_FALSE(radio.state().transmitting);
    const auto saved = database::load_settings(dir / "memories.db");
    EXPECT_EQ(saved.size(), database::kSettingsKeyCount);
    EXPECT_EQ(saved.at("port_name"), radio.port_path());
    radio.stop();
    fs::remove_all(dir);
}

}  // namespace
}  // namespace veltrana::testing
