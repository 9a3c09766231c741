// veltrana-sim: serves a simulated radio on a pseudo-terminal. The first line of
// standard output is the port to open; it runs until SIGINT or SIGTERM.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "sim/radio_simulator.hpp"

namespace {

void usage() {
    std::fprintf(stderr,
                 "usage: veltrana-sim [--model IC-7300|IC-705|IC-9700|IC-7100|IC-7610] [--log]\n"
                 "                    [--sweeps-per-second N] [--wide-scope] [--off]\n"
                 "                    [--address HEX] [--baud RATE]\n");
}

}  // namespace

int main(int argc, char** argv) {
    using namespace veltrana;
    sim::SimOptions options;
    bool log = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--model" && i + 1 < argc) {
            const auto model = comm::model_from_text(argv[++i]);
            if (!model) {
                std::fprintf(stderr, "unknown model: %s\n", argv[i]);
                return 2;
            }
            options.model = *model;
        } else if (arg == "--log") {
            log = true;
        } else if (arg == "--sweeps-per-second" && i + 1 < argc) {
            char* end = nullptr;
            options.sweeps_per_second = std::strtod(argv[++i], &end);
            if (end == argv[i] || *end != '\0' || !(options.sweeps_per_second >= 0)) {
                std::fprintf(stderr, "bad sweep rate: %s\n", argv[i]);
                return 2;
            }
        } else if (arg == "--wide-scope") {
            options.wide_sweep = true;
        } else if (arg == "--address" && i + 1 < argc) {
            char* end = nullptr;
            const unsigned long address = std::strtoul(argv[++i], &end, 16);
            if (end == argv[i] || *end != '\0' || address < 0x01 || address > 0xDF) {
                std::fprintf(stderr, "bad CI-V address (01 to DF): %s\n", argv[i]);
                return 2;
            }
            options.address = static_cast<std::uint8_t>(address);
        } else if (arg == "--baud" && i + 1 < argc) {
            char* end = nullptr;
            const unsigned long baud = std::strtoul(argv[++i], &end, 10);
            if (end == argv[i] || *end != '\0' || baud == 0 || baud > 1'000'000) {
                std::fprintf(stderr, "bad baud rate: %s\n", argv[i]);
                return 2;
            }
            options.baud = static_cast<std::uint32_t>(baud);
        } else if (arg == "--off") {
            options.initial_state.powered = false;
        } else {
            usage();
            return 2;
        }
    }

    if (log) {
        const auto start = SteadyClock::now();
        options.on_frame = [start](const sim::ReceivedFrame& frame) {
            const double t = std::chrono::duration<double>(frame.at - start).count();
            std::string hex;
            for (auto b : frame.bytes) {
                char text[4];
                std::snprintf(text, sizeof text, " %02X", b);
                hex += text;
            }
            std::fprintf(stderr, "[%9.3f]%s\n", t, hex.c_str());
        };
    }

    // Block the signals before the simulator's thread exists, so only sigwait sees them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    auto started = sim::RadioSimulator::start(options);
    if (!started.simulator) {
        std::fprintf(stderr, "cannot open a pseudo-terminal: %s\n", started.error.c_str());
        return 1;
    }
    std::printf("%s\n", started.simulator->port_path().c_str());
    std::fflush(stdout);

    int received = 0;
    sigwait(&signals, &received);
    started.simulator->stop();
    return 0;
}
