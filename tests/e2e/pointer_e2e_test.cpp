// The real program under X, driven as a test tool or a quick user drives it:
// one pointer move onto a button, then a click (xdotool, XTest events), each
// checked by its effect on the simulated radio or on the screen.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "database/memories.hpp"
#include "e2e/program_process.hpp"
#include "database/settings.hpp"
#include "sim/radio_simulator.hpp"

namespace veltrana::testing {
namespace {

struct Rgb {
    int r = 0, g = 0, b = 0;
};

// The whole screen, read from an xwd dump (32-bit ZPixmap, as Xvfb at depth 24 gives).
class Screen {
public:
    bool grab() {
        const std::string dump = run("xwd -root -silent 2>/dev/null");
        if (dump.size() < 100) return false;
        const auto card = [&](std::size_t i) {
            const auto* p = reinterpret_cast<const unsigned char*>(dump.data()) + i * 4;
            return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
        };
        const std::uint32_t header = card(0), bits = card(11), ncolors = card(19);
        width_ = static_cast<int>(card(4));
        height_ = static_cast<int>(card(5));
        stride_ = card(12);
        lsb_first_ = card(7) == 0;
        offset_ = header + std::size_t{ncolors} * 12;
        bytes_ = bits / 8;
        if ((bytes_ != 3 && bytes_ != 4) || dump.size() < offset_ + stride_ * static_cast<std::size_t>(height_))
            return false;
        data_ = dump;
        return true;
    }
    Rgb at(int x, int y) const {
        const auto* p = reinterpret_cast<const unsigned char*>(data_.data()) + offset_ + stride_ * y + bytes_ * x;
        if (lsb_first_) return Rgb{p[2], p[1], p[0]};
        return bytes_ == 4 ? Rgb{p[1], p[2], p[3]} : Rgb{p[0], p[1], p[2]};
    }

private:
    std::string data_;
    int width_ = 0, height_ = 0;
    std::size_t stride_ = 0, offset_ = 0, bytes_ = 4;
    bool lsb_first_ = true;
};

// The selected look of toggle buttons: the theme's green.
bool green(Rgb c) { return c.g > 150 && c.r < 90; }
// A tab neither selected nor hovered shows the window's background (a selected
// one is green, a hovered one grey).
bool tab_plain(Rgb c) { return c.r < 35 && c.g < 40 && c.r > 10; }

struct Point {
    int x, y;
};

// The bands window at (810, 140), the reception window at (500, 140), the VFO
// window at (10, 140), as the settings below place them.
constexpr Point kTabBands{866, 167}, kTabMemories{927, 167};
constexpr Point kTabBandsFill{828, 159}, kTabMemoriesFill{912, 159};  // above the labels' letters

struct BandButton {
    const char* label;
    Point at;
    std::uint64_t hz;
    std::uint8_t mode;
};
constexpr std::uint8_t kLsb = 0x00, kUsb = 0x01, kAm = 0x02, kCw = 0x03, kFm = 0x05;
constexpr BandButton kBands[] = {
    {"160m", {855, 219}, 1'840'000, kLsb},  {"80m", {910, 219}, 3'650'000, kLsb},
    {"40m", {965, 219}, 7'100'000, kLsb},   {"30m", {1020, 219}, 10'100'000, kCw},
    {"20m", {1076, 219}, 14'200'000, kUsb},  {"17m", {855, 254}, 18'100'000, kUsb},
    {"15m", {910, 254}, 21'200'000, kUsb},  {"12m", {965, 254}, 24'900'000, kUsb},
    {"10m", {1020, 254}, 28'500'000, kUsb},  {"6m", {1076, 254}, 50'100'000, kUsb},
};

class PointerE2E : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display";
        if (!have_tool("xdotool") || !have_tool("xwd")) GTEST_SKIP() << "xdotool and xwd are needed";
        dir_ = fs::temp_directory_path() / ("veltrana-pointer-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        sim::SimOptions options;
        options.sweeps_per_second = 0;
        auto started = sim::RadioSimulator::start(options);
        ASSERT_TRUE(started.simulator) << started.error;
        radio_ = std::move(started.simulator);
        (void)database::load_memories(dir_ / "memories.db");  // creates the tables
        // The windows where the places below have them.
        ASSERT_TRUE(database::save_settings(dir_ / "memories.db", {{"port_name", radio_->port_path()},
                                                                   {"right_window_x", "810"},
                                                                   {"right_window_y", "140"},
                                                                   {"right_window_width", "316"},
                                                                   {"right_window_height", "488"},
                                                                   {"mid_window_x", "500"},
                                                                   {"mid_window_y", "140"},
                                                                   {"mid_window_width", "280"},
                                                                   {"mid_window_height", "545"},
                                                                   {"vfo_window_x", "10"},
                                                                   {"vfo_window_y", "140"},
                                                                   {"vfo_window_width", "460"},
                                                                   {"vfo_window_height", "548"}})
                        .ok());
        // The pointer starts on the bare screen, away from every window.
        pointer_to({1500, 900});
        program_ = std::make_unique<Program>(dir_, std::vector<std::string>{"--connect"});
        ASSERT_TRUE(program_->started());
        const auto ptt_off = [](const comm::Bytes& b) { return sim::frame_starts_with(b, {0x1C, 0x00, 0x00}); };
        ASSERT_TRUE(radio_->wait_for_frame(ptt_off, 60s)) << "the program never pushed its state\n" << output();
        ASSERT_TRUE(wait_until([&] { return shows(kTabBandsFill, green); }, 30s)) << "the bands window never showed";
    }
    void TearDown() override {
        if (program_) {
            EXPECT_EQ(program_->terminate(), 0);
        }
        program_.reset();
        if (radio_) radio_->stop();
        fs::remove_all(dir_);
    }

