/*
 * Runs the real program as a child under the current X display and checks what a user or the radio
 * would see. One test covers the default window layout of a demo start in an empty folder. Two
 * others check that the transmitter is unkeyed when the program is terminated or when a
 * transmission outlasts the time-out. Each test works in its own temporary folder, and the radio
 * tests write a simulator's port into the settings before the start. After a clean exit the
 * settings database is read back to confirm the program saved it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "database/memories.hpp"
#include "e2e/program_process.hpp"
#include "database/settings.hpp"
#include "database/stored_settings.hpp"
#include "sim/radio_simulator.hpp"

namespace veltrana::testing {
namespace {

struct ProgramE2E : ::testing::Test {
    void SetUp() override {
        // Every test here opens windows, so without a display they are all skipped rather than
        // failed.
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display";
    }
};

TEST_F(ProgramE2E, DemoInAnEmptyFolderShowsTheDefaultDesktopAndSavesOnExit) {
    const auto dir = make_dir("demo");
    Program program(dir, {"--demo", "--connect"});
    ASSERT_TRUE(program.started());
    // Starting in an empty folder, the program has to create its database and info.txt on its own.
    EXPECT_TRUE(wait_until([&] { return fs::exists(dir / "memories.db") && fs::exists(dir / "info.txt"); }, 10s));
    // The main bar at (0, 0), and the three default windows at their places.
    ASSERT_TRUE(wait_until(
        [] {
            const auto tree = window_tree();
            // xwininfo lists each window's geometry as width x height + x + y, so each offset
            // marks one default window's position.
            return tree.find("\"Veltrana --Tarnell-- - V16.0.0\"") != std::string::npos &&
                   tree.find("+10+100") != std::string::npos && tree.find("+490+100") != std::string::npos &&
                   tree.find("+790+100") != std::string::npos;
        },
        10s))
        << window_tree();
    const auto tree = window_tree();
    // The main bar is 900 by 45 at the screen's corner, and the first default window is 460 by 548
    // at (10, 100).
    EXPECT_NE(tree.find("900x45+0+0"), std::string::npos);
    EXPECT_NE(tree.find("460x548+10+100"), std::string::npos);

    EXPECT_EQ(program.terminate(), 0);
    const auto saved = database::load_settings(dir / "memories.db");
    // After a clean exit every known settings key is stored, none left out.
    EXPECT_EQ(saved.size(), database::kSettingsKeyCount);
    // The demo radio's port is never stored as the operator's.
    EXPECT_EQ(saved.at("port_name").find("/dev/pts/"), std::string::npos);
    fs::remove_all(dir);
}

TEST_F(ProgramE2E, TerminationWhileTransmittingUnkeysTheRadioAndSaves) {
    const auto dir = make_dir("sigterm");
    sim::SimOptions options;
    options.sweeps_per_second = 0;
    auto started = sim::RadioSimulator::start(options);
    ASSERT_TRUE(started.simulator) << started.error;
    auto& radio = *started.simulator;
    (void)database::load_memories(dir / "memories.db");  // creates the tables
    ASSERT_TRUE(database::save_settings(dir / "memories.db", {{"port_name", radio.port_path()}}).ok());

    Program program(dir, {"--connect"});
    ASSERT_TRUE(program.started());
    // The state push ends with the transmitter off; then the radio is keyed by hand.
    const auto ptt_off = [](const comm::Bytes& b) { return sim::frame_starts_with(b, {0x1C, 0x00, 0x00}); };
    ASSERT_TRUE(radio.wait_for_frame(ptt_off, 15s)) << "the program never pushed its state\n" << program_output(dir);
    // The radio is keyed in the simulator itself, as a hand on the radio would do, not through the
    // program.
    radio.update_state([](sim::SimState& s) { s.transmitting = true; });
    // Let the program's transmit-state polls report it (past its 500 ms rule).
    std::this_thread::sleep_for(1500ms);
    // The sequence taken here is passed to the wait below, so the ptt_off frame of the start-up
    // push does not satisfy it.
    const auto marker = radio.next_sequence();
    EXPECT_EQ(program.terminate(), 0);
    EXPECT_TRUE(radio.wait_for_frame(ptt_off, 1s, marker)) << "the radio was left keyed";
    EXPECT_FALSE(radio.state().transmitting);
    const auto saved = database::load_settings(dir / "memories.db");
    EXPECT_EQ(saved.size(), database::kSettingsKeyCount);
    // The simulator's port is kept as the operator's, unlike the demo's.
    EXPECT_EQ(saved.at("port_name"), radio.port_path());
    radio.stop();
    fs::remove_all(dir);
}

// The transmit time-out of the settings, in the real program: a transmission that
// goes on is ended at the limit, and the program runs on.
TEST_F(ProgramE2E, ATransmissionLongerThanTheTimeOutIsEnded) {
    const auto dir = make_dir("txtimeout");
    sim::SimOptions options;
    options.sweeps_per_second = 0;
    auto started = sim::RadioSimulator::start(options);
    ASSERT_TRUE(started.simulator) << started.error;
    auto& radio = *started.simulator;
    (void)database::load_memories(dir / "memories.db");
    ASSERT_TRUE(database::save_settings(dir / "memories.db",
                                        {{"port_name", radio.port_path()}, {"tx_timeout_seconds", "3"}})
                    .ok());

    Program program(dir, {"--connect"});
    ASSERT_TRUE(program.started());
    const auto ptt_off = [](const comm::Bytes& b) { return sim::frame_starts_with(b, {0x1C, 0x00, 0x00}); };
    ASSERT_TRUE(radio.wait_for_frame(ptt_off, 15s)) << "the program never pushed its state\n" << program_output(dir);
    // Lets the start-up traffic settle before the radio is keyed and the timing starts.
    std::this_thread::sleep_for(500ms);
    const auto marker = radio.next_sequence();
    const auto keyed = std::chrono::steady_clock::now();
    radio.update_state([](sim::SimState& s) { s.transmitting = true; });
    ASSERT_TRUE(radio.wait_for_frame(ptt_off, 10s, marker)) << "never unkeyed\n" << program_output(dir);
    const auto after = std::chrono::steady_clock::now() - keyed;
    // With tx_timeout_seconds at 3, the unkey must come no earlier than 3 s after keying and
    // within one more second.
    EXPECT_GE(after, 3s);
    EXPECT_LT(after, 4s);
    EXPECT_TRUE(wait_until([&] { return !radio.state().transmitting; }, 1000ms));
    // exited() returning nullopt means the process still runs, so the time-out ended only the
    // transmission.
    EXPECT_FALSE(program.exited());
    EXPECT_EQ(program.terminate(), 0);
    // The time-out value comes through the save on exit unchanged.
    EXPECT_EQ(database::load_settings(dir / "memories.db").at("tx_timeout_seconds"), "3");
    radio.stop();
    fs::remove_all(dir);
}

}  // namespace
}  // namespace veltrana::testing
