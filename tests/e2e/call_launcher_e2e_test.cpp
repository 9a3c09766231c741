// The real program under X with the simulator as its radio and SDL's disk
// driver as its sound card: the call launcher's loop button pressed with the
// real pointer (xdotool), the keying on the wire, the sound played, and the
// window's picture in a dark and a light theme, running and stopped.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "database/memories.hpp"
#include "database/settings.hpp"
#include "e2e/managed_display.hpp"
#include "e2e/program_process.hpp"
#include "platform/audio_files.hpp"
#include "sim/radio_simulator.hpp"

namespace veltrana::testing {
namespace {

// The launcher window's inner top-left corner and size, and its loop button.
constexpr int kX = 100, kY = 100, kWidth = 717, kHeight = 520;
// The loop button's point, 445,381 inside the window, is 545,481 on the screen. Its pixel there is
// read to tell whether the loop is running or stopped.
constexpr int kButtonX = kX + 445, kButtonY = kY + 381;

// The test runs once per theme name given at the end ("Dark", "Light"). The name goes into the
// settings, the working folder and the picture names.
class CallLauncherE2E : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display";
        if (!have_tool("xdotool") || !have_tool("xwd") || !have_tool("lame")) GTEST_SKIP() << "xdotool, xwd and lame are needed";
        // Each theme gets its own folder, so the two runs never share a database or a capture.
        dir_ = make_dir((std::string("launcher-") + GetParam()).c_str());
        // SDL's disk driver writes the played samples to this file. The variables are set in this
        // process before the program is launched.
        capture_ = dir_ / "capture.raw";
        ::setenv("SDL_AUDIODRIVER", "disk", 1);
        ::setenv("SDL_DISKAUDIOFILE", capture_.c_str(), 1);
        sim::SimOptions options;
        options.sweeps_per_second = 0;
        auto started = sim::RadioSimulator::start(options);
        ASSERT_TRUE(started.simulator) << started.error;
        radio_ = std::move(started.simulator);
        // This makes a two-second tone; the capture checks below expect about 2.0 s of it.
        ASSERT_TRUE(test::make_tone_mp3(dir_ / "appel.mp3", 2));
        (void)database::load_memories(dir_ / "memories.db");  // creates the tables
        const std::string x = std::to_string(kX), y = std::to_string(kY), h = std::to_string(kHeight);
        // Launcher slot 0 plays appel.mp3 with a duration of 3 and an interval of 2. The test
        // therefore expects PTT on for about 3 s (2800 to 3800 ms), then keyed again within the
        // next 5 s. Only the launcher window is shown, at 100,100.
        ASSERT_TRUE(database::save_settings(dir_ / "memories.db",
                                            {{"port_name", radio_->port_path()},
                                             {"selected_theme", GetParam()},
                                             {"show_vfo_window", "0"},
                                             {"show_mid_window", "0"},
                                             {"show_right_window", "0"},
                                             {"show_keyer_window", "1"},
                                             {"keyer_window_x", x},
                                             {"keyer_window_y", y},
                                             {"keyer_window_height", h},
                                             {"keyer_mp3path_0", "appel.mp3"},
                                             {"keyer_duration_0", "3"},
                                             {"keyer_interval_0", "2"}})
                        .ok());
        // The pointer is parked at 1500,900, outside the window's 100..817 by 100..620 area,
        // before the window appears.
        run("xdotool mousemove 1500 900");
        program_ = std::make_unique<Program>(dir_, std::vector<std::string>{"--connect"});
        ASSERT_TRUE(program_->started());
        const auto ptt_off = [](const comm::Bytes& b) { return sim::frame_starts_with(b, {0x1C, 0x00, 0x00}); };
        // A PTT-off frame (1C 00 00) is taken as the program's first state push over the port. The
        // first start gets up to 60 s.
        ASSERT_TRUE(radio_->wait_for_frame(ptt_off, 60s)) << "the program never pushed its state\n"
                                                          << program_output(dir_);
        ASSERT_TRUE(wait_until([] { return window_tree().find("Lanceur d'Appel") != std::string::npos; }, 30s));
        std::this_thread::sleep_for(1500ms);  // its first pictures
    }
    void TearDown() override {
        if (program_) {
            EXPECT_EQ(program_->terminate(), 0) << program_output(dir_);
        }
        program_.reset();
        if (radio_) radio_->stop();
        // A failed run leaves its folder in place, with the database, the capture and the
        // program's output.
        if (!HasFailure()) fs::remove_all(dir_);
    }
    // The keying commands on the wire since `from`: "DATA1", "PTT1", "PTT0", ...
    std::vector<std::string> keying(std::uint64_t from) const {
        std::vector<std::string> out;
        for (const auto& f : radio_->received_frames()) {
            const auto& b = f.bytes;
            // Frames before `from` belong to earlier steps. Only the later ones are reported, in
            // the order they were received.
            if (f.sequence < from) continue;
            // A 9-byte 1A 06 frame sets DATA mode and an 8-byte 1C 00 frame sets PTT; a nonzero
            // byte 6 means on. Other frames are ignored.
            if (b.size() == 9 && b[4] == 0x1A && b[5] == 0x06) out.push_back(b[6] ? "DATA1" : "DATA0");
            if (b.size() == 8 && b[4] == 0x1C && b[5] == 0x00) out.push_back(b[6] ? "PTT1" : "PTT0");
        }
        return out;
    }
    // Kept where VELTRANA_SCREENSHOT_DIR names a folder.
    void screenshot(const std::string& name) {
        // The whole screen is grabbed so at() can read any pixel. Only the launcher's rectangle is
        // written out, and only when the variable is set.
        ASSERT_TRUE(screen_.grab());
        if (const char* to = std::getenv("VELTRANA_SCREENSHOT_DIR"))
            screen_.save(fs::path(to) / ("launcher-" + std::string(GetParam()) + "-" + name + ".ppm"), kX, kY, kWidth,
                         kHeight);
    }

