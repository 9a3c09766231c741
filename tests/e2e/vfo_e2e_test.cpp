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
#include "e2e/program_process.hpp"
#include "sim/radio_simulator.hpp"

namespace veltrana::testing {
namespace {

struct Rgb {
    int r = 0, g = 0, b = 0;
};

// The screen from an xwd dump (ZPixmap, 24 or 32 bits per pixel, as Xvfb gives).
class Screen {
public:
    bool grab() {
        data_ = run("xwd -root -silent 2>/dev/null");
        if (data_.size() < 100) return false;
        const auto card = [&](std::size_t i) {
            const auto* p = reinterpret_cast<const unsigned char*>(data_.data()) + i * 4;
            return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
        };
        width_ = static_cast<int>(card(4));
        height_ = static_cast<int>(card(5));
        stride_ = card(12);
        bytes_ = card(11) / 8;
        offset_ = card(0) + std::size_t{card(19)} * 12;
        return (bytes_ == 3 || bytes_ == 4) && data_.size() >= offset_ + stride_ * static_cast<std::size_t>(height_);
    }
    Rgb at(int x, int y) const {
        if (x < 0 || y < 0 || x >= width_ || y >= height_) return {};
        const auto* p = reinterpret_cast<const unsigned char*>(data_.data()) + offset_ + stride_ * y + bytes_ * x;
        return Rgb{p[2], p[1], p[0]};
    }
    // A binary PPM of the rectangle, for a person to look at.
    void save(const fs::path& file, int x, int y, int w, int h) const {
        std::ofstream out(file, std::ios::binary);
        out << "P6\n" << w << " " << h << "\n255\n";
        for (int j = y; j < y + h; ++j)
            for (int i = x; i < x + w; ++i) {
                const Rgb c = at(i, j);
                const char px[3] = {static_cast<char>(c.r), static_cast<char>(c.g), static_cast<char>(c.b)};
                out.write(px, 3);
            }
    }

private:
    std::string data_;
    int width_ = 0, height_ = 0;
    std::size_t stride_ = 0, offset_ = 0, bytes_ = 4;
};

pid_t spawn(const std::vector<std::string>& args, int out_fd = -1) {
    std::vector<char*> argv;
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (out_fd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// An X server of the test's own, managed by Openbox; DISPLAY points at it while it lives.
class ManagedDisplay {
public:
    ~ManagedDisplay() {
        for (pid_t pid : {wm_, server_}) {
            if (pid <= 0) continue;
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
        if (previous_) {
            ::setenv("DISPLAY", previous_->c_str(), 1);
        } else {
            ::unsetenv("DISPLAY");
        }
    }
    std::string start() {
        if (const char* old = std::getenv("DISPLAY")) previous_ = old;
        int fds[2];
        if (::pipe(fds) != 0) return "pipe";
        server_ = spawn(
            {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x800x24", "-nolisten", "tcp"});
        ::close(fds[1]);
        if (server_ <= 0) {
            ::close(fds[0]);
            return "Xvfb did not start";
        }
        std::string number;
        char c = 0;
        while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (number.empty()) return "Xvfb gave no display number";
        ::setenv("DISPLAY", (":" + number).c_str(), 1);
        wm_ = spawn({"openbox", "--sm-disable"});
        if (wm_ <= 0) return "openbox did not start";
        // The window manager announces itself on the root window once it runs.
        if (!wait_until(
                [] {
                    return run("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null").find("window id") !=
                           std::string::npos;
                },
                10s, 50ms))
            return "openbox does not manage the display";
        return {};
    }

private:
    pid_t server_ = -1, wm_ = -1;
    std::optional<std::string> previous_;
};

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
        const auto failed = display_.start();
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
