// The CW keyer and the search for the radio, from the App to the simulator's bytes.
#include <thread>

#include "app_fixture.hpp"
#include "comm/cw_text.hpp"

namespace veltrana::testing {
namespace {

using namespace std::chrono_literals;

comm::Bytes keyer_frame(std::string_view text, std::uint8_t address = 0x94) {
    return comm::build_frame(address, 0x17, std::nullopt,
                             std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

struct CwKeyerTest : AppFixture {
    // Waits for the frame and returns the sequence after it.
    std::uint64_t expect_frame(const comm::Bytes& frame, std::uint64_t from) {
        const auto got = sim->wait_for_frame([&](const comm::Bytes& b) { return b == frame; }, 3s, from);
        EXPECT_TRUE(got) << "not written: " << ::testing::PrintToString(frame);
        return got ? got->sequence + 1 : from;
    }
};

TEST_F(CwKeyerTest, TypedTextMemoriesWithTheirFieldsSpeedAndStopReachTheRadiosKeyer) {
    auto& keyer = app->cw_keyer;
    app->settings.cw_speed = 20;
    app->settings.cw_my_call = "F4ABC";
    app->settings.cw_serial = 7;
    const auto start = sim->next_sequence();
    ASSERT_NO_FATAL_FAILURE(connect_alive());
    // Hidden, the window leaves the radio's keyer settings alone; shown, it writes its own.
    for (int i = 0; i < 20; ++i) frame();
    EXPECT_TRUE(received_since(start, {0x14, 0x0C}).empty());
    app->window(app::WindowId::CwKeyer).visible = true;
    frame();
    std::uint64_t at = expect_frame(comm::build_frame(0x94, 0x14, 0x0C, std::vector<std::uint8_t>{0x00, 0x85}), start);
    at = expect_frame(comm::build_frame(0x94, 0x16, 0x47, std::vector<std::uint8_t>{0x01}), at);

    // As typed: each new character at once; one rubbed out and typed again goes out again.
    app->settings.cw_send_as_typed = true;
    for (const char* line : {"c", "cq", "cq ", "cq", "cq ", "cq d"}) keyer.line_changed(line);
    for (const char* sent : {"C", "Q", " ", " ", "D"}) at = expect_frame(keyer_frame(sent), at);
    keyer.line_entered();  // the rest is out; a word space ends the line
    at = expect_frame(keyer_frame(" "), at);
    EXPECT_EQ(keyer.line, "");
    EXPECT_EQ(sim->state().cw_received, "CQ  D ");

    // On Return: the whole line, in the keyer's characters.
    app->settings.cw_send_as_typed = false;
    keyer.line_changed("tu 73 é#");
    keyer.line_entered();
    at = expect_frame(keyer_frame("TU 73 E"), at);
    EXPECT_EQ(keyer.notice, "Caractères non transmis : #");

    // A memory with its fields: the serial number moves on only when it was used.
    keyer.call = "DL1XYZ";
    ASSERT_TRUE(keyer.send_memory(2));  // "{CALL} 5NN {NR}"
    at = expect_frame(keyer_frame("DL1XYZ 5NN 007 "), at);
    EXPECT_EQ(app->settings.cw_serial, 8u);
    ASSERT_TRUE(keyer.send_memory(1));  // "{CALL} DE {MYCALL}"
    at = expect_frame(keyer_frame("DL1XYZ DE F4ABC "), at);
    EXPECT_EQ(app->settings.cw_serial, 8u);

    keyer.set_speed(30);
    at = expect_frame(comm::build_frame(0x94, 0x14, 0x0C, std::vector<std::uint8_t>{0x01, 0x46}), at);
    EXPECT_EQ(comm::key_speed_wpm(sim->state().key_speed), 30);
    keyer.set_speed(99);  // the radio's highest
    at = expect_frame(comm::build_frame(0x94, 0x14, 0x0C, std::vector<std::uint8_t>{0x02, 0x55}), at);
    keyer.set_break_in(2);
    at = expect_frame(comm::build_frame(0x94, 0x16, 0x47, std::vector<std::uint8_t>{0x02}), at);

    keyer.stop();
    at = expect_frame(comm::build_frame(0x94, 0x17, std::nullopt, std::vector<std::uint8_t>{0xFF}), at);

    // A text longer than a frame: two frames, and the simulator keys it, as the link sees.
    keyer.set_speed(48);
    ASSERT_TRUE(keyer.send_memory(0));  // "CQ CQ CQ DE F4ABC F4ABC K " is 26: under one frame
    keyer.line_changed("abcdefghijklmnopqrstuvwxyz0123456789");
    keyer.line_entered();
    at = expect_frame(keyer_frame("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123"), at);
    at = expect_frame(keyer_frame("456789"), at);
    EXPECT_TRUE(frames_until([&] { return app->radio.transmitting; }, 500)) << "the link never saw it keyed";

    // Disconnected while the keyer still sends: it is stopped, as the transmitter is unkeyed.
    app->disconnect();
    at = expect_frame(comm::build_frame(0x94, 0x17, std::nullopt, std::vector<std::uint8_t>{0xFF}), at);
    EXPECT_FALSE(keyer.send_memory(0));
    EXPECT_EQ(keyer.notice, app::kKeyerOfflineText);
}

TEST(CwMemories, FieldsAreFilledInEveryPlace) {
    const auto e = app::expand_memory("{CALL} {CALL} DE {MYCALL} {NR} {nr}", "DL1XYZ", "F4ABC", 1234);
    EXPECT_EQ(e.text, "DL1XYZ DL1XYZ DE F4ABC 1234 {nr}");
    EXPECT_TRUE(e.serial_used);
    EXPECT_EQ(app::expand_memory("{NR}", "", "", 5).text, "005");
    EXPECT_FALSE(app::expand_memory("73 {CALL}", "", "", 5).serial_used);
}

#ifndef _WIN32
// The radio set to address 70h and 19 200 baud, the program to the IC-7300's 94h and
// 115 200: "Détecter" finds both, and the link then works.
TEST_F(CwKeyerTest, DetectionFindsAChangedAddressAndRateAndTheLinkThenWorks) {
    sim->stop();
    sim::SimOptions options;
    options.address = 0x70;
    options.baud = 19200;
    auto started = sim::RadioSimulator::start(options);
    ASSERT_TRUE(started.simulator) << started.error;
    sim = std::move(started.simulator);
    app->settings.port_name = sim->port_path();
    ASSERT_EQ(app->settings.civ_address, 0x94);
    ASSERT_EQ(app->settings.baud_rate, 115200u);

    app->start_detection();
    EXPECT_TRUE(app->detection.running());
    EXPECT_EQ(app->connect(), "Recherche de la radio en cours : patientez");
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (app->detection.running() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
        frame();
    }
    frame();
    EXPECT_EQ(app->detection.status(), "Radio trouvée : IC-7300, adresse 70h, 19200 bauds");
    EXPECT_EQ(app->settings.civ_address, 0x70);
    EXPECT_EQ(app->settings.baud_rate, 19200u);

    const auto from = sim->next_sequence();
    ASSERT_NO_FATAL_FAILURE(connect_alive());  // the radio answered the link at 19 200 baud
    std::size_t sent = 0;
    for (const auto& f : sim->received_frames()) {
        if (f.sequence < from || f.bytes[3] != comm::kControllerAddress) continue;
        EXPECT_EQ(f.bytes[2], 0x70);
        ++sent;
    }
    EXPECT_GT(sent, 0u);
}

TEST_F(CwKeyerTest, DetectionOnAPortThatDoesNotOpenSaysWhy) {
    app->settings.port_name = "/nonexistent/ttyUSB9";
    app->start_detection();
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (app->detection.running() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    frame();
    EXPECT_EQ(app->detection.status().rfind("Erreur d'ouverture: ", 0), 0u) << app->detection.status();
    EXPECT_EQ(app->settings.baud_rate, 115200u);
}
#endif

}  // namespace
}  // namespace veltrana::testing