    fs::path dir_, capture_;
    std::unique_ptr<sim::RadioSimulator> radio_;
    std::unique_ptr<Program> program_;
    Screen screen_;
};

TEST_P(CallLauncherE2E, LoopButtonKeysTheRadioPlaysTheFileAndStops) {
    screenshot("stopped");
    // This is the button's reference colour while stopped, compared after each click.
    const Rgb button_stopped = screen_.at(kButtonX, kButtonY);
    // Counting starts after every frame the program has already sent.
    const auto from = radio_->next_sequence();
    run("xdotool mousemove " + std::to_string(kButtonX) + " " + std::to_string(kButtonY) + " click 1");
    ASSERT_TRUE(wait_until([&] { return keying(from).size() >= 2; }, 5s)) << program_output(dir_);
    // The period is timed from when both keying frames were seen, not from the click.
    const auto keyed = std::chrono::steady_clock::now();
    EXPECT_EQ(keying(from), (std::vector<std::string>{"DATA1", "PTT1"}));  // DATA mode before PTT
    std::this_thread::sleep_for(1s);
    screenshot("transmitting");
    EXPECT_FALSE(screen_.at(kButtonX, kButtonY) == button_stopped) << "the button does not show the loop running";

    ASSERT_TRUE(wait_until([&] { return keying(from).size() >= 3; }, 6s));
    // This measures from PTT1 seen to PTT0 seen; a duration of 3 gives about 3000 ms.
    const auto period = std::chrono::steady_clock::now() - keyed;
    EXPECT_EQ(keying(from).back(), "PTT0");
    EXPECT_GT(period, 2800ms);
    EXPECT_LT(period, 3800ms);
    std::this_thread::sleep_for(200ms);  // the stream closes with the period
    const auto c = test::read_capture(capture_);
    // The capture holds the keyed period: about 3 s of sound, of which about 2 s is the tone,
    // starting within 0.3 s of the stream opening.
    EXPECT_NEAR(c.seconds, 3.0, 0.5);
    EXPECT_NEAR(c.tone_seconds, 2.0, 0.3);
    EXPECT_LT(c.first_tone_at, 0.3);
    screenshot("listening");

    // After the 2 s interval the loop keys again, DATA mode first, so 5 s is enough.
    ASSERT_TRUE(wait_until([&] { return keying(from).size() >= 5; }, 5s));
    EXPECT_EQ(keying(from), (std::vector<std::string>{"DATA1", "PTT1", "PTT0", "DATA1", "PTT1"}));
    // A second click while keyed stops the loop. PTT goes off first and DATA mode after, the
    // reverse of the keying order.
    run("xdotool mousemove " + std::to_string(kButtonX) + " " + std::to_string(kButtonY) + " click 1");
    ASSERT_TRUE(wait_until([&] { return keying(from).size() >= 7; }, 5s));
    EXPECT_EQ(keying(from),
              (std::vector<std::string>{"DATA1", "PTT1", "PTT0", "DATA1", "PTT1", "PTT0", "DATA0"}));
    std::this_thread::sleep_for(500ms);
    screenshot("stopped-again");
    // Once stopped again, the button is back to its first colour.
    EXPECT_TRUE(screen_.at(kButtonX, kButtonY) == button_stopped);
}

INSTANTIATE_TEST_SUITE_P(Themes, CallLauncherE2E, ::testing::Values("Dark", "Light"));

}  // namespace
}  // namespace veltrana::testing