    std::string output() const {
        std::string out;
        for (const char* name : {"out.txt", "err.txt"}) {
            std::ifstream in(dir_ / name);
            out += std::string("--- ") + name + "\n" + std::string(std::istreambuf_iterator<char>(in), {});
        }
        return out;
    }
    static void pointer_to(Point p) {
        run("xdotool mousemove " + std::to_string(p.x) + " " + std::to_string(p.y));
    }
    // One move onto the point, then one click: a single xdotool command.
    static void click(Point p) {
        run("xdotool mousemove " + std::to_string(p.x) + " " + std::to_string(p.y) + " click 1");
    }
    // Gives the keyboard focus to a window, as a click-to-focus window manager does.
    static void focus(const std::string& title_part) {
        run("xdotool search --name '" + title_part + "' windowfocus --sync 2>/dev/null");
    }
    bool shows(Point p, const std::function<bool(Rgb)>& test) {
        return screen_.grab() && test(screen_.at(p.x, p.y));
    }
    // Clicks and waits for the effect; a click without effect is counted as lost.
    void press(const std::string& what, Point p, const std::function<bool()>& acted) {
        ++presses_;
        click(p);
        if (!wait_until(acted, 3s)) lost_.push_back(what);
    }
    bool radio_is(std::uint64_t hz, std::uint8_t mode) const {
        const auto s = radio_->state();
        return s.vfo_a.frequency == hz && s.vfo_a.mode == mode;
    }

