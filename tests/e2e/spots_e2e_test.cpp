// DX-cluster spots in the real program, under an X server of the test's own with a
// window manager (Openbox): a node on loopback (this test) sends a recorded day of
// lines, garbage and an over-long line among them; the spots are drawn on the
// scope and listed in the bands window, filtered there with the real pointer
// (xdotool), clicked to tune (the simulator gets the 05 frame), aged out on the
// cluster's own clock (moved by the test, no waiting), and the node dropped and
// back is connected to again. The pictures stay in the test's folder on failure.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "database/memories.hpp"
#include "database/settings.hpp"
#include "e2e/managed_display.hpp"
#include "e2e/program_process.hpp"
#include "platform/tcp.hpp"
#include "sim/radio_simulator.hpp"

namespace veltrana::testing {
namespace {

struct Point {
    int x, y;
};
struct Area {
    int x = 0, y = 0, w = 0, h = 0;
};

// Where a window's client area is on the screen, as X has it.
std::optional<Area> client_area(const std::string& title_part) {
    const auto id = run("xdotool search --onlyvisible --name '" + title_part + "' 2>/dev/null | head -n 1");
    if (id.empty()) return std::nullopt;
    const auto info = run("xwininfo -id " + id.substr(0, id.find('\n')) + " 2>/dev/null");
    const auto value = [&](const std::string& label) -> std::optional<int> {
        const auto at = info.find(label);
        if (at == std::string::npos) return std::nullopt;
        return std::atoi(info.c_str() + at + label.size());
    };
    const auto x = value("Absolute upper-left X:"), y = value("Absolute upper-left Y:");
    const auto w = value("Width:"), h = value("Height:");
    if (!x || !y || !w || !h) return std::nullopt;
    return Area{*x, *y, *w, *h};
}

// Places in the bands window's client area (its layout at 330 x 620).
constexpr Point kDxTab{220, 27};
constexpr Point kBandOnly{30, 52};
constexpr Point kModeList{197, 52};
constexpr Point kModeAll{190, 77}, kModeCw{190, 95};
constexpr int kRowsLeft = 20, kRowsRight = 293;  // the rows' cards, a scroll bar beside them or not
constexpr int kFirstRowMiddle = 96, kRowPitch = 28, kRowsBottom = 318;

// A spot row's card: the lime of the on-air marks.
bool spot_card(Rgb c) { return c.g > 180 && c.r < 120 && c.b < 120; }
// A spot label's call on the scope: pure green letters on the dark tag.
bool label_green(Rgb c) { return c.r < 60 && c.g > 200 && c.b < 60; }

class SpotsE2E : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"Xvfb", "openbox", "xdotool", "xwd", "xprop", "xwininfo"})
            if (!have_tool(tool)) GTEST_SKIP() << tool << " is needed";
        ASSERT_EQ(display_.start(1400, 900), "");
        dir_ = make_dir("spots");
        auto started = sim::RadioSimulator::start();
        ASSERT_TRUE(started.simulator) << started.error;
        radio_ = std::move(started.simulator);
        listening_ = platform::listen_on_loopback(0);
        ASSERT_TRUE(listening_.listener) << listening_.error;
        port_ = listening_.listener->port();
        std::ifstream day(CLUSTER_DAY_FILE, std::ios::binary);
        recorded_day_.assign(std::istreambuf_iterator<char>(day), {});
        ASSERT_GT(recorded_day_.size(), 5000u);
        clock_file_ = dir_ / "cluster_clock.txt";
        move_cluster_clock(0);
        ::setenv("VELTRANA_CLUSTER_CLOCK_FILE", clock_file_.c_str(), 1);
        (void)database::load_memories(dir_ / "memories.db");  // creates the tables
        ASSERT_TRUE(database::save_settings(dir_ / "memories.db", {{"port_name", radio_->port_path()},
                                                                   {"frequency_a", "28025000"},
                                                                   {"mode_a", "CW"},
                                                                   {"scope_enabled", "1"},
                                                                   {"scope_span", "50000"},
                                                                   {"scope_show_window", "1"},
                                                                   {"scope_window_x", "360"},
                                                                   {"scope_window_y", "80"},
                                                                   {"scope_window_width", "1000"},
                                                                   {"scope_window_height", "760"},
                                                                   {"right_window_x", "10"},
                                                                   {"right_window_y", "80"},
                                                                   {"right_window_width", "330"},
                                                                   {"right_window_height", "620"},
                                                                   {"show_vfo_window", "0"},
                                                                   {"show_mid_window", "0"},
                                                                   {"cluster_enabled", "1"},
                                                                   {"cluster_host", "127.0.0.1"},
                                                                   {"cluster_port", std::to_string(port_)},
                                                                   {"cluster_callsign", "F4TEST"},
                                                                   {"cluster_max_age_minutes", "5"}})
                        .ok());
        run("xdotool mousemove 1390 890");
    }
    void TearDown() override {
        if (program_) {
            EXPECT_EQ(program_->terminate(), 0) << program_output(dir_);
        }
        program_.reset();
        ::unsetenv("VELTRANA_CLUSTER_CLOCK_FILE");
        if (radio_) radio_->stop();
        if (!HasFailure() && !dir_.empty()) fs::remove_all(dir_);
    }

    // The cluster's clock this many seconds ahead of the system's.
    void move_cluster_clock(int seconds) { std::ofstream(clock_file_) << seconds << "\n"; }

    // The node's side: a connection taken, its login prompt answered with the callsign.
    bool node_accepts() {
        if (!wait_until([&] { return (peer_ = listening_.listener->accept()) != nullptr; }, 30s)) return false;
        send("login: ");
        std::string got;
        return wait_until(
            [&] {
                std::uint8_t buf[256];
                const auto r = peer_->receive(buf);
                if (r.status == platform::ReceiveStatus::Data) got.append(reinterpret_cast<char*>(buf), r.count);
                return got.find("F4TEST\r\n") != std::string::npos;
            },
            10s);
    }
    void send(const std::string& text) {
        ASSERT_FALSE(peer_->send_all(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), 2s));
    }

    // The pointer rests on the place for a frame or two before the press, as a hand's does.
    void click(const Area& window, Point p) {
        run("xdotool mousemove " + std::to_string(window.x + p.x) + " " + std::to_string(window.y + p.y) +
            " sleep 0.15 click 1");
        run("xdotool mousemove 1390 890");  // off the windows, so no hover colours the checks
    }
    // The spot rows the bands window shows: the cards one below the other from the
    // list's top, as wide as the list (the stations' cards below leave room for a button).
    int rows_shown() {
        if (!screen_.grab()) return -1;
        int rows = 0;
        for (int y = kFirstRowMiddle; y < kRowsBottom; y += kRowPitch, ++rows) {
            const bool card = spot_card(screen_.at(bands_.x + kRowsLeft + 3, bands_.y + y)) &&
                              spot_card(screen_.at(bands_.x + kRowsRight - 3, bands_.y + y)) &&
                              !spot_card(screen_.at(bands_.x + kRowsLeft + 3, bands_.y + y + kRowPitch / 2));
            if (!card) break;
        }
        return rows;
    }
    // The spot labels on the waterfall, left to right: the middle of each cluster of
    // their letters' green on the screen.
    std::vector<Point> labels_shown() {
        std::vector<Point> found;
        if (!screen_.grab()) return found;
        const Area& s = scope_;
        std::vector<int> top(s.w, -1);
        for (int x = 0; x < s.w; ++x)
            for (int y = s.h * 37 / 100; y < s.h; ++y)
                if (label_green(screen_.at(s.x + x, s.y + y))) {
                    top[x] = y;
                    break;
                }
        for (int x = 0; x < s.w;) {
            if (top[x] < 0) {
                ++x;
                continue;
            }
            // The letters of one call, with the gaps between them.
            int end = x;
            const auto letters_go_on = [&](int at) {
                for (int k = at; k < std::min(at + 8, s.w); ++k)
                    if (top[k] >= 0) return true;
                return false;
            };
            while (end < s.w && letters_go_on(end)) ++end;
            found.push_back({s.x + (x + end) / 2, s.y + top[x] + 3});
            x = end + 1;
        }
        return found;
    }
    void keep_picture(const std::string& name) {
        if (!screen_.grab()) return;
        screen_.save(dir_ / (name + "-bands.ppm"), bands_.x, bands_.y, bands_.w, bands_.h);
        screen_.save(dir_ / (name + "-scope.ppm"), scope_.x, scope_.y, scope_.w, scope_.h);
    }
    bool tuned_to(const std::vector<std::uint8_t>& bcd, std::uint64_t from) {
        return radio_
            ->wait_for_frame(
                [&](const comm::Bytes& b) {
                    return sim::frame_starts_with(b, {0x05, bcd[0], bcd[1], bcd[2], bcd[3], bcd[4]});
                },
                5s, from)
            .has_value();
    }

    ManagedDisplay display_;
    fs::path dir_, clock_file_;
    std::unique_ptr<sim::RadioSimulator> radio_;
    platform::Listening listening_;
    std::unique_ptr<platform::TcpConnection> peer_;
    std::uint16_t port_ = 0;
    std::string recorded_day_;
    std::unique_ptr<Program> program_;
    Screen screen_;
    Area bands_, scope_;
};

