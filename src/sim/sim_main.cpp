// veltrana-sim: serves a simulated radio on a pseudo-terminal. The first line of
// standard output is the port to open; it runs until SIGINT or SIGTERM.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sim/network_server.hpp"
#include "sim/radio_simulator.hpp"

namespace {

// Printed for any unknown argument, and for a value option given without its value.
void usage() {
    std::fprintf(
        stderr,
        "usage: veltrana-sim [--model IC-7300|IC-705|IC-9700|IC-7100|IC-7610] [--log]\n"
        "                    [--sweeps-per-second N] [--wide-scope] [--off] [--still | --seed N]\n"
        "                    [--network PORT [--user NAME] [--password TEXT] [--tone HZ] [--record-tx FILE.wav]]\n"
        "                    [--address HEX] [--baud RATE]\n"
        "--tone: the receive audio's pitch (0: silence); --record-tx: the transmit audio kept while keyed\n"
        "--still: the meters keep their values (else they move like a band's, the same for one seed)\n");
}

}  // namespace

// 16-bit mono PCM.
static bool write_wav(const std::string& path, const std::vector<std::int16_t>& samples, std::uint32_t rate) {
    // Writes a 44-byte RIFF/WAVE header followed by the samples, all little-endian. A rate of 0 is
    // written as 48000.
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const auto put32 = [f](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) std::fputc(static_cast<int>((v >> (8 * i)) & 0xFF), f);
    };
    const auto put16 = [f](std::uint16_t v) {
        std::fputc(v & 0xFF, f);
        std::fputc(v >> 8, f);
    };
    const auto bytes = static_cast<std::uint32_t>(samples.size() * 2);
    std::fputs("RIFF", f);
    // The RIFF size counts what follows it: 36 header bytes plus the data. Example: 1000 samples
    // give 2000 data bytes and a size of 2036.
    put32(36 + bytes);
    std::fputs("WAVEfmt ", f);
    // The fmt chunk: a 16-byte body, format 1 (PCM), one channel, the sample rate, a byte rate of
    // twice the rate, a block of 2 bytes and 16 bits per sample.
    put32(16);
    put16(1);
    put16(1);
    put32(rate ? rate : 48000);
    put32((rate ? rate : 48000) * 2);
    put16(2);
    put16(16);
    std::fputs("data", f);
    put32(bytes);
    // Negative samples keep their two's-complement bits through the cast.
    for (std::int16_t s : samples) put16(static_cast<std::uint16_t>(s));
    return std::fclose(f) == 0;
}

int main(int argc, char** argv) {
    using namespace veltrana;
    sim::SimOptions options;
    // The meters move by default, with seed 1. --still and --seed each overwrite this, so the one
    // given last wins.
    options.band_seed = 1;
    bool log = false;
    sim::NetworkServerOptions network;
    bool serve_network = false;
    std::string record_tx;
    // An option that takes a value but comes last on the line falls through to usage. Bad
    // arguments exit with 2, runtime failures with 1, and a normal end with 0.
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
            // !(x >= 0) rejects negative values and NaN alike.
            if (end == argv[i] || *end != '\0' || !(options.sweeps_per_second >= 0)) {
                std::fprintf(stderr, "bad sweep rate: %s\n", argv[i]);
                return 2;
            }
        } else if (arg == "--network" && i + 1 < argc) {
            network.control_port = static_cast<std::uint16_t>(std::strtoul(argv[++i], nullptr, 10));
            // The CI-V and audio ports are the next two after the control port. Example: 50001
            // gives 50002 and 50003.
            network.civ_port = static_cast<std::uint16_t>(network.control_port + 1);
            network.audio_port = static_cast<std::uint16_t>(network.control_port + 2);
            serve_network = true;
        } else if (arg == "--tone" && i + 1 < argc) {
            // Text that does not parse reads as 0, which usage describes as silence.
            network.tone_hz = std::strtod(argv[++i], nullptr);
        } else if (arg == "--record-tx" && i + 1 < argc) {
            record_tx = argv[++i];
        } else if (arg == "--user" && i + 1 < argc) {
            network.user = argv[++i];
        } else if (arg == "--password" && i + 1 < argc) {
            network.password = argv[++i];
        } else if (arg == "--wide-scope") {
            options.wide_sweep = true;
        } else if (arg == "--still") {
            options.band_seed.reset();
        } else if (arg == "--seed" && i + 1 < argc) {
            char* end = nullptr;
            options.band_seed = std::strtoull(argv[++i], &end, 10);
            if (end == argv[i] || *end != '\0') {
                std::fprintf(stderr, "bad seed: %s\n", argv[i]);
                return 2;
            }
        } else if (arg == "--address" && i + 1 < argc) {
            char* end = nullptr;
            const unsigned long address = std::strtoul(argv[++i], &end, 16);
            // A CI-V address is read as hex and must lie in 01 to DF.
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
        // Runs on the simulator thread for each frame. It prints the seconds since start and the
        // frame's bytes in hex to standard error.
        options.on_frame = [start](const sim::ReceivedFrame& frame) {
            const double t = std::chrono::duration<double>(frame.at - start).count();
            std::string hex;
            for (auto b : frame.bytes) {
                char text[4];
                // " %02X" of one byte needs three characters plus the terminating NUL.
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
    // The port path is flushed at once, so a program reading through a pipe gets the first line
    // without waiting.
    std::printf("%s\n", started.simulator->port_path().c_str());
    std::fflush(stdout);
    // The network front on 127.0.0.1, the model's name as the radio's.
    std::unique_ptr<sim::NetworkServer> server;
    if (serve_network) {
        network.radio_name = std::string(comm::model_info(options.model).settings_text);
        auto served = sim::NetworkServer::start(*started.simulator, network);
        if (!served.server) {
            std::fprintf(stderr, "cannot serve the network: %s\n", served.error.c_str());
            return 1;
        }
        server = std::move(served.server);
        // When network serving is on, this address is the second line of output.
        std::printf("127.0.0.1:%u\n", server->control_port());
        std::fflush(stdout);
    }

    int received = 0;
    sigwait(&signals, &received);
    // The server is stopped first, since it was started on the simulator and uses it.
    if (server) server->stop();
    started.simulator->stop();
    // The recorded transmit audio is written only once both have stopped, and only when serving
    // the network with --record-tx set.
    if (server && !record_tx.empty() && !write_wav(record_tx, server->transmitted_audio(), server->transmit_rate())) {
        std::fprintf(stderr, "cannot write %s\n", record_tx.c_str());
        return 1;
    }
    return 0;
}
