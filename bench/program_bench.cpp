// The whole program under the current X display (run it under xvfb-run): time to
// the first frame, CPU share of one core and CPU time per frame, peak RSS.
//   program_bench [--connect] [--scope] [--sweeps-per-second N] [--spots N] [--seconds N] [--warmup N]
//                 [--program PATH]
// --connect: connected to the radio simulator, run as a process of its own so its
// work is not counted (its meters move like a band's); --scope: the scope window
// shown and the radio streaming its sweeps (10 per second, or N); --spots N: with
// the scope, N live DX-cluster spots across the span, from a cluster node on
// loopback in this process; --program: another build of the program (an older
// one, to compare), with this build's simulator.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "database/memories.hpp"
#include "database/settings.hpp"
#include "platform/tcp.hpp"

extern char** environ;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// utime + stime of a /proc stat file (fields 14 and 15, 12 and 13 after the
// name), in seconds; negative when it cannot be read.
double stat_cpu_seconds(const fs::path& stat) {
    std::ifstream in(stat);
    std::string line;
    std::getline(in, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos || close + 2 > line.size()) return -1;
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    std::vector<std::string> f;
    while (rest >> field) f.push_back(field);
    if (f.size() < 13) return -1;
    return (std::stod(f[11]) + std::stod(f[12])) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double cpu_seconds(pid_t pid) { return stat_cpu_seconds("/proc/" + std::to_string(pid) + "/stat"); }

struct ThreadCpu {
    std::string name;
    double seconds = 0;
    long sleeps = 0;  // voluntary context switches: each wait that slept
};

// CPU seconds of each thread of the process, by thread id, with the thread's name.
// The scheduler's own count (nanoseconds) where the kernel keeps it: a thread that
// takes a few tenths of a per cent shows as a handful of clock ticks only.
std::map<long, ThreadCpu> thread_cpu_seconds(pid_t pid) {
    std::map<long, ThreadCpu> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        double seconds = -1;
        if (std::ifstream sched(entry.path() / "schedstat"); sched) {
            double ns = -1;
            if (sched >> ns) seconds = ns / 1e9;
        }
        if (seconds < 0) seconds = stat_cpu_seconds(entry.path() / "stat");
        if (seconds < 0) continue;
        std::string name;
        std::ifstream comm(entry.path() / "comm");
        std::getline(comm, name);
        long sleeps = 0;
        std::ifstream status(entry.path() / "status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) sleeps = std::stol(line.substr(24));
        out[std::stol(entry.path().filename().string())] = {name, seconds, sleeps};
    }
    return out;
}

long peak_rss_kib(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

int main(int argc, char** argv) {
    bool connect = false, scope = false;
    int spot_count = 0;
    int seconds = 20, warmup = 10;
    std::string sweeps = "10";
    std::string program = VELTRANA_PROGRAM;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--connect") connect = true;
        else if (a == "--scope") scope = connect = true;
        else if (a == "--spots" && i + 1 < argc) spot_count = std::atoi(argv[++i]), scope = connect = true;
        else if (a == "--seconds" && i + 1 < argc) seconds = std::atoi(argv[++i]);
        else if (a == "--warmup" && i + 1 < argc) warmup = std::atoi(argv[++i]);
        else if (a == "--sweeps-per-second" && i + 1 < argc) sweeps = argv[++i];
        else if (a == "--program" && i + 1 < argc) program = argv[++i];
    }
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "program_bench: no X display (run it under xvfb-run)\n");
        return 2;
    }
    const fs::path dir = fs::temp_directory_path() / ("veltrana-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const auto spawn = [&](std::vector<std::string> args, const fs::path& out, bool stats) {
        std::vector<char*> argvp;
        for (auto& a : args) argvp.push_back(a.data());
        argvp.push_back(nullptr);
        std::vector<std::string> env_s;
        for (char** e = environ; *e; ++e) env_s.emplace_back(*e);
        if (stats) env_s.emplace_back("VELTRANA_FRAME_STATS=1");
        std::vector<char*> envp;
        for (auto& e : env_s) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
        pid_t child = -1;
        if (posix_spawn(&child, argvp[0], &actions, nullptr, argvp.data(), envp.data()) != 0) child = -1;
        posix_spawn_file_actions_destroy(&actions);
        return child;
    };
    pid_t radio = -1;
    veltrana::database::SettingsPairs settings;
    if (connect) {
        radio = spawn({VELTRANA_SIM, "--sweeps-per-second", sweeps}, dir / "sim.txt", false);
        std::string port;
        for (int i = 0; i < 250 && port.empty(); ++i) {
            std::this_thread::sleep_for(20ms);
            const auto text = read_file(dir / "sim.txt");
            if (text.find('\n') != std::string::npos) port = text.substr(0, text.find('\n'));
        }
        if (port.empty()) {
            std::fprintf(stderr, "program_bench: the simulator gave no port\n");
            return 1;
        }
        settings.push_back({"port_name", port});
    }
    if (scope) {
        settings.push_back({"scope_show_window", "1"});
        settings.push_back({"scope_enabled", "1"});
    }
    // The node: it sends its spots to whoever logs in, then keeps the line open.
    std::atomic<bool> node_stop{false};
    std::thread node;
    if (spot_count > 0) {
        auto listening = std::make_shared<veltrana::platform::Listening>(veltrana::platform::listen_on_loopback(0));
        if (!listening->listener) {
            std::fprintf(stderr, "program_bench: no cluster node: %s\n", listening->error.c_str());
            return 1;
        }
        settings.push_back({"cluster_enabled", "1"});
        settings.push_back({"cluster_host", "127.0.0.1"});
        settings.push_back({"cluster_port", std::to_string(listening->listener->port())});
        settings.push_back({"cluster_callsign", "F4BENCH"});
        node = std::thread([listening, spot_count, &node_stop] {
            std::vector<std::unique_ptr<veltrana::platform::TcpConnection>> peers;
            while (!node_stop) {
                if (auto peer = listening->listener->accept()) {
                    std::string text = "login: ";
                    for (int n = 0; n < spot_count; ++n) {
                        char line[128];
                        // Across 14.049..14.099 MHz, the 50 kHz span around 14.074 MHz.
                        std::snprintf(line, sizeof line, "DX de F4ABC:  %.1f  K%dBNC  FT8 -10 dB  1200Z\r\n",
                                      14049.0 + 50.0 * n / spot_count, n);
                        text += line;
                    }
                    (void)peer->send_all(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                                         std::chrono::seconds(2));
                    peers.push_back(std::move(peer));
                }
                std::this_thread::sleep_for(20ms);
            }
        });
    }
    if (!settings.empty()) {
        (void)veltrana::database::load_memories(dir / "memories.db");  // creates the tables
        (void)veltrana::database::save_settings(dir / "memories.db", settings);
    }
    const auto first_frame = [&](const fs::path& out_file) {
        std::string first;
        for (int i = 0; i < 500 && first.empty(); ++i) {
            std::this_thread::sleep_for(20ms);
            const auto out = read_file(out_file);
            const auto at = out.find("first frame: ");
            if (at != std::string::npos) first = out.substr(at + 13, out.find('\n', at) - at - 13);
        }
        return first;
    };
    std::vector<std::string> args = {program};
    if (connect) args.push_back("--connect");
    // The font atlas cache of a bench of its own: a first start builds it (cold),
    // the measured start loads it (warm), as every start after the first does.
    setenv("VELTRANA_CACHE_DIR", (dir / "cache").c_str(), 1);
    std::string cold;
    if (const pid_t c = spawn(args, dir / "cold.txt", true); c > 0) {
        cold = first_frame(dir / "cold.txt");
        kill(c, SIGTERM);
        waitpid(c, nullptr, 0);
    }
    const pid_t pid = spawn(args, dir / "out.txt", true);
    if (pid < 0) {
        std::perror("posix_spawn");
        return 1;
    }
    std::string first = first_frame(dir / "out.txt");
    std::this_thread::sleep_for(std::chrono::seconds(warmup));
    const double c0 = cpu_seconds(pid);
    const auto threads0 = thread_cpu_seconds(pid);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double c1 = cpu_seconds(pid);
    const auto threads1 = thread_cpu_seconds(pid);
    const long rss = peak_rss_kib(pid);
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    if (radio > 0) {
        kill(radio, SIGTERM);
        waitpid(radio, nullptr, 0);
    }
    node_stop = true;
    if (node.joinable()) node.join();
    const auto out = read_file(dir / "out.txt");
    const auto at = out.find("frames: ");
    const double frames = at == std::string::npos ? 0 : std::stod(out.substr(at + 8));
    const double total_cpu = c1;  // close enough: the exit itself is short
    if (spot_count > 0) std::printf("DX-cluster spots on the scope: %d\n", spot_count);
    if (scope) {
        std::printf("mode: connected, scope window shown, %s sweeps/s\n", sweeps.c_str());
    } else {
        std::printf("mode: %s\n", connect ? "connected, meters moving" : "disconnected, idle");
    }
    std::printf("time to first frame: %s (first start, font cache built: %s)\n",
                first.empty() ? "(not seen)" : first.c_str(), cold.empty() ? "(not seen)" : cold.c_str());
    std::printf("CPU share of one core over %d s (after %d s warm-up): %.2f %%\n", seconds, warmup,
                100.0 * (c1 - c0) / seconds);
    // The GUI thread is the main one; the link worker is named "link"; the others
    // are SDL's timer thread and short-lived helpers.
    std::printf("  by thread:");
    for (const auto& [tid, end] : threads1) {
        const auto start = threads0.find(tid);
        const double used = end.seconds - (start == threads0.end() ? 0.0 : start->second.seconds);
        if (used <= 0) continue;
        const std::string label = tid == pid ? "GUI" : end.name + "/" + std::to_string(tid);
        std::printf(" %s %.2f %%", label.c_str(), 100.0 * used / seconds);
    }
    std::printf("\n  wake-ups a second:");
    for (const auto& [tid, end] : threads1) {
        const auto start = threads0.find(tid);
        const long slept = end.sleeps - (start == threads0.end() ? 0 : start->second.sleeps);
        if (slept <= 0) continue;
        const std::string label = tid == pid ? "GUI" : end.name + "/" + std::to_string(tid);
        std::printf(" %s %.1f", label.c_str(), static_cast<double>(slept) / seconds);
    }
    std::printf("\n");
    std::printf("frames drawn: %.0f, CPU per frame (whole run): %.2f ms\n", frames,
                frames > 0 ? 1000.0 * total_cpu / frames : 0.0);
    std::printf("peak RSS: %.1f MB\n", rss / 1024.0);
    // The program's own count of renders per window (frames with unchanged draw data skip it).
    for (std::size_t p = out.find("presented "); p != std::string::npos; p = out.find("presented ", p + 1))
        std::printf("  %s\n", out.substr(p, out.find('\n', p) - p).c_str());
    // Its ImGui frames per window (a window kept as it is has none).
    for (std::size_t p = out.find("\nbuilt "); p != std::string::npos; p = out.find("\nbuilt ", p + 1))
        std::printf("  %s\n", out.substr(p + 1, out.find('\n', p + 1) - p - 1).c_str());
    fs::remove_all(dir);
    return 0;
}