TEST_F(SpotsE2E, ADayOfSpotsDrawnFilteredClickedAgedAndTheNodeReconnected) {
    program_ = std::make_unique<Program>(dir_, std::vector<std::string>{"--connect"});
    ASSERT_TRUE(program_->started());
    ASSERT_TRUE(node_accepts()) << "the program did not log in to the node\n" << program_output(dir_);
    ASSERT_TRUE(wait_until(
        [&] {
            const auto b = client_area("Bandes, M"), s = client_area("Analyseur de Spectre");
            if (!b || !s) return false;
            bands_ = *b;
            scope_ = *s;
            return true;
        },
        30s))
        << window_tree();
    send(recorded_day_);
    // Past the state push's first pictures and the waterfall's first rows.
    std::this_thread::sleep_for(2s);
    click(bands_, kDxTab);

    // The whole day, newest first: more rows than the list has room for.
    ASSERT_TRUE(wait_until([&] { return rows_shown() >= 7; }, 10s)) << rows_shown() << " rows";
    // The two spots between the scope's edges (28.000 - 28.050 MHz): K1ABC and ZL1XX.
    EXPECT_TRUE(wait_until([&] { return labels_shown().size() == 2; }, 5s)) << labels_shown().size() << " labels";
    keep_picture("1-day");

    // This band only: four spots of 10 m; the over-long and broken lines gave none.
    click(bands_, kBandOnly);
    EXPECT_TRUE(wait_until([&] { return rows_shown() == 4; }, 5s)) << rows_shown() << " rows";
    // And CW only: K1ABC alone, in the list and on the scope.
    click(bands_, kModeList);
    std::this_thread::sleep_for(300ms);
    click(bands_, kModeCw);
    EXPECT_TRUE(wait_until([&] { return rows_shown() == 1; }, 5s)) << rows_shown() << " rows";
    EXPECT_TRUE(wait_until([&] { return labels_shown().size() == 1; }, 5s)) << labels_shown().size() << " labels";
    keep_picture("2-band-cw");

    // A click on its label on the waterfall tunes the radio to it: 28.0185 MHz.
    auto labels = labels_shown();
    ASSERT_EQ(labels.size(), 1u);
    auto from = radio_->next_sequence();
    click({0, 0, 0, 0}, labels[0]);
    EXPECT_TRUE(tuned_to({0x00, 0x85, 0x01, 0x28, 0x00}, from)) << "no 05 frame with 28.0185 MHz";

    // Every mode again; a click on the first row (the newest, LU5DX) tunes to 28.495 MHz.
    click(bands_, kModeList);
    std::this_thread::sleep_for(300ms);
    click(bands_, kModeAll);
    EXPECT_TRUE(wait_until([&] { return rows_shown() == 4; }, 5s)) << rows_shown() << " rows";
    from = radio_->next_sequence();
    click(bands_, {150, kFirstRowMiddle});
    EXPECT_TRUE(tuned_to({0x00, 0x50, 0x49, 0x28, 0x00}, from)) << "no 05 frame with 28.495 MHz";

    // Aging on the cluster's clock (5 minutes kept): two new spots 100 s later;
    // at 350 s the day's spots are gone and the new ones stay; at 420 s none is left.
    move_cluster_clock(100);
    std::this_thread::sleep_for(200ms);
    send(
        "DX de W3LPL:     28022.0  VK2AAA       CW 12 dB 20 WPM                2101Z\r\n"
        "DX de K1TTT:     28480.0  PY1ZZ        SSB 57                         2102Z\r\n");
    EXPECT_TRUE(wait_until([&] { return rows_shown() == 6; }, 5s)) << rows_shown() << " rows";
    move_cluster_clock(350);
    EXPECT_TRUE(wait_until([&] { return rows_shown() == 2; }, 5s)) << rows_shown() << " rows";
    keep_picture("3-aged");
    move_cluster_clock(420);
    EXPECT_TRUE(wait_until([&] { return rows_shown() == 0; }, 5s)) << rows_shown() << " rows";

    // The node goes down and comes back on the same port: the program logs in again.
    peer_.reset();
    listening_.listener.reset();
    listening_ = platform::listen_on_loopback(port_);
    ASSERT_TRUE(listening_.listener) << listening_.error;
    ASSERT_TRUE(node_accepts()) << "no reconnection\n" << program_output(dir_);
    send("DX de CX2CC:     28490.0  LU8EX        SSB 59                         2200Z\r\n");
    EXPECT_TRUE(wait_until([&] { return rows_shown() == 1; }, 5s)) << rows_shown() << " rows";
    keep_picture("4-reconnected");
}

}  // namespace
}  // namespace veltrana::testing
