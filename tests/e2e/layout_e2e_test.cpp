// The real program on X servers of its own sizes, each managed by a window
// manager (Openbox), the simulator as its radio: every window inside the screen
// after a first start and after "Recentrer 🚨"; and a frequency typed over the
// VFO window (xdotool) reaching the radio.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "database/memories.hpp"
#include "database/settings.hpp"
#include "e2e/managed_display.hpp"
#include "e2e/program_process.hpp"
#include "sim/radio_simulator.hpp"

namespace veltrana::testing {
namespace {

// A program window's frame on the screen, as X and the window manager have it.
struct Placed {
    std::string title;
    int left = 0, top = 0, right = 0, bottom = 0;
};

std::optional<int> number_after(const std::string& text, const std::string& label) {
    const auto at = text.find(label);
    if (at == std::string::npos) return std::nullopt;
    return std::atoi(text.c_str() + at + label.size());
}

std::vector<Placed> program_windows() {
    std::vector<Placed> out;
    std::istringstream ids(run("xdotool search --onlyvisible --classname veltrana 2>/dev/null"));
    for (std::string id; std::getline(ids, id);) {
        if (id.empty()) continue;
        const auto info = run("xwininfo -id " + id + " 2>/dev/null");
        const auto x = number_after(info, "Absolute upper-left X:"), y = number_after(info, "Absolute upper-left Y:");
        const auto w = number_after(info, "Width:"), h = number_after(info, "Height:");
        if (!x || !y || !w || !h) continue;
        // "_NET_FRAME_EXTENTS(CARDINAL) = left, right, top, bottom"
        int l = 0, r = 0, t = 0, b = 0;
        const auto extents = run("xprop -id " + id + " _NET_FRAME_EXTENTS 2>/dev/null");
        if (const auto eq = extents.find('='); eq != std::string::npos)
            std::sscanf(extents.c_str() + eq + 1, " %d, %d, %d, %d", &l, &r, &t, &b);
        std::string title = run("xdotool getwindowname " + id + " 2>/dev/null");
        while (!title.empty() && title.back() == '\n') title.pop_back();
        out.push_back({title, *x - l, *y - t, *x + *w + r, *y + *h + b});
    }
    return out;
}

std::string describe(const std::vector<Placed>& windows) {
    std::string s;
    for (const auto& w : windows)
        s += "  " + w.title + ": " + std::to_string(w.left) + "," + std::to_string(w.top) + " - " +
             std::to_string(w.right) + "," + std::to_string(w.bottom) + "\n";
    return s;
}

bool all_inside(const std::vector<Placed>& windows, int width, int height) {
    for (const auto& w : windows)
        if (w.left < 0 || w.top < 0 || w.right > width || w.bottom > height) return false;
    return true;
}

std::string window_id(const std::string& name) {
    const std::string out = run("xdotool search --onlyvisible --name '" + name + "' 2>/dev/null | head -n 1");
    return out.substr(0, out.find('\n'));
}

struct LayoutE2E : ::testing::TestWithParam<std::pair<int, int>> {
    void SetUp() override {
        for (const char* tool : {"Xvfb", "openbox", "xdotool", "xwininfo", "xprop"})
            if (!have_tool(tool)) GTEST_SKIP() << tool << " is needed";
        dir = make_dir(("layout-" + std::to_string(GetParam().first)).c_str());
        sim::SimOptions options;
        options.sweeps_per_second = 0;
        auto started = sim::RadioSimulator::start(options);
        ASSERT_TRUE(started.simulator) << started.error;
        radio = std::move(started.simulator);
        (void)database::load_memories(dir / "memories.db");
        // Every operating window shown from the first start, with no place recorded.
        ASSERT_TRUE(database::save_settings(dir / "memories.db", {{"port_name", radio->port_path()},
                                                                  {"show_keyer_window", "1"},
                                                                  {"show_clock_window", "1"},
                                                                  {"show_menu_window", "1"},
                                                                  {"scope_show_window", "1"}})
                        .ok());
    }
    void TearDown() override {
        if (program) EXPECT_EQ(program->terminate(), 0) << program_output(dir);
        program.reset();
        if (radio) radio->stop();
        if (!HasFailure() && !dir.empty()) fs::remove_all(dir);
    }
    void start_program() {
        const auto from = radio->next_sequence();
        program = std::make_unique<Program>(dir, std::vector<std::string>{"--connect"});
        ASSERT_TRUE(program->started());
        const auto ptt_off = [](const comm::Bytes& b) { return sim::frame_starts_with(b, {0x1C, 0x00, 0x00}); };
        ASSERT_TRUE(radio->wait_for_frame(ptt_off, 60s, from)) << "no state push\n" << program_output(dir);
    }
    // The windows once `count` of them are shown and have stayed put for a moment.
    std::vector<Placed> settled(std::size_t count) {
        std::vector<Placed> last;
        int same = 0;
        wait_until(
            [&] {
                auto now = program_windows();
                const bool stable = now.size() >= count && describe(now) == describe(last);
                last = std::move(now);
                same = stable ? same + 1 : 0;
                return same >= 3;
            },
            20s, 300ms);
        return last;
    }

