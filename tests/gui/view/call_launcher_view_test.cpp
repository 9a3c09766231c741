// The call launcher window drawn headless against a real App: the memory list
// and its click rule, and the loop button all the way to the simulated radio's
// wire and to the sound SDL's disk driver captured.
#include <gtest/gtest.h>

#include <imgui.h>

#include <cstdlib>

#include "gui/view/call_launcher_window.hpp"
#include "gui/view/panel_fixture.hpp"
#include "platform/audio_files.hpp"
#include "platform/audio_sdl.hpp"

namespace veltrana::view {
namespace {

using namespace std::chrono_literals;

// Builds its own App whose SDL audio goes to a disk file, so what the launcher plays can be read
// back and timed.
class LauncherViewTest : public test::PanelTest {
protected:
    std::filesystem::path capture;
    std::shared_ptr<platform::AudioOutput> audio;

    void SetUp() override {
        PanelTest::SetUp();
        // The SDL variables are set before sdl_audio_output() is called, so the disk driver writes
        // into this folder's capture.raw.
        capture = folder.path() / "capture.raw";
        ::setenv("SDL_AUDIODRIVER", "disk", 1);
        ::setenv("SDL_DISKAUDIOFILE", capture.c_str(), 1);
        audio = platform::sdl_audio_output();
        app::AppEnvironment env;
        env.data_dir = folder.path();
        env.clock = &clock;
        env.list_ports = [] { return std::optional<std::vector<std::string>>(std::vector<std::string>{}); };
        env.out = &out;
        env.err = &err;
        env.audio = audio;
        // The base fixture's App is released before the one using this environment is built.
        app.reset();
        app = std::make_unique<app::App>(std::move(env));
        app->keyer_visible = true;
        // A 760×720 driver draws the call launcher alone.
        driver = std::make_unique<ui::TestDriver>(*fonts_, ImVec2{760, 720});
        driver->set_draw([this] { draw_call_launcher(*app); });
        driver->frame();
    }
    // The App is shut down before the base teardown runs, and the audio output is released last.
    void TearDown() override {
        if (app) app->shutdown();
        PanelTest::TearDown();
        audio.reset();
    }
    app::CallLauncher& launcher() { return app->call_launcher; }
    // The keying commands on the wire since `from`: "DATA1", "PTT1", "PTT0", ...
    std::vector<std::string> keying(std::uint64_t from) const {
        // Only frames at or after `from` count. A 9-byte frame with 0x1A 0x06 reads as DATA on or
        // off from byte 6, and an 8-byte frame with 0x1C 0x00 reads as PTT from byte 6.
        std::vector<std::string> out_cmds;
        for (const auto& f : sim->received_frames()) {
            const auto& b = f.bytes;
            if (f.sequence < from) continue;
            if (b.size() == 9 && b[4] == 0x1A && b[5] == 0x06) out_cmds.push_back(b[6] ? "DATA1" : "DATA0");
            if (b.size() == 8 && b[4] == 0x1C && b[5] == 0x00) out_cmds.push_back(b[6] ? "PTT1" : "PTT0");
        }
        return out_cmds;
    }
};

TEST_F(LauncherViewTest, ListShowsTheTwentyMemoriesAndTakesClicksOnlyWhileStopped) {
    for (int n = 1; n <= 17; ++n) {  // the rest lie below the scroll area's 310 points
        char label[64];
        std::snprintf(label, sizeof label, "%02d. Slot Mémoire #%d", n, n);
        EXPECT_NE(driver->find_item(label), nullptr) << label;
    }
    launcher().keyer_message = "ancien";
    // Selecting slot 03 sets the zero-based index 2 and clears keyer_message.
    ASSERT_TRUE(driver->click("03. Slot Mémoire #3"));
    EXPECT_EQ(launcher().selected_slot(), 2u);
    EXPECT_EQ(launcher().keyer_message, "");

    ASSERT_TRUE(driver->click("▶ DÉMARRER LA BOUCLE"));
    EXPECT_TRUE(launcher().loop_running());
    // before_draw runs the App's per-frame work before the frame, so the button switches to its
    // stop label.
    app->before_draw();
    driver->frame();
    ASSERT_NE(driver->find_item("■ ARRÊTER LA BOUCLE"), nullptr);
    // While the loop runs, a click on another slot leaves the selection at 2.
    ASSERT_TRUE(driver->click("05. Slot Mémoire #5"));
    EXPECT_EQ(launcher().selected_slot(), 2u);
    // The form is inert: typing into the name changes nothing.
    ASSERT_TRUE(driver->click("##keyer_label"));
    driver->text("X");
    EXPECT_EQ(launcher().selected().label, "Slot Mémoire #3");
    ASSERT_TRUE(driver->click("■ ARRÊTER LA BOUCLE"));
    EXPECT_FALSE(launcher().loop_running());

    // Stopped, each keystroke is written back and saved.
    ASSERT_TRUE(driver->click("##keyer_label"));
    // Once stopped, the typed character is appended to the label, and two frames let it be written
    // back.
    driver->text("!");
    driver->frames(2);
    EXPECT_EQ(launcher().selected().label, "Slot Mémoire #3!");
}

TEST_F(LauncherViewTest, LoopButtonKeysTheRadioAndPlaysTheFileEachPeriod) {
    // The memory uses a one-second tone file, a duration of 2 s, an interval of 1 s and data mode
    // on.
    ASSERT_TRUE(test::make_tone_mp3(folder.path() / "appel.mp3", 1));
    app::CallMemory m = launcher().selected();
    m.mp3_path = "appel.mp3";
    m.duration = 2;
    m.interval = 1;
    m.data_mode = true;
    launcher().write_back(m);
    start_sim();
    connect_and_settle();
    // Taken after connecting, so only the loop's keying is compared.
    const auto from = sim->next_sequence();

    ASSERT_TRUE(driver->click("▶ DÉMARRER LA BOUCLE"));
    // pump_until keeps frames and time running until the condition holds.
    ASSERT_TRUE(pump_until([&] { return keying(from).size() >= 2; }));
    EXPECT_EQ(keying(from), (std::vector<std::string>{"DATA1", "PTT1"}));  // DATA mode before PTT
    EXPECT_TRUE(launcher().playing());
    const auto keyed = std::chrono::steady_clock::now();
    ASSERT_TRUE(pump_until([&] { return keying(from).size() >= 3; }));
    // The time from PTT on to PTT off must lie between 1.8 and 2.6 s. The capture spans about 2 s,
    // of which about 1 s is tone.
    const auto period = std::chrono::steady_clock::now() - keyed;
    EXPECT_EQ(keying(from).back(), "PTT0");
    EXPECT_GT(period, 1800ms);
    EXPECT_LT(period, 2600ms);
    const auto c = test::read_capture(capture);
    EXPECT_NEAR(c.seconds, 2.0, 0.4);
    EXPECT_NEAR(c.tone_seconds, 1.0, 0.2);

    // After the interval, again: DATA then PTT.
    ASSERT_TRUE(pump_until([&] { return keying(from).size() >= 5; }));
    // The second period keys in the same order as the first.
    EXPECT_EQ(keying(from), (std::vector<std::string>{"DATA1", "PTT1", "PTT0", "DATA1", "PTT1"}));
    ASSERT_TRUE(driver->click("■ ARRÊTER LA BOUCLE"));
    // Stopping ends the transmission with PTT off and then DATA off.
    ASSERT_TRUE(pump_until([&] { return keying(from).size() >= 7; }));
    EXPECT_EQ(keying(from), (std::vector<std::string>{"DATA1", "PTT1", "PTT0", "DATA1", "PTT1", "PTT0", "DATA0"}));
    EXPECT_FALSE(launcher().playing());
}

}  // namespace
}  // namespace veltrana::view
