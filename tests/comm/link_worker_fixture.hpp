#pragma once
// A link worker on a real pseudo-terminal with the radio simulator at the other end.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "comm/command_catalogue.hpp"
#include "comm/link_worker.hpp"
#include "comm/pty_helpers.hpp"
#include "sim/radio_simulator.hpp"

namespace veltrana::linktest {

class CountingRepainter final : public Repainter {
public:
    void request_repaint() override {
        ++count;
        if (on_wake) on_wake();
    }
    void request_repaint_after(std::chrono::milliseconds) override {}
    std::atomic<int> count{0};
    std::function<void()> on_wake;  // on the worker's thread, like the window thread's wake
};

class LinkWorkerTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (stop_) stop_->store(true);
        handle_.reset();
        if (sim_) sim_->stop();
    }

    void start_sim(sim::SimOptions options = {}) {
        auto started = sim::RadioSimulator::start(std::move(options));
        ASSERT_TRUE(started.simulator) << started.error;
        sim_ = std::move(started.simulator);
    }

    // Starts the worker on the simulator's port, on the system clock or on clock_,
    // serving the radio to network clients as `server` says when given.
    void start_worker(const Clock* clock = nullptr, std::optional<std::string> bridge_port = {},
                      std::shared_ptr<comm::RadioServerControl> server = nullptr) {
        auto [commands_tx, commands_rx] = make_channel<comm::RadioCommand>();
        auto [events_tx, events_rx] = make_channel<comm::RadioEvent>();
        commands_ = commands_tx;
        events_ = std::move(events_rx);
        comm::LinkConfig config;
        config.port_name = sim_->port_path();
        config.radio_address = sim_->address();
        config.window = comm::frequency_range(comm::RadioModel::Ic7300);
        config.bridge_port = std::move(bridge_port);
        config.commands = std::move(commands_rx);
        config.events = std::move(events_tx);
        config.bridge_commands = std::move(commands_tx);
        config.stop = stop_;
        config.repaint = repaint_;
        config.clock = clock;
        config.tx_timeout_seconds = tx_timeout_;
        config.server = std::move(server);
        comm::StartResult started = comm::start_link(std::move(config));
        ASSERT_TRUE(started.handle) << started.error;
        handle_ = std::move(started.handle);
    }

    // Past the 150 ms start delay, the frozen manual clock is the worker's start time;
    // the first meter read 40 ms later proves it.
    void confirm_running() {
        std::this_thread::sleep_for(Ms(600));
        const auto from = sim_->next_sequence();
        clock_.advance(40ms);
        ASSERT_TRUE(sim_->wait_for_frame([](const Bytes&) { return true; }, 3s, from)) << "worker not polling";
    }

    // Moves the manual clock on by `total` in steps, with a little real time at each
    // for the worker and the radio to take it (the radio's answers keep the link up).
    void run_manual(Duration total, Duration step = 50ms) {
        for (Duration done{}; done < total; done += step) {
            clock_.advance(step);
            std::this_thread::sleep_for(Ms(3));
        }
    }
    // The next transmit-timer word of the worker matching `match`, running the manual clock meanwhile.
    std::optional<comm::ev::TxTimer> wait_tx_timer(const std::function<bool(const comm::ev::TxTimer&)>& match,
                                                   Duration manual_limit = 3s) {
        const auto is = [&](const comm::RadioEvent& e) {
            const auto* t = std::get_if<comm::ev::TxTimer>(&e);
            return t != nullptr && match(*t);
        };
        for (Duration ran{}; ran <= manual_limit; ran += 50ms) {
            if (auto e = wait_event(is, Ms(5))) {
                std::erase(seen_, *e);  // each word is taken once
                return std::get<comm::ev::TxTimer>(*e);
            }
            run_manual(50ms);
        }
        return std::nullopt;
    }

    // Events, kept as they arrive.
    std::optional<comm::RadioEvent> wait_event(const std::function<bool(const comm::RadioEvent&)>& match, Ms limit) {
        for (const auto& e : seen_) {
            if (match(e)) return e;
        }
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            comm::RadioEvent e;
            const auto status = events_.recv_for(e, Ms(20));
            if (status == RecvStatus::Closed) break;
            if (status != RecvStatus::Value) continue;
            seen_.push_back(e);
            if (match(e)) return e;
        }
        return std::nullopt;
    }
    std::optional<std::string> wait_link_lost(Ms limit) {
        auto e = wait_event([](const comm::RadioEvent& e) { return std::holds_alternative<comm::ev::LinkLost>(e); },
                            limit);
        if (!e) return std::nullopt;
        return std::get<comm::ev::LinkLost>(*e).text;
    }
    // Frames the worker wrote, from log sequence `from` on.
    std::vector<sim::ReceivedFrame> written(std::uint64_t from = 0) const {
        std::vector<sim::ReceivedFrame> out;
        for (auto& f : sim_->received_frames()) {
            if (f.sequence >= from) out.push_back(f);
        }
        return out;
    }
    std::optional<sim::ReceivedFrame> wait_written(std::initializer_list<std::uint8_t> prefix, Duration limit,
                                                   std::uint64_t from = 0) {
        return sim_->wait_for_frame([prefix](const Bytes& f) { return sim::frame_starts_with(f, prefix); }, limit,
                                    from);
    }

    // Outlives the worker: TearDown joins it first.
    ManualClock clock_;
    std::unique_ptr<sim::RadioSimulator> sim_;
    std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<CountingRepainter> repaint_ = std::make_shared<CountingRepainter>();
    std::shared_ptr<std::atomic<std::uint32_t>> tx_timeout_ = std::make_shared<std::atomic<std::uint32_t>>(0);
    Sender<comm::RadioCommand> commands_;
    Receiver<comm::RadioEvent> events_;
    std::vector<comm::RadioEvent> seen_;
    std::unique_ptr<comm::LinkHandle> handle_;
};

}  // namespace veltrana::linktest
