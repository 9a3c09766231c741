// The space bar as push-to-talk while the keyboard focus moves, in the real
// program on an X server of its own with a window manager (openbox), the keys
// and focus changes made by xdotool, and the simulator as the radio.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "database/memories.hpp"
#include "database/settings.hpp"
#include "e2e/program_process.hpp"
#include "sim/radio_simulator.hpp"

namespace veltrana::testing {
namespace {

// A background process started by the shell; its id is what the shell printed.
pid_t start_background(const std::string& command) {
    // The shell prints the background job's id through `echo $!`. If that is not a number, atoi
    // gives 0 and end_process does nothing.
    const std::string out = run(command + " >/dev/null 2>&1 & echo $!");
    return static_cast<pid_t>(std::atoi(out.c_str()));
}

void end_process(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    // This polls every 20 ms, at most 100 times, while signal 0 still reaches the process, then
    // sends SIGKILL regardless.
    for (int i = 0; i < 100 && ::kill(pid, 0) == 0; ++i) std::this_thread::sleep_for(20ms);
    ::kill(pid, SIGKILL);
}

struct FocusE2E : ::testing::Test {
    void SetUp() override {
        for (const char* tool : {"Xvfb", "openbox", "xdotool", "xlogo"}) {
            if (!have_tool(tool)) GTEST_SKIP() << tool << " is needed";
        }
        dir = make_dir("focus");
        // A display of its own: the window manager changes how every window behaves.
        const auto number_file = dir / "display";
        // Xvfb picks a free display and writes its number through descriptor 3 into number_file,
        // which is read once it holds a word.
        xvfb = start_background("Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>" +
                                number_file.string());
        ASSERT_TRUE(wait_until(
            [&] {
                std::ifstream in(number_file);
                std::string n;
                return static_cast<bool>(in >> n) && !n.empty();
            },
            10s));
        std::ifstream in(number_file);
        std::string number;
        in >> number;
        display = ":" + number;
        // The previous DISPLAY is kept for TearDown. Every later X command, and the program, go to
        // this server.
        if (const char* d = std::getenv("DISPLAY")) old_display = d;
        ::setenv("DISPLAY", display.c_str(), 1);
        openbox = start_background("openbox");
        ASSERT_TRUE(wait_until(
            [] {
                // The window manager counts as started when the root window has
                // _NET_SUPPORTING_WM_CHECK.
                return run("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null").find("window id") != std::string::npos;
            },
            10s))
            << "openbox did not start";

        sim::SimOptions options;
        options.sweeps_per_second = 0;
        auto started = sim::RadioSimulator::start(options);
        ASSERT_TRUE(started.simulator) << started.error;
        radio = std::move(started.simulator);
        (void)database::load_memories(dir / "memories.db");
        ASSERT_TRUE(database::save_settings(dir / "memories.db", {{"port_name", radio->port_path()}}).ok());
        program = std::make_unique<Program>(dir, std::vector<std::string>{"--connect"});
        ASSERT_TRUE(program->started());
        // A PTT-off frame signals that the program has pushed its state. ptt_off and ptt_on match
        // on the first three bytes.
        ASSERT_TRUE(radio->wait_for_frame(ptt_off, 20s)) << "the program never pushed its state\n"
                                                         << program_output(dir);
        // Both windows the tests move the focus between must be visible: "Double VFO" and one
        // whose name contains "trologie".
        ASSERT_TRUE(wait_until([] { return !window_of("Double VFO").empty() && !window_of("trologie").empty(); }, 10s));
    }
    void TearDown() override {
        // A skip before Xvfb started leaves xvfb at 0, so there is nothing to stop.
        if (!xvfb) return;
        // A space still held by a failed test is released before the program is told to stop.
        run("xdotool keyup space 2>/dev/null");
        if (program) EXPECT_EQ(program->terminate(), 0);
        program.reset();
        if (radio) radio->stop();
        // Only the second test starts xlogo.
        if (logo > 0) end_process(logo);
        end_process(openbox);
        end_process(xvfb);
        if (old_display.empty()) {
            ::unsetenv("DISPLAY");
        } else {
            ::setenv("DISPLAY", old_display.c_str(), 1);
        }
        fs::remove_all(dir);
    }