    ManagedDisplay screen;
    fs::path dir;
    std::unique_ptr<sim::RadioSimulator> radio;
    std::unique_ptr<Program> program;
};

TEST_P(LayoutE2E, EveryWindowInsideTheScreenAtFirstStartAndAfterRecentrer) {
    const auto [width, height] = GetParam();
    ASSERT_EQ(screen.start(width, height), "");
    start_program();
    // The main bar, VFO, reception, bands, scope, call launcher, clock and menu.
    auto windows = settled(8);
    ASSERT_GE(windows.size(), 8u) << describe(windows) << program_output(dir);
    EXPECT_TRUE(all_inside(windows, width, height)) << "first start on " << width << "x" << height << "\n"
                                                    << describe(windows);

    // "Recentrer 🚨", at the right of the main bar (the buttons keep its right edge).
    // It shows the memory manager too: nine windows. A click while the window
    // manager still settles the focus can be lost: the button is pressed again then,
    // the bar looked up afresh each time.
    for (int attempt = 0; attempt < 6 && program_windows().size() < 9; ++attempt) {
        const auto bar = window_id("Veltrana --Tarnell--");
        ASSERT_FALSE(bar.empty());
        const auto info = run("xwininfo -id " + bar);
        const int bar_width = number_after(info, "Width:").value_or(900);
        const int x = bar_width - 8 - 85 - 6 - 45;  // the middle of the 90-px button left of "Éteindre"
        run("xdotool windowactivate --sync " + bar + " 2>/dev/null");
        run("xdotool mousemove --window " + bar + " " + std::to_string(x) + " 19");
        std::this_thread::sleep_for(300ms);
        run("xdotool click 1");
        wait_until([] { return program_windows().size() >= 9; }, 10s, 200ms);
    }
    windows = settled(9);
    ASSERT_GE(windows.size(), 9u) << "Recentrer did not show its windows\n" << describe(windows) << program_output(dir);
    EXPECT_TRUE(all_inside(windows, width, height)) << "after Recentrer on " << width << "x" << height << "\n"
                                                    << describe(windows);
}

INSTANTIATE_TEST_SUITE_P(Screens, LayoutE2E,
                         ::testing::Values(std::pair{1366, 768}, std::pair{1600, 900}, std::pair{1920, 1080}),
                         [](const auto& info) {
                             return std::to_string(info.param.first) + "x" + std::to_string(info.param.second);
                         });

using FrequencyEntryE2E = LayoutE2E;

TEST_P(FrequencyEntryE2E, TypedOverTheVfoWindowTheFrequencyReachesTheRadio) {
    ASSERT_EQ(screen.start(GetParam().first, GetParam().second), "");
    start_program();
    const auto vfo = window_id("Double VFO");
    ASSERT_FALSE(vfo.empty()) << window_tree();
    run("xdotool windowactivate --sync " + vfo + " 2>/dev/null");
    std::this_thread::sleep_for(500ms);
    const auto from = radio->next_sequence();
    run("xdotool type --delay 120 '7.074'");
    std::this_thread::sleep_for(300ms);
    run("xdotool key Return");
    // 05 with 7 074 000 Hz in BCD, least significant byte first.
    const auto tuned = [](const comm::Bytes& b) {
        return sim::frame_starts_with(b, {0x05, 0x00, 0x40, 0x07, 0x07, 0x00});
    };
    EXPECT_TRUE(radio->wait_for_frame(tuned, 10s, from)) << "no 05 with 7 074 000 Hz\n" << program_output(dir);
    EXPECT_TRUE(wait_until([&] { return radio->state().vfo_a.frequency == 7'074'000u; }, 5s));
}

INSTANTIATE_TEST_SUITE_P(Screen, FrequencyEntryE2E, ::testing::Values(std::pair{1366, 768}), [](const auto& info) {
    return std::to_string(info.param.first) + "x" + std::to_string(info.param.second);
});

}  // namespace
}  // namespace veltrana::testing
