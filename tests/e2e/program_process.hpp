/*
 * Launches the program under test as a child process and supplies the polling, shell and folder
 * helpers that the end-to-end tests share. Program spawns the binary with its working directory
 * and output files in a given folder. Its exited method polls the child without blocking,
 * terminate asks it to stop and waits, and the destructor kills whatever is still running. run,
 * have_tool and window_tree go through the shell, and wait_until is the polling loop the tests
 * build their checks on.
 */
#pragma once
// The real program as a child process, started in a folder of its own with its
// output kept in files there, and small helpers for tests that drive it under X.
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
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace veltrana::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class Program {
public:
    Program(const fs::path& dir, std::vector<std::string> args) {
        // VELTRANA_PROGRAM supplies the binary; posix_spawn does not search PATH, so it must be a
        // path.
        std::vector<std::string> argv_s = {VELTRANA_PROGRAM};
        argv_s.insert(argv_s.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : argv_s) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Both output files are truncated at each start, so program_output shows only this run.
        posix_spawn_file_actions_addopen(&actions, 1, (dir / "out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, (dir / "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // The child starts in dir, where the program finds and creates its files.
        posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Program() {
        // A program still tracked is killed outright and reaped, so a failing test does not leave
        // it running.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool started() const { return pid_ > 0; }
    // The exit status once the program has ended by itself, else nullopt.
    std::optional<int> exited() {
        // Once reaped, the status is cached and pid_ reset, so later calls give the same answer; a
        // program that never started gives nullopt.
        if (pid_ <= 0) return status_;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) != pid_) return std::nullopt;
        pid_ = -1;
        // A death by signal reads as 128 plus the signal number, as shells report it; SIGTERM, for
        // instance, gives 143.
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return status_;
    }
    // Sends SIGTERM and waits for the exit; the exit status, or -1 on a time-out.
    int terminate(std::chrono::seconds limit = 20s) {
        // No exit status can be -1, so a time-out stays distinguishable; the destructor then kills
        // the child.
        if (pid_ > 0) ::kill(pid_, SIGTERM);
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (auto status = exited()) return *status;
            std::this_thread::sleep_for(20ms);
        }
        return -1;
    }

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

inline fs::path make_dir(const char* name) {
    // The process id in the name keeps concurrent test runs apart, and remove_all clears a
    // leftover folder of the same name.
    auto dir = fs::temp_directory_path() / (std::string("veltrana-e2e-") + name + "-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// What the program wrote, for a failure's message.
inline std::string program_output(const fs::path& dir) {
    std::string out;
    for (const char* name : {"out.txt", "err.txt"}) {
        std::ifstream in(dir / name);
        out += std::string("--- ") + name + "\n" + std::string(std::istreambuf_iterator<char>(in), {});
    }
    return out;
}

// A shell command's standard output.
inline std::string run(const std::string& command) {
    std::string out;
    // Gives an empty string if the shell cannot be started.
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[65536];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

inline bool have_tool(const char* name) {
    // Exit status 0 means the shell found the command.
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

template <class Pred>
bool wait_until(Pred pred, std::chrono::milliseconds limit, std::chrono::milliseconds every = 10ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(every);
    }
    // The predicate is tried once more at the deadline, so a zero limit still checks once and a
    // late success counts.
    return pred();
}

inline std::string window_tree() { return run("xwininfo -root -tree 2>/dev/null"); }

}  // namespace veltrana::testing
