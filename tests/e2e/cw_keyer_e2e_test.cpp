// The CW keyer window of the real program, on an X server of its own with a window
// manager (openbox), typed into and keyed with F1 to F8 and Escape by xdotool; the
// simulator as the radio records what reaches its keyer.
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

// `& echo $!` makes the shell print the background job's id. Output that is not a number gives 0,
// which end_process ignores.
pid_t start_background(const std::string& command) {
    const std::string out = run(command + " >/dev/null 2>&1 & echo $!");
    return static_cast<pid_t>(std::atoi(out.c_str()));
}

void end_process(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    // This waits up to 100 × 20 ms = 2 s for the process to exit, while kill with signal 0 still
    // finds it. SIGKILL follows either way.
    for (int i = 0; i < 100 && ::kill(pid, 0) == 0; ++i) std::this_thread::sleep_for(20ms);
    ::kill(pid, SIGKILL);
}

// This builds the frame a keyer command with `text` should produce: byte 0x17 as the command, the
// text's bytes as its data, and no sub-command. For example, "C" gives command 0x17 with the
// single byte 'C'.
comm::Bytes keyer(std::string_view text) {
    comm::Bytes body{0x17};
    body.insert(body.end(), text.begin(), text.end());
    return comm::build_frame(0x94, body[0], std::nullopt, std::span(body).subspan(1));
}

struct CwKeyerE2E : ::testing::Test {
    void SetUp() override {
        for (const char* tool : {"Xvfb", "openbox", "xdotool", "xprop"}) {
            if (!have_tool(tool)) GTEST_SKIP() << tool << " is needed";
        }
        dir = make_dir("cw-keyer");
        const auto number_file = dir / "display";
        // -displayfd 3 makes Xvfb write the number of the display it chose to descriptor 3, here
        // redirected into number_file. The wait below lasts until a word has arrived.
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
        // The former DISPLAY is kept so TearDown can restore or unset it. The program and xdotool
        // then use the new server.
        if (const char* d = std::getenv("DISPLAY")) old_display = d;
        ::setenv("DISPLAY", (":" + number).c_str(), 1);
        openbox = start_background("openbox");
        ASSERT_TRUE(wait_until(
            [] {
                // openbox is taken as running once the root window carries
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
        // The expected keyer texts come from these settings: call F4ABC, serial 41 (sent as 041),
        // memory 2 for F3, and each typed character sent at once.
        ASSERT_TRUE(database::save_settings(dir / "memories.db", {{"port_name", radio->port_path()},
                                                                  {"show_cw_keyer_window", "1"},
                                                                  {"cw_my_call", "F4ABC"},
                                                                  {"cw_serial", "41"},
                                                                  {"cw_speed", "25"},
                                                                  {"cw_memory_2", "TU {MYCALL} 5NN {NR}"},
                                                                  {"cw_send_as_typed", "1"}})
                        .ok());
        program = std::make_unique<Program>(dir, std::vector<std::string>{"--connect"});
        ASSERT_TRUE(program->started());
        ASSERT_TRUE(radio->wait_for_frame(
            [](const comm::Bytes& b) {
                return sim::frame_starts_with(b, {0x1C, 0x00, 0x00});
            },
            20s))
            << "the program never pushed its state\n"
            << program_output(dir);
        ASSERT_TRUE(wait_until([] { return !window_of("Manipulateur CW").empty(); }, 10s)) << program_output(dir);
    }
    void TearDown() override {
        // A skip in SetUp leaves xvfb at 0 with nothing started, so there is nothing to tear down.
        if (!xvfb) return;
        if (program) EXPECT_EQ(program->terminate(), 0);
        program.reset();
        if (radio) radio->stop();
        end_process(openbox);
        end_process(xvfb);
        if (old_display.empty()) {
            ::unsetenv("DISPLAY");
        } else {
            ::setenv("DISPLAY", old_display.c_str(), 1);
        }
        // The folder is removed even after a failure.
        fs::remove_all(dir);
    }

    static std::string window_of(const std::string& name) {
        // This returns the first visible window whose name matches, or an empty string when there
        // is none.
        const std::string out = run("xdotool search --onlyvisible --name '" + name + "' 2>/dev/null | head -n 1");
        return out.substr(0, out.find('\n'));
    }
    // The sequence after the frame, once it has come.
    std::uint64_t expect_written(const comm::Bytes& frame, std::uint64_t from) {
        // Returning the sequence after the match makes each following wait start after it, so the
        // expected frames must arrive in this order. On a miss `from` is returned, so later checks
        // still run.
        const auto got = radio->wait_for_frame([&](const comm::Bytes& b) { return b == frame; }, 5s, from);
        EXPECT_TRUE(got) << "not written: " << ::testing::PrintToString(frame) << "\n" << program_output(dir);
        return got ? got->sequence + 1 : from;
    }

    fs::path dir;
    pid_t xvfb = 0, openbox = 0;
    std::string old_display;
    std::unique_ptr<sim::RadioSimulator> radio;
    std::unique_ptr<Program> program;
};

TEST_F(CwKeyerE2E, TypedTextFKeysAndEscapeReachTheRadiosKeyer) {
    // The window's own speed and break-in, written once it is shown to an answering radio.
    std::uint64_t at = expect_written(comm::build_frame(0x94, 0x14, 0x0C, std::vector<std::uint8_t>{0x01, 0x15}), 0);
    at = expect_written(comm::build_frame(0x94, 0x16, 0x47, std::vector<std::uint8_t>{0x01}), at);

    run("xdotool windowactivate --sync " + window_of("Manipulateur CW") + " 2>/dev/null");
    std::this_thread::sleep_for(500ms);
    // The line takes the keyboard with the window; each character goes out as typed.
    run("xdotool type --delay 80 'cq de'");
    // The text is typed in lower case, but each character goes out alone and in upper case.
    for (const char* c : {"C", "Q", " ", "D", "E"}) at = expect_written(keyer(c), at);
    run("xdotool key Return");
    // Return sends a single space.
    at = expect_written(keyer(" "), at);

    run("xdotool key F3");  // "TU {MYCALL} 5NN {NR}"
    // {MYCALL} becomes F4ABC and {NR} becomes the serial 41 padded to three digits, followed by a
    // trailing space.
    at = expect_written(keyer("TU F4ABC 5NN 041 "), at);
    run("xdotool key F3");  // the serial number moved on
    at = expect_written(keyer("TU F4ABC 5NN 042 "), at);
    EXPECT_TRUE(wait_until([&] { return radio->state().transmitting; }, 3s)) << "the keyer did not key";

    run("xdotool key Escape");
    // Escape sends the 0x17 command with the single byte FF, after which transmission must drop.
    at = expect_written(comm::build_frame(0x94, 0x17, std::nullopt, std::vector<std::uint8_t>{0xFF}), at);
    EXPECT_TRUE(wait_until([&] { return !radio->state().transmitting; }, 3s)) << "still keyed after Escape";
    // The radio's record joins every keyer text: "CQ DE", the space from Return, then both memory
    // texts.
    EXPECT_EQ(radio->state().cw_received, "CQ DE TU F4ABC 5NN 041 TU F4ABC 5NN 042 ");

    // The space bar typed into the line is text, never push-to-talk.
    for (const auto& f : radio->received_frames()) EXPECT_FALSE(sim::frame_starts_with(f.bytes, {0x1C, 0x00, 0x01}));
}

}  // namespace
}  // namespace veltrana::testing
