// CPU of the whole program while the call launcher's loop runs, beside the same
// program connected and idle with the launcher's window shown. Run it under an
// X server (xvfb-run); it needs xdotool (the loop button is pressed with the
// pointer) and lame (the message is a generated tone). The sound goes to SDL's
// disk driver, so the figures hold the decoding and mixing but no sound card.
//   call_launcher_bench [--seconds N] (each listening and transmit period, 5 by default)
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "database/memories.hpp"
#include "database/settings.hpp"

// environ is handed to posix_spawnp, so each child gets this process's environment, including the
// SDL and cache variables that main sets just before the program is spawned.
extern char** environ;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The launcher window's place, beside the default VFO, reception and bands windows.
constexpr int kX = 1150, kY = 140;
// The point the pointer clicks to start the loop, measured from the window's top-left corner; that
// corner is set through keyer_window_x and keyer_window_y below, so changing kX or kY moves the
// click with it.
constexpr int kButtonX = kX + 445, kButtonY = kY + 381;

// utime + stime of a /proc stat file, in seconds; negative when it cannot be read.
double stat_cpu_seconds(const fs::path& stat) {
    std::ifstream in(stat);
    std::string line;
    std::getline(in, line);
    // The command name in parentheses can hold spaces or ')', so parsing starts after the last
    // ')'. Adding 2 skips ") " and lands on the state field.
    const auto close = line.rfind(')');
    if (close == std::string::npos || close + 2 > line.size()) return -1;
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    std::vector<std::string> f;
    while (rest >> field) f.push_back(field);
    // After the name, f[0] is the state, so utime and stime are f[11] and f[12]. A line with fewer
    // than 13 fields means the file was unreadable or cut short.
    if (f.size() < 13) return -1;
    // Clock ticks divided by ticks per second: with 100 ticks a second, 250 + 50 ticks give 3.0 s.
    return (std::stod(f[11]) + std::stod(f[12])) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// CPU seconds of each thread, keyed by thread id. The map is empty when the process has gone,
// because ec absorbs the directory error.
std::map<long, double> thread_cpu(pid_t pid) {
    std::map<long, double> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        const double s = stat_cpu_seconds(entry.path() / "stat");
        // A thread whose stat cannot be read is left out rather than counted as zero.
        if (s >= 0) out[std::stol(entry.path().filename().string())] = s;
    }
    return out;
}

// Returns an empty string while the file does not exist yet; the port poll in main relies on that.
std::string read_file(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs args[0], found through PATH, inside dir with stdout truncated into out. Returns -1 when
// spawning fails.
pid_t spawn(const fs::path& dir, std::vector<std::string> args, const fs::path& out) {
    std::vector<char*> argv;
    // args is taken by value, so its strings stay alive and writable for the argv pointers until
    // posix_spawnp returns.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Relative names the child uses, such as message.mp3 and memories.db, then resolve inside dir.
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    pid_t child = -1;
    if (posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ) != 0) child = -1;
    posix_spawn_file_actions_destroy(&actions);
    return child;
}

// A 1 kHz tone as the message.
bool make_message(const fs::path& dir, double seconds) {
    const auto wav = dir / "tone.wav";
    constexpr int kRate = 44100;
    // Mono 16-bit frames at 44100 a second: 10 s gives 441000 frames and 882000 data bytes.
    const auto frames = static_cast<std::uint32_t>(seconds * kRate);
    std::ofstream out(wav, std::ios::binary);
    const auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    // The RIFF size counts the 36 header bytes that follow this field plus the data.
    out.write("RIFF", 4), u32(36 + frames * 2), out.write("WAVEfmt ", 8);
    // The fmt chunk: size 16, PCM, one channel, the rate, a byte rate of rate × 2, block align 2
    // and 16 bits per sample.
    u32(16), u16(1), u16(1), u32(kRate), u32(kRate * 2), u16(2), u16(16);
    out.write("data", 4), u32(frames * 2);
    for (std::uint32_t i = 0; i < frames; ++i)
        u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(12000 * std::sin(2 * M_PI * 1000.0 * i / kRate))));
    out.close();
    // Both paths are single-quoted for the shell. The output name is the one that keyer_mp3path_0
    // points at.
    const std::string cmd = "lame --quiet -b 128 '" + wav.string() + "' '" + (dir / "message.mp3").string() + "'";
    // Returns false when lame is absent or fails.
    return std::system(cmd.c_str()) == 0;
}

