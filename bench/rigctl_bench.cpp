// Runs the link worker with its rigctld endpoint against the radio simulator and
// prints the CPU use of the worker thread and of the endpoint's thread: first with
// no client, then with two clients that each ask for the frequency and the mode
// every 100 ms (as WSJT-X and fldigi poll), with the round-trip time of a request.
//   rigctl_bench [seconds per phase, default 10]
#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "comm/link_worker.hpp"
#include "comm/rigctl_server.hpp"
#include "platform/tcp.hpp"
#include "sim/radio_simulator.hpp"

using namespace veltrana;
using SteadyClockType = std::chrono::steady_clock;

namespace {

// Lists this process's thread ids from the entries of /proc/self/task, skipping "." and "..". The
// set is empty if the directory cannot be opened.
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

// Returns the first current thread id not in `before`, or 0 if none is new. Called right after a
// thread starts, it picks out that thread as long as no other thread started between the two
// snapshots.
int new_thread(const std::set<int>& before) {
    for (int id : thread_ids()) {
        if (!before.count(id)) return id;
    }
    return 0;
}

// Reads the first field of the thread's schedstat, its time on the CPU in nanoseconds, and
// converts it to seconds: 2500000000 gives 2.5. If the file cannot be read, ns stays 0.
double thread_cpu_seconds(int tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/schedstat");
    unsigned long long ns = 0;
    in >> ns;
    return static_cast<double>(ns) / 1e9;
}

// One client: "f" then "m" every 100 ms, each reply read whole; the round trips kept.
void poll_client(std::uint16_t port, SteadyClockType::time_point end, std::vector<double>& round_trips_ms,
                 std::atomic<int>& failures) {
    // A failed connection counts as one failure and ends this client.
    auto client = platform::connect_to_loopback(port);
    if (!client) {
        ++failures;
        return;
    }
    std::uint8_t buffer[512];
    // Sends one line, then counts reply lines until `reply_lines` have come or 2 s have passed
    // since the send. The round trip is recorded even for an incomplete reply, but only a full
    // reply returns true. A truthy send_all result returns false without recording anything.
    const auto ask = [&](std::string_view line, int reply_lines) {
        const auto sent = SteadyClockType::now();
        if (client->send_all(std::span(reinterpret_cast<const std::uint8_t*>(line.data()), line.size()),
                             std::chrono::seconds(1))) {
            return false;
        }
        int lines = 0;
        // Each wait lasts at most 100 ms, so the 2 s limit is checked between reads.
        while (lines < reply_lines && SteadyClockType::now() - sent < std::chrono::seconds(2)) {
            const auto ready = platform::wait_readable(std::vector<std::intptr_t>{client->handle()},
                                                       std::chrono::milliseconds(100));
            if (ready.empty()) continue;
            const auto r = client->receive(buffer);
            if (r.status == platform::ReceiveStatus::Closed) return false;
            // Newlines are counted rather than reads, because a reply can arrive split over
            // several reads or together in one. The mode request expects two lines.
            lines += static_cast<int>(std::count(buffer, buffer + r.count, '\n'));
        }
        round_trips_ms.push_back(std::chrono::duration<double, std::milli>(SteadyClockType::now() - sent).count());
        return lines >= reply_lines;
    };
    // Polls are scheduled from a fixed start plus 100 ms steps, so a slow round trip shortens the
    // sleep instead of delaying every later poll.
    auto next = SteadyClockType::now();
    while (next < end) {
        // If "f" fails, short-circuiting skips "m", so each pass counts at most one failure.
        if (!ask("f\n", 1) || !ask("m\n", 2)) ++failures;
        next += std::chrono::milliseconds(100);
        std::this_thread::sleep_until(next);
    }
}

struct Phase {
    double wall = 0, worker = 0, server = 0;
};

// Samples both threads' CPU time, runs `load` with the phase's end, then sleeps until that end, so
// an idle load still lasts the full phase. CPU use is the difference divided by the wall time:
// 0.05 s over 10 s gives 0.5 %.
Phase measure(int worker, int server, double seconds, const std::function<void(SteadyClockType::time_point)>& load) {
    const double worker_start = thread_cpu_seconds(worker);
    const double server_start = thread_cpu_seconds(server);
    const auto start = SteadyClockType::now();
    const auto end = start +
                     std::chrono::duration_cast<SteadyClockType::duration>(std::chrono::duration<double>(seconds));
    load(end);
    std::this_thread::sleep_until(end);
    Phase p;
    p.wall = std::chrono::duration<double>(SteadyClockType::now() - start).count();
    p.worker = 100.0 * (thread_cpu_seconds(worker) - worker_start) / p.wall;
    p.server = 100.0 * (thread_cpu_seconds(server) - server_start) / p.wall;
    return p;
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::stod(argv[1]) : 10.0;
    sim::SimOptions options;
    options.sweeps_per_second = 0;
    auto started_sim = sim::RadioSimulator::start(options);
    if (!started_sim.simulator) {
        std::fprintf(stderr, "simulator: %s\n", started_sim.error.c_str());
        return 1;
    }
    auto& radio = *started_sim.simulator;

    auto status = std::make_shared<comm::RigctlStatus>();
    auto [commands_tx, commands_rx] = make_channel<comm::RadioCommand>();
    auto [events_tx, events_rx] = make_channel<comm::RadioEvent>();
    auto stop = std::make_shared<std::atomic<bool>>(false);
    comm::LinkConfig config;
    config.port_name = radio.port_path();
    config.radio_address = radio.address();
    config.window = comm::frequency_range(comm::RadioModel::Ic7300);
    config.commands = std::move(commands_rx);
    config.events = std::move(events_tx);
    // The sender of the same channel whose receiver the worker gets, so the endpoint's requests
    // join the worker's own command queue.
    config.bridge_commands = commands_tx;
    config.stop = stop;
    config.rigctld_port = 0;
    config.rigctld_status = status;

    // This snapshot is taken before start_link so new_thread finds the worker. The worker is then
    // added to it, so the next lookup finds the endpoint's thread.
    std::set<int> before = thread_ids();
    comm::StartResult link = comm::start_link(std::move(config));
    if (!link.handle) {
        std::fprintf(stderr, "%s\n", link.error.c_str());
        return 1;
    }
    const int worker = new_thread(before);
    before.insert(worker);
    while (!status->listening.load() && !status->error_text())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (auto error = status->error_text()) {
        std::fprintf(stderr, "%s\n", error->c_str());
        return 1;
    }
    // Looked up only once listening is set. The new id that is not the worker is taken as the
    // endpoint's thread.
    const int server = new_thread(before);
    // The port the endpoint actually listens on, read back since port 0 was asked for.
    const std::uint16_t port = status->port.load();

    // The events nobody reads would pile up: drain them beside the measure.
    std::atomic<bool> draining{true};
    std::thread drain([&] {
        comm::RadioEvent event;
        while (draining.load()) events_rx.recv_for(event, std::chrono::milliseconds(20));
    });
    // Keeps start-up activity out of the idle phase.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    const Phase idle = measure(worker, server, seconds, [](SteadyClockType::time_point) {});
    // One vector per client, so the two threads never push into the same vector. They are merged
    // only after both are joined.
    std::vector<double> trips[2];
    std::atomic<int> failures{0};
    std::vector<std::thread> clients;
    // Starts both clients and joins them. Each stops at `end`, so the join returns at about the
    // end of the phase.
    const Phase polled = measure(worker, server, seconds, [&](SteadyClockType::time_point end) {
        for (auto& t : trips) clients.emplace_back(poll_client, port, end, std::ref(t), std::ref(failures));
        for (auto& c : clients) c.join();
    });

    // The worker is stopped before the drain thread, so events it sends while stopping are still
    // read.
    stop->store(true);
    link.handle->join();
    draining.store(false);
    drain.join();
    radio.stop();

    std::vector<double> all(trips[0]);
    all.insert(all.end(), trips[1].begin(), trips[1].end());
    std::sort(all.begin(), all.end());
    // The percentile is an index into the sorted list, rounded down: with 201 samples, p = 0.99
    // gives index 198.
    const auto pct = [&](double p) { return all.empty() ? 0.0 : all[static_cast<std::size_t>(p * (all.size() - 1))]; };
    std::printf("rigctld endpoint on the simulator, %.1f s per phase\n", seconds);
    std::printf("no client:          worker %.2f %%, endpoint %.2f %% of a core\n", idle.worker, idle.server);
    std::printf("two clients, f + m every 100 ms: worker %.2f %%, endpoint %.2f %% of a core\n", polled.worker,
                polled.server);
    std::printf("requests answered: %zu (%.1f per second), failures: %d\n", all.size(), all.size() / polled.wall,
                failures.load());
    std::printf("round trip: median %.3f ms, 99th percentile %.3f ms, worst %.3f ms\n", pct(0.5), pct(0.99),
                all.empty() ? 0.0 : all.back());
    // Exits with 1 if any request failed.
    return failures.load() == 0 ? 0 : 1;
}
