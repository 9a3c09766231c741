/*
 * Gives view tests a real App rooted in a temporary folder, driven by a manual clock and drawn
 * through a headless ImGui test driver, with one font atlas shared by the whole suite. Each test
 * builds a fresh App and driver in SetUp, and TearDown resets the driver, then the App, then the
 * simulator. Tests that need a radio call start_sim before connecting, which points the App's port
 * at the simulator. The pump helpers then advance the manual clock, run App::before_draw and draw
 * one frame each time, so App timers and drawing move on together.
 */
#pragma once
// A real App in a temporary folder on a manual clock, drawn by a headless
// ImGui context; optionally linked to the radio simulator on a pseudo-terminal.
#include <gtest/gtest.h>

#include <imgui.h>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "database/temp_folder.hpp"
#include "gui/app/app.hpp"
#include "platform/ui/fonts.hpp"
#include "platform/ui/test_driver.hpp"
#include "sim/radio_simulator.hpp"

namespace veltrana::test {

class PanelTest : public ::testing::Test {
protected:
    // The atlas is built once per suite and shared by every test. A build() result with a value is
    // an error, so the suite stops if building fails.
    static void SetUpTestSuite() {
        fonts_ = new ui::FontAtlas();
        // Adds the characters of these labels, such as the accented letters and the emoji, to the
        // atlas before it is built.
        fonts_->add_ui_text("Recentrer 🚨 FILTRES & RÉCEPTION MÉTROLOGIE Déconnecter Éteindre");
        ASSERT_FALSE(fonts_->build().has_value());
    }
    static void TearDownTestSuite() {
        delete fonts_;
        fonts_ = nullptr;
    }

    void SetUp() override { make_app(); }
    void TearDown() override {
        driver.reset();
        app.reset();
        sim.reset();
    }

    void make_app() {
        app::AppEnvironment env;
        env.data_dir = folder.path();
        env.clock = &clock;
        // Returns an empty list rather than nullopt, so port discovery succeeds with no ports on
        // any machine.
        env.list_ports = [] { return std::optional<std::vector<std::string>>(std::vector<std::string>{}); };
        env.out = &out;
        env.err = &err;
        app = std::make_unique<app::App>(std::move(env));
        // Every test draws on an 800 × 1000 display.
        driver = std::make_unique<ui::TestDriver>(*fonts_, ImVec2{800, 1000});
    }

    void draw(std::function<void()> content) {
        driver->set_draw(std::move(content));
        driver->frame();
    }

    const ui::ItemRecord& item(const char* label) {
        const ui::ItemRecord* found = driver->find_item(label);
        EXPECT_NE(found, nullptr) << label;
        // When the label is missing, the function returns a static empty record instead of
        // dereferencing null. Callers then read zeroed bounds, while the EXPECT has already marked
        // the test failed.
        static const ui::ItemRecord none{};
        return found ? *found : none;
    }

    // --- with the simulator ---

    void start_sim(sim::SimOptions options = {}) {
        auto started = sim::RadioSimulator::start(std::move(options));
        ASSERT_TRUE(started.simulator) << started.error;
        sim = std::move(started.simulator);
        app->settings.port_name = sim->port_path();
    }

    // Runs App frames (and drawn frames) with the manual clock following real time.
    bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(15)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        // The condition is checked before each pump. The function returns true as soon as it
        // holds, and false once real time passes the deadline.
        while (!done()) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            pump_once();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    void pump_for(std::chrono::milliseconds span) {
        const auto end = std::chrono::steady_clock::now() + span;
        // The limit is one second longer than the span, so the loop ends on the span and not on
        // the deadline.
        pump_until([&] { return std::chrono::steady_clock::now() >= end; }, span + std::chrono::seconds(1));
    }
    // Frames whose manual time moves by `step` each, however slow the machine is.
    void pump_steps(int count, Duration step) {
        for (int i = 0; i < count; ++i) {
            clock.advance(step);
            app->before_draw();
            driver->frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Resets the mark, so a later pump_once does not add the real time spent in these steps to
        // the manual clock a second time.
        last_pump_ = std::chrono::steady_clock::now();
    }
    void pump_once() {
        const auto t = std::chrono::steady_clock::now();
        // Moves the manual clock by the real time since the last pump. This keeps App timers in
        // step with the simulator, which runs on real time.
        clock.advance(t - last_pump_);
        last_pump_ = t;
        app->before_draw();
        driver->frame();
    }

    // Connects and waits for the first answer and the end of the state push
    // (its last command switches the transmitter off).
    void connect_and_settle() {
        // Resets the mark, so the first pump does not count the time since the fixture was
        // created.
        last_pump_ = std::chrono::steady_clock::now();
        ASSERT_FALSE(app->connect().has_value());
        ASSERT_TRUE(pump_until([&] { return app->radio.radio_alive; })) << "the radio never answered";
        ASSERT_TRUE(wait_frame({0x1C, 0x00, 0x00}, 0)) << "the state push did not finish";
    }

    std::optional<sim::ReceivedFrame> wait_frame(std::initializer_list<std::uint8_t> prefix, std::uint64_t from,
                                                 Duration timeout = std::chrono::seconds(5)) {
        const std::vector<std::uint8_t> p(prefix);
        return sim->wait_for_frame(
            [p](const comm::Bytes& f) {
                // A frame must hold its first 4 bytes, the prefix, and at least one more byte. The
                // prefix is compared from offset 4, so a 3-byte prefix needs at least 8 bytes.
                if (f.size() < 4 + p.size() + 1) return false;
                return std::equal(p.begin(), p.end(), f.begin() + 4);
            },
            timeout, from);
    }

    static ui::FontAtlas* fonts_;
    TempFolder folder;
    ManualClock clock;
    std::ostringstream out, err;
    std::unique_ptr<sim::RadioSimulator> sim;  // outlives the App's link
    std::unique_ptr<app::App> app;
    std::unique_ptr<ui::TestDriver> driver;
    std::chrono::steady_clock::time_point last_pump_ = std::chrono::steady_clock::now();
};

// An inline definition lets this header define the static member without a separate source file.
inline ui::FontAtlas* PanelTest::fonts_ = nullptr;

}  // namespace veltrana::test