    fs::path dir_;
    std::unique_ptr<sim::RadioSimulator> radio_;
    std::unique_ptr<Program> program_;
    Screen screen_;
    int presses_ = 0;
    std::vector<std::string> lost_;
};

TEST_F(PointerE2E, EverySingleMoveThenClickOnAButtonIsActedOn) {
    // The bands window: a tab, another tab, then a band button that appeared in
    // the frame before, twelve times over.
    focus("Bandes, M");
    const int order[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 1, 2};
    for (int i : order) {
        const BandButton& band = kBands[i];
        // The pointer is on the tab it clicked: the other one tells the choice.
        press("onglet MEM.", kTabMemories, [&] { return shows(kTabBandsFill, tab_plain); });
        press("onglet BANDES", kTabBands, [&] { return shows(kTabMemoriesFill, tab_plain); });
        press(std::string("bande ") + band.label, band.at, [&] { return radio_is(band.hz, band.mode); });
    }

    // The reception window's filter, preamplifier and AGC rows.
    focus("Réception");
    struct Choice {
        const char* what;
        Point at;
        std::function<bool(const sim::SimState&)> done;
    };
    const Choice choices[] = {
        {"FIL2", {663, 186}, [](const sim::SimState& s) { return s.vfo_a.filter == 2; }},
        {"FIL3", {733, 186}, [](const sim::SimState& s) { return s.vfo_a.filter == 3; }},
        {"FIL1", {593, 186}, [](const sim::SimState& s) { return s.vfo_a.filter == 1; }},
        {"AMP1", {663, 222}, [](const sim::SimState& s) { return s.preamp == 1; }},
        {"AMP2", {733, 222}, [](const sim::SimState& s) { return s.preamp == 2; }},
        {"OFF", {593, 222}, [](const sim::SimState& s) { return s.preamp == 0; }},
        {"FAST", {593, 258}, [](const sim::SimState& s) { return s.agc == 1; }},
        {"SLOW", {733, 258}, [](const sim::SimState& s) { return s.agc == 3; }},
        {"MID", {663, 258}, [](const sim::SimState& s) { return s.agc == 2; }},
    };
    for (const auto& c : choices) press(c.what, c.at, [&] { return c.done(radio_->state()); });

    // The VFO window's mode buttons.
    focus("Double VFO");
    struct Mode {
        const char* what;
        Point at;
        std::uint8_t mode;
    };
    const Mode modes[] = {{"USB", {217, 517}, kUsb}, {"AM", {81, 541}, kAm}, {"FM", {217, 541}, kFm},
                          {"LSB", {81, 517}, kLsb}};
    for (int round = 0; round < 2; ++round) {
        for (const auto& m : modes) press(m.what, m.at, [&] { return radio_->state().vfo_a.mode == m.mode; });
    }

    EXPECT_GE(presses_, 50);
    std::string names;
    for (const auto& l : lost_) names += " [" + l + "]";
    EXPECT_TRUE(lost_.empty()) << lost_.size() << " of " << presses_ << " clicks lost:" << names;
}

TEST_F(PointerE2E, TheHoverHighlightFollowsThePointer) {
    focus("Bandes, M");
    // A click first: the program has had a pressed button at that place.
    const BandButton& clicked = kBands[2];  // 40m
    click(clicked.at);
    ASSERT_TRUE(wait_until([&] { return radio_is(clicked.hz, clicked.mode); }, 3s)) << output();
    // Beside the label, on the button's face: a lighter grey while hovered.
    const auto face = [](const BandButton& b) { return Point{b.at.x - 17, b.at.y}; };
    const auto lit = [](Rgb c) { return c.r > 90 && !green(c); };
    const auto plain = [](Rgb c) { return c.r < 70 && !green(c); };
    const BandButton& first = kBands[3];   // 30m
    const BandButton& second = kBands[8];  // 10m, below it
    const auto hover_follows = [&](Point to, const std::function<bool()>& expected) {
        pointer_to(to);
        return wait_until(expected, 1s, 5ms);
    };
    EXPECT_TRUE(hover_follows(first.at, [&] { return shows(face(first), lit) && shows(face(kBands[0]), plain); }))
        << "the button under the pointer is not highlighted";
    EXPECT_TRUE(hover_follows(second.at, [&] { return shows(face(second), lit) && shows(face(first), plain); }))
        << "the highlight did not move with the pointer";
    // Out of the window: no button stays highlighted.
    EXPECT_TRUE(hover_follows({1500, 900}, [&] {
        return shows(face(second), plain) && shows(face(first), plain) && shows(face(kBands[0]), plain);
    })) << "a button stayed highlighted after the pointer left the window";
}

}  // namespace
}  // namespace veltrana::testing
