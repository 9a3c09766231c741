#pragma once
// An App in a temporary folder with a manual clock, and the simulator as its radio.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "comm/civ.hpp"
#include "gui/app/app.hpp"
#include "sim/radio_simulator.hpp"

namespace veltrana::testing {

inline std::filesystem::path make_temp_dir() {
    auto base = std::filesystem::temp_directory_path() /
                ("veltrana-app-" + std::to_string(::getpid()) + "-" +
                 std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::filesystem::create_directories(base);
    return base;
}

struct AppFixture : ::testing::Test {
    std::filesystem::path dir = make_temp_dir();
    ManualClock clock;
    std::ostringstream out, err;
    std::unique_ptr<sim::RadioSimulator> sim;
    std::unique_ptr<app::App> app;

    double sweeps_per_second = 0;  // the simulator's, once its scope output is on
    comm::RadioModel sim_model = comm::RadioModel::Ic7300;  // the radio the simulator is
    std::vector<app::ScreenArea> screens;                   // what the platform reports; empty: nothing

    void SetUp() override {
        sim::SimOptions options;
        options.sweeps_per_second = sweeps_per_second;
        options.model = sim_model;
        auto started = sim::RadioSimulator::start(options);
        ASSERT_TRUE(started.simulator) << started.error;
        sim = std::move(started.simulator);
        make_app();
    }
    void TearDown() override {
        if (app) app->shutdown();
        app.reset();
        if (sim) sim->stop();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    // An App on this fixture's folder, clock and streams, with the simulator as its port.
    std::unique_ptr<app::App> new_app() {
        app::AppEnvironment env;
        env.data_dir = dir;
        env.clock = &clock;
        env.list_ports = [] { return std::optional<std::vector<std::string>>(std::vector<std::string>{}); };
        env.out = &out;
        env.err = &err;
        env.screens = [this] { return screens; };
        auto made = std::make_unique<app::App>(env);
        made->settings.port_name = sim->port_path();
        return made;
    }
    void make_app() { app = new_app(); }
    // One frame's logic with `step` of manual time, and a little real time for the threads.
    void frame(Duration step = std::chrono::milliseconds(10)) {
        clock.advance(step);
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        app->before_draw();
    }
    template <class Pred>
    bool frames_until(Pred pred, int max_frames = 2000, Duration step = std::chrono::milliseconds(10)) {
        for (int i = 0; i < max_frames; ++i) {
            if (pred()) return true;
            frame(step);
        }
        return pred();
    }
    void connect_alive() {
        ASSERT_FALSE(app->connect().has_value());
        ASSERT_TRUE(frames_until([&] { return app->radio.radio_alive; })) << "the radio never answered";
    }
    std::vector<comm::Bytes> received_since(std::uint64_t from, std::initializer_list<std::uint8_t> prefix) const {
        std::vector<comm::Bytes> out_frames;
        for (const auto& f : sim->received_frames())
            if (f.sequence >= from && sim::frame_starts_with(f.bytes, prefix)) out_frames.push_back(f.bytes);
        return out_frames;
    }
};

inline comm::Bytes set_frequency_frame(std::uint8_t address, std::uint64_t hz) {
    const auto bcd = comm::frequency_to_bcd(hz);
    return comm::build_frame(address, 0x05, std::nullopt, bcd);
}

}  // namespace veltrana::testing