    static std::string window_of(const std::string& name) {
        const std::string out = run("xdotool search --onlyvisible --name '" + name + "' 2>/dev/null | head -n 1");
        return out.substr(0, out.find('\n'));
    }
    static void activate(const std::string& name) {
        // --sync makes xdotool wait until the window is active.
        run("xdotool windowactivate --sync " + window_of(name) + " 2>/dev/null");
    }
    // This counts frames at or after `from` whose bytes start with `prefix`.
    std::size_t frames_since(std::uint64_t from, std::initializer_list<std::uint8_t> prefix) const {
        std::size_t n = 0;
        for (const auto& f : radio->received_frames())
            if (f.sequence >= from && sim::frame_starts_with(f.bytes, prefix)) ++n;
        return n;
    }

    static bool ptt_off(const comm::Bytes& b) { return sim::frame_starts_with(b, {0x1C, 0x00, 0x00}); }
    static bool ptt_on(const comm::Bytes& b) { return sim::frame_starts_with(b, {0x1C, 0x00, 0x01}); }

    fs::path dir;
    pid_t xvfb = 0, openbox = 0, logo = 0;
    std::string display, old_display;
    std::unique_ptr<sim::RadioSimulator> radio;
    std::unique_ptr<Program> program;
};

TEST_F(FocusE2E, SpaceHeldWhileTheFocusMovesBetweenTheProgramsWindowsKeepsTransmitting) {
    activate("Double VFO");
    std::this_thread::sleep_for(300ms);
    // Only frames sent after this point are counted.
    const auto from = radio->next_sequence();
    run("xdotool keydown space");
    // One press keys the radio. The loop then moves the focus away and back five times, 200 ms
    // each way, while the key stays down.
    ASSERT_TRUE(radio->wait_for_frame(ptt_on, 5s, from)) << "the space bar did not key\n" << program_output(dir);
    for (int i = 0; i < 5; ++i) {
        activate("trologie");
        std::this_thread::sleep_for(200ms);
        activate("Double VFO");
        std::this_thread::sleep_for(200ms);
    }
    std::this_thread::sleep_for(300ms);
    // Across all the focus changes, the held key must give no PTT-off frame and exactly one PTT-on
    // frame.
    EXPECT_EQ(frames_since(from, {0x1C, 0x00, 0x00}), 0u) << "PTT went off while the space bar was held";
    EXPECT_EQ(frames_since(from, {0x1C, 0x00, 0x01}), 1u) << "PTT keyed again";
    EXPECT_TRUE(radio->state().transmitting);
    // The release must unkey after this point, rather than match an earlier frame.
    const auto held = radio->next_sequence();
    run("xdotool keyup space");
    EXPECT_TRUE(radio->wait_for_frame(ptt_off, 5s, held)) << "the release did not unkey";
}

TEST_F(FocusE2E, SpaceHeldInAnotherProgramDoesNotKeyWhenTheFocusComes) {
    // This starts another X client, named autreprogramme, to hold the focus when the space bar
    // goes down.
    logo = start_background("xlogo -name autreprogramme -title autreprogramme");
    ASSERT_TRUE(wait_until([] { return !window_of("autreprogramme").empty(); }, 10s));
    for (int round = 0; round < 3; ++round) {
        activate("autreprogramme");
        std::this_thread::sleep_for(200ms);
        // Each round counts only its own frames.
        const auto from = radio->next_sequence();
        run("xdotool keydown space");
        std::this_thread::sleep_for(200ms);
        // The focus comes to the program while the space bar is already down, and stays there 700
        // ms before the release.
        activate("Double VFO");
        std::this_thread::sleep_for(700ms);
        run("xdotool keyup space");
        std::this_thread::sleep_for(300ms);
        // A press begun in another program must never key the radio, nor leave it transmitting.
        EXPECT_EQ(frames_since(from, {0x1C, 0x00, 0x01}), 0u) << "keyed without a press, round " << round;
        EXPECT_FALSE(radio->state().transmitting);
    }
    // A press in the program still keys it.
    const auto from = radio->next_sequence();
    run("xdotool keydown space");
    // Both waits start from the same point; the off frame must follow the press within 5 s.
    EXPECT_TRUE(radio->wait_for_frame(ptt_on, 5s, from));
    run("xdotool keyup space");
    EXPECT_TRUE(radio->wait_for_frame(ptt_off, 5s, from));
}

}  // namespace
}  // namespace veltrana::testing
