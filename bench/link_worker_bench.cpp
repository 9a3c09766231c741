// Runs the link worker against the radio simulator with the scope streaming and
// prints the worker thread's CPU use and the events it delivers per second.
// Beside it, bare passes of the same shape (the reads, one write and the wait
// every 40 ms, against a second simulator) show what the system calls alone cost
// on this machine. With --radio the worker talks to a simulator already running
// as a process of its own (`veltrana-sim` prints its port), as in the program.
//   link_worker_bench [seconds, default 10] [sweeps per second, default 10] [--radio PORT]
#include <dirent.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "comm/command_catalogue.hpp"
#include "comm/link_worker.hpp"
#include "platform/pty.hpp"
#include "sim/radio_simulator.hpp"

using namespace veltrana;

namespace {

std::set<int> thread_ids() {
    std::set<int> ids;
    if (DIR* dir = ::opendir("/proc/self/task")) {
        while (dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] != '.') ids.insert(std::stoi(entry->d_name));
        }
        ::closedir(dir);
    }
    return ids;
}

// Time one thread has spent on a CPU, in seconds (the scheduler's nanosecond count).
double thread_cpu_seconds(int tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/schedstat");
    unsigned long long ns = 0;
    in >> ns;
    return static_cast<double>(ns) / 1e9;
}

double own_cpu_seconds() {
    std::ifstream in("/proc/thread-self/schedstat");
    unsigned long long ns = 0;
    in >> ns;
    return static_cast<double>(ns) / 1e9;
}

// The system calls of the worker's passes and nothing else, against a second
// simulator: every 40 ms take what arrived, write one meter read, then wait. The
// worker's CPU use cannot go below this one's.
double bare_pass_cpu_share(std::chrono::steady_clock::time_point end) {
    auto peer = sim::RadioSimulator::start();
    if (!peer.simulator) return 0;
    auto port = platform::open_serial_port(peer.simulator->port_path(), 115200);
    if (!port.port) return 0;
    const comm::Bytes meter = comm::poll_frame(comm::ValueId::MeterS, peer.simulator->address());
    platform::WakeSignal wake;
    std::uint8_t buffer[4096];
    const double cpu_start = own_cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < end) {
        while (port.port->read_available(buffer).status == platform::ReadStatus::Data) {}
        (void)port.port->write_all(meter);
        (void)wake.wait(std::chrono::milliseconds(40));
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double share = 100.0 * (own_cpu_seconds() - cpu_start) / wall;
    port.port.reset();
    peer.simulator->stop();
    return share;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> numbers;
    std::string radio_port;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--radio" && i + 1 < argc) radio_port = argv[++i];
        else numbers.push_back(a);
    }
    const double seconds = !numbers.empty() ? std::stod(numbers[0]) : 10.0;
    sim::SimOptions options;
    if (numbers.size() > 1) options.sweeps_per_second = std::stod(numbers[1]);
    // Without --radio, the simulator runs on a thread of this process.
    sim::RadioSimulator::Started started_sim;
    std::uint8_t address = comm::model_info(comm::RadioModel::Ic7300).address;
    if (radio_port.empty()) {
        started_sim = sim::RadioSimulator::start(options);
        if (!started_sim.simulator) {
            std::fprintf(stderr, "simulator: %s\n", started_sim.error.c_str());
            return 1;
        }
        radio_port = started_sim.simulator->port_path();
        address = started_sim.simulator->address();
    }

    const std::set<int> before = thread_ids();
    auto [commands_tx, commands_rx] = make_channel<comm::RadioCommand>();
    auto [events_tx, events_rx] = make_channel<comm::RadioEvent>();
    auto stop = std::make_shared<std::atomic<bool>>(false);
    comm::StartResult link = comm::start_link({radio_port,
                                               115200,
                                               address,
                                               comm::frequency_range(comm::RadioModel::Ic7300),
                                               {},
                                               std::move(commands_rx),
                                               std::move(events_tx),
                                               commands_tx,
                                               stop,
                                               std::make_shared<NullRepainter>(),
                                               nullptr});
    if (!link.handle) {
        std::fprintf(stderr, "%s\n", link.error.c_str());
        return 1;
    }
    int worker = 0;
    for (int id : thread_ids()) {
        if (!before.count(id)) worker = id;
    }
    commands_tx.send(comm::cmd::SetScope{true});

    // Let the connection settle, then measure.
    const auto settle_until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    comm::RadioEvent event;
    while (std::chrono::steady_clock::now() < settle_until) events_rx.recv_for(event, std::chrono::milliseconds(20));

    const double cpu_start = thread_cpu_seconds(worker);
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                 std::chrono::duration<double>(seconds));
    double floor_share = 0;
    std::thread floor([&] { floor_share = bare_pass_cpu_share(end); });
    std::size_t events = 0, sweeps = 0;
    while (std::chrono::steady_clock::now() < end) {
        if (events_rx.recv_for(event, std::chrono::milliseconds(20)) != RecvStatus::Value) continue;
        ++events;
        if (std::holds_alternative<comm::ev::ScopeData>(event)) ++sweeps;
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = thread_cpu_seconds(worker) - cpu_start;
    floor.join();

    stop->store(true);
    link.handle->join();
    if (started_sim.simulator) {
        started_sim.simulator->stop();
        std::printf("link worker over %.1f s with the scope streaming (%zu sweeps sent by the radio)\n", wall,
                    started_sim.simulator->sweeps_sent());
    } else {
        std::printf("link worker over %.1f s with the scope streaming, radio at %s\n", wall, radio_port.c_str());
    }
    std::printf("worker thread CPU: %.3f s = %.2f %% of a core (target < 0.3 %%)\n", cpu, 100.0 * cpu / wall);
    std::printf("bare passes (read, one write, 40 ms wait): %.2f %% of a core\n", floor_share);
    std::printf("events: %.1f per second (%.1f sweeps per second)\n", events / wall, sweeps / wall);
    return 0;
}
