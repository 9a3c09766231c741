// The real program under an X server of its own with a window manager (Openbox),
// the simulator as its radio, driven with the pointer (xdotool): "A / B", then
// "SPLIT", then a restart. Each step is checked on the screen (pictures kept in
// the test's folder when it fails) and against what the radio holds.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "database/memories.hpp"
#include "database/settings.hpp"
#include "e2e/managed_display.hpp"
#include "e2e/program_process.hpp"
#include "sim/radio_simulator.hpp"

namespace veltrana::testing {
namespace {

struct Point {
    int x, y;
};

// Places in the VFO window's client area (the layout of the VFO panel).
constexpr Point kAbButton{72, 328}, kSplitButton{343, 328};
constexpr Point kDotA{19, 47}, kDotB{19, 103};  // the dot of each VFO row
constexpr Point kSplitFace{300, 328};           // the SPLIT button's face, beside its label

bool green_dot(Rgb c) { return c.r < 30 && c.g > 200 && c.b > 90 && c.b < 140; }  // (0, 230, 118)
bool grey_dot(Rgb c) { return c.r > 60 && c.r < 100 && c.g > 60 && c.g < 100; }   // (80, 80, 85)
bool selected_face(Rgb c) { return c.g > 150 && c.r < 90; }                       // the theme's green
bool plain_face(Rgb c) { return !selected_face(c) && c.r > 20 && c.r < 120; }

class VfoE2E : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"Xvfb", "openbox", "xdotool", "xwd", "xprop"})
            if (!have_tool(tool)) GTEST_SKIP() << tool << " is needed";
        const auto failed = display_.start(1280, 800);
        ASSERT_EQ(failed, "");
        dir_ = make_dir("vfo");
        sim::SimOptions options;
        options.sweeps_per_second = 0;
        auto started = sim::RadioSimulator::start(options);
        ASSERT_TRUE(started.simulator) << started.error;
        radio_ = std::move(started.simulator);
        (void)database::load_memories(dir_ / "memories.db");  // creates the tables
        ASSERT_TRUE(database::save_settings(dir_ / "memories.db", {{"port_name", radio_->port_path()},
                                                                   {"frequency_a", "14074000"},
                                                                   {"mode_a", "USB"},
                                                                   {"frequency_b", "7100000"},
                                                                   {"mode_b", "LSB"},
                                                                   {"filter_b", "2"},
                                                                   {"is_data_mode_b", "1"},
                                                                   {"show_mid_window", "0"},
                                                                   {"show_right_window", "0"}})
                        .ok());
        run("xdotool mousemove 1200 780");
    }
    void TearDown() override {
        if (program_) EXPECT_EQ(program_->terminate(), 0) << program_output(dir_);
        program_.reset();
        if (radio_) radio_->stop();
        if (!HasFailure() && !dir_.empty()) fs::remove_all(dir_);
    }

    // Starts the program, waits for its state push and for the VFO window, and
    // notes where that window's client area is.
    void start_program() {
        const auto from = radio_->next_sequence();
        program_ = std::make_unique<Program>(dir_, std::vector<std::string>{"--connect"});
        ASSERT_TRUE(program_->started());
        const auto ptt_off = [](const comm::Bytes& b) { return sim::frame_starts_with(b, {0x1C, 0x00, 0x00}); };
        ASSERT_TRUE(radio_->wait_for_frame(ptt_off, 60s, from)) << "no state push\n" << program_output(dir_);
        ASSERT_TRUE(wait_until([&] { return find_vfo_window(); }, 30s)) << "no VFO window\n" << window_tree();
        // Past the push's own 500 ms, and its first pictures.
        std::this_thread::sleep_for(1500ms);
    }
    // The client area's place on the screen, as X has it (the window manager's frame around it).
    bool find_vfo_window() {
        const auto id = run("xdotool search --onlyvisible --name 'Double VFO' 2>/dev/null | head -n 1");
        if (id.empty()) return false;
        const auto info = run("xwininfo -id " + id.substr(0, id.find('\n')) + " 2>/dev/null");
        const auto value = [&](const std::string& label) -> std::optional<int> {
            const auto at = info.find(label);
            if (at == std::string::npos) return std::nullopt;
            return std::atoi(info.c_str() + at + label.size());
        };
        const auto x = value("Absolute upper-left X:"), y = value("Absolute upper-left Y:");
        if (!x || !y) return false;
        origin_ = {*x, *y};
        return true;
    }
    Point on_screen(Point p) const { return {origin_.x + p.x, origin_.y + p.y}; }
    void click(Point p) {
        const Point s = on_screen(p);
        run("xdotool mousemove " + std::to_string(s.x) + " " + std::to_string(s.y) + " click 1");
        run("xdotool mousemove 1200 780");  // off the window, so no hover colours the checks
    }
    bool shows(Point p, const std::function<bool(Rgb)>& test) {
        const Point s = on_screen(p);
        return screen_.grab() && test(screen_.at(s.x, s.y));
    }
    // The picture of the VFO window, kept beside the program's files.
    void keep_picture(const std::string& name) {
        if (screen_.grab()) screen_.save(dir_ / (name + ".ppm"), origin_.x, origin_.y, 460, 548);
    }
    bool vfo_b_shown_active() { return shows(kDotB, green_dot) && shows(kDotA, grey_dot); }

    ManagedDisplay display_;
    fs::path dir_;
    std::unique_ptr<sim::RadioSimulator> radio_;
    std::unique_ptr<Program> program_;
    Screen screen_;
    Point origin_{0, 0};
};

