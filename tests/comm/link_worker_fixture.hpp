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

    // Starts the worker on the simulator's port, on the system clock or on clock_.
    void start_worker(const Clock* clock = nullptr, std::optional<std::string> bridge_port = {}) {
        auto [commands_tx, commands_rx] = make_channel<comm::RadioCommand>();
        auto [events_tx, events_rx] = make_channel<comm::RadioEvent>();
        commands_ = commands_tx;
        events_ = std::move(events_rx);
        comm::StartResult started =
            comm::start_link({sim_->port_path(), 115200, sim_->address(), comm::frequency_range(comm::RadioModel::Ic7300),
                              std::move(bridge_port), std::move(commands_rx), std::move(events_tx),
                              std::move(commands_tx), stop_, repaint_, clock});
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
    Sender<comm::RadioCommand> commands_;
    Receiver<comm::RadioEvent> events_;
    std::vector<comm::RadioEvent> seen_;
    std::unique_ptr<comm::LinkHandle> handle_;
};

}  // namespace veltrana::linktest