// CPU share of one core over `span`, whole process and by thread.
void measure(pid_t pid, const char* what, std::chrono::seconds span) {
    const auto t0 = thread_cpu(pid);
    const double c0 = stat_cpu_seconds("/proc/" + std::to_string(pid) + "/stat");
    std::this_thread::sleep_for(span);
    const double c1 = stat_cpu_seconds("/proc/" + std::to_string(pid) + "/stat");
    const auto t1 = thread_cpu(pid);
    // Process share is CPU seconds over wall seconds: 0.5 s used in a 5 s span prints 10.00 %.
    std::printf("%-44s %6.2f %% of one core;", what, 100.0 * (c1 - c0) / static_cast<double>(span.count()));
    for (const auto& [tid, end] : t1) {
        const auto start = t0.find(tid);
        // A thread born during the span counts from zero. A thread that ended before t1 is not
        // shown at all.
        const double used = end - (start == t0.end() ? 0.0 : start->second);
        // Threads that used nothing are skipped. The main thread (tid == pid) is labelled GUI.
        if (used > 0)
            std::printf(" %s %.2f", tid == pid ? "GUI" : std::to_string(tid).c_str(),
                        100.0 * used / static_cast<double>(span.count()));
    }
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    int period = 5;
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--seconds" && i + 1 < argc) period = std::max(2, std::atoi(argv[++i]));
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "call_launcher_bench: no X display (run it under xvfb-run)\n");
        return 2;
    }
    const fs::path dir = fs::temp_directory_path() / ("veltrana-launcher-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    // The tone lasts five seconds longer than the period, so it outlasts one transmit period.
    if (!make_message(dir, period + 5.0)) {
        std::fprintf(stderr, "call_launcher_bench: lame could not make the message\n");
        return 1;
    }
    const pid_t radio = spawn(dir, {VELTRANA_SIM}, dir / "sim.txt");
    std::string port;
    // Polls for up to 250 × 20 ms = 5 s until the simulator's first output line, its port,
    // appears.
    for (int i = 0; i < 250 && port.empty(); ++i) {
        std::this_thread::sleep_for(20ms);
        const auto text = read_file(dir / "sim.txt");
        if (text.find('\n') != std::string::npos) port = text.substr(0, text.find('\n'));
    }
    if (port.empty()) {
        std::fprintf(stderr, "call_launcher_bench: the simulator gave no port\n");
        return 1;
    }
    (void)veltrana::database::load_memories(dir / "memories.db");
    // Message 0 gets the same duration and interval, so transmit and listening periods are of
    // equal length.
    const std::string p = std::to_string(period);
    (void)veltrana::database::save_settings(
        dir / "memories.db", {{"port_name", port},
                              {"show_keyer_window", "1"},
                              {"keyer_window_x", std::to_string(kX)},
                              {"keyer_window_y", std::to_string(kY)},
                              {"keyer_window_height", "520"},
                              {"keyer_mp3path_0", "message.mp3"},
                              {"keyer_duration_0", p},
                              {"keyer_interval_0", p}});
    // These are set before the program is spawned so that it inherits them. The disk driver writes
    // the mixed audio to capture.raw.
    setenv("VELTRANA_CACHE_DIR", (dir / "cache").c_str(), 1);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", (dir / "capture.raw").c_str(), 1);
    // Parks the pointer away from the launcher's button before the program starts.
    std::system("xdotool mousemove 1900 1000");
    const pid_t pid = spawn(dir, {VELTRANA_PROGRAM, "--connect"}, dir / "out.txt");
    std::this_thread::sleep_for(8s);  // start, font atlas, the state push
    const auto span = std::chrono::seconds(period);
    measure(pid, "connected, launcher shown, loop stopped:", span);
    const std::string click =
        "xdotool mousemove " + std::to_string(kButtonX) + " " + std::to_string(kButtonY) + " click 1";
    std::system(click.c_str());
    std::this_thread::sleep_for(300ms);
    // With period 5, the transmit figure covers 0.3 to 4.3 s after the click. After the 1 s sleep
    // below, the listening figure covers 5.3 to 9.3 s, inside the second period.
    measure(pid, "loop running, transmit period with audio:", span - 1s);
    std::this_thread::sleep_for(1s);
    measure(pid, "loop running, listening period:", span - 1s);
    const auto captured = fs::exists(dir / "capture.raw") ? fs::file_size(dir / "capture.raw") : 0;
    // Reckons 48000 × 4 bytes a second: 1920000 captured bytes print 10.0 s.
    std::printf("audio captured by the disk driver: %.1f s\n", static_cast<double>(captured) / (48000 * 4));
    // The program is stopped before the simulator, and each is waited for before the directory and
    // its capture are removed.
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    kill(radio, SIGTERM);
    waitpid(radio, nullptr, 0);
    fs::remove_all(dir);
    return 0;
}