TEST_F(VfoE2E, ABThenSplitThenARestartKeepVfoBWithNothingElseChanged) {
    start_program();
    keep_picture("1-start");
    ASSERT_TRUE(shows(kDotA, green_dot) && shows(kDotB, grey_dot)) << "VFO A is not shown active";
    const auto pushed = radio_->state();
    ASSERT_FALSE(pushed.vfo_b_selected);
    ASSERT_EQ(pushed.vfo_b, (sim::VfoSettings{7'100'000, 0x00, 2, true}));

    click(kAbButton);
    ASSERT_TRUE(wait_until([&] { return vfo_b_shown_active(); }, 3s)) << "A / B did not show VFO B active";
    EXPECT_TRUE(wait_until([&] { return radio_->state().vfo_b_selected; }, 3s));
    // Longer than the radio's whole poll cycle (22 reads, 3.3 s): its reports keep VFO B.
    const auto ab_end = std::chrono::steady_clock::now() + 4s;
    bool stayed = true;
    while (std::chrono::steady_clock::now() < ab_end && stayed) {
        stayed = vfo_b_shown_active();
        std::this_thread::sleep_for(100ms);
    }
    keep_picture("2-after-ab");
    EXPECT_TRUE(stayed) << "VFO B left the display";
    auto expected = pushed;
    expected.vfo_b_selected = true;
    EXPECT_EQ(radio_->state(), expected) << "A / B changed more than the selected VFO";

    click(kSplitButton);
    ASSERT_TRUE(wait_until([&] { return shows(kSplitFace, selected_face); }, 3s)) << "SPLIT not shown on";
    EXPECT_TRUE(wait_until([&] { return radio_->state().split; }, 3s));
    std::this_thread::sleep_for(4s);
    keep_picture("3-after-split");
    EXPECT_TRUE(vfo_b_shown_active() && shows(kSplitFace, selected_face)) << "the display changed by itself";
    expected.split = true;
    EXPECT_EQ(radio_->state(), expected) << "SPLIT changed more than the split";

    ASSERT_EQ(program_->terminate(), 0) << program_output(dir_);
    program_.reset();
    // The radio on VFO A meanwhile, with the VFOs exchanged and no split.
    radio_->update_state([](sim::SimState& s) {
        std::swap(s.vfo_a, s.vfo_b);
        s.vfo_b_selected = false;
        s.split = false;
    });
    start_program();
    EXPECT_TRUE(wait_until([&] { return vfo_b_shown_active() && shows(kSplitFace, selected_face); }, 3s))
        << "the restart did not come back on VFO B with SPLIT";
    std::this_thread::sleep_for(4s);
    keep_picture("4-after-restart");
    EXPECT_TRUE(vfo_b_shown_active() && shows(kSplitFace, selected_face)) << "the display changed by itself";
    EXPECT_EQ(radio_->state(), expected) << "the radio did not come back as left";
}

}  // namespace
}  // namespace veltrana::testing
