// DX-cluster spots in the program: a node on loopback sends a recorded stretch of
// spot lines; the spots appear on the scope, are filtered, age out, and a click on
// a label tunes the simulated radio to it (its 05 frame); the node dropped and
// back is reconnected.
#include <gtest/gtest.h>

#include <imgui.h>

#include "gui/view/bands_panel.hpp"
#include "gui/view/counting_textures.hpp"
#include "gui/view/panel_fixture.hpp"
#include "gui/view/scope_view.hpp"
#include "platform/tcp.hpp"

namespace veltrana::view {
namespace {

using namespace std::chrono_literals;

// Lines as a node sends them over a few minutes, with what a node also sends.
const char* const kRecordedLines =
    "Hello F4TEST, this is TEST-1 in Paris\r\n"
    "DX de F4ABC:     14074.6  DL1XYZ       FT8 -12 dB                     1234Z\r\n"
    "WWV de VE7CC <18>:   SFI=150, A=5, K=1, No Storms -> No Storms\r\n"
    "DX de EA5WU-#:   14025.0  R8TT         CW 22 dB 28 WPM CQ             1235Z\r\n"
    "DX de K1TTT:      7074.0  JA1ZZZ       FT8                            1236Z\r\n"
    "DX de BAD LINE 14074.0\r\n"
    "DX de G4XYZ:    144300.0  PA3ABC       tropo                          1237Z\r\n";

class ScopeSpotsTest : public test::PanelTest {
protected:
    void SetUp() override {
        PanelTest::SetUp();
        listening = platform::listen_on_loopback(0);
        ASSERT_TRUE(listening.listener);
        driver->set_draw([this] { draw_scope_view(*app, &sink); });
        app->radio.vfos[0].frequency = 14'074'000;
        app->radio.scope_span = 50'000;
        app->settings.cluster_host = "127.0.0.1";
        app->settings.cluster_port = listening.listener->port();
        app->settings.cluster_callsign = "F4TEST";
    }
    bool accept() {
        return pump_until([&] { return (peer = listening.listener->accept()) != nullptr; }, 5s);
    }
    void send(const std::string& text) {
        ASSERT_FALSE(peer->send_all(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), 1s));
    }

    platform::Listening listening;
    std::unique_ptr<platform::TcpConnection> peer;
    test::CountingTextures sink;
};

TEST_F(ScopeSpotsTest, SpotsAreDrawnFilteredAgedAndClickedToTune) {
    // Off by default: nothing connects.
    pump_for(200ms);
    EXPECT_EQ(listening.listener->accept(), nullptr);
    EXPECT_FALSE(app->spots.running());

    start_sim();
    connect_and_settle();
    app->settings.cluster_enabled = true;
    ASSERT_TRUE(accept()) << "no connection to the node";
    send("login: ");
    send(kRecordedLines);
    ASSERT_TRUE(pump_until([&] { return app->spots.list.all().size() == 4; }));
    EXPECT_TRUE(app->spots.status.connected);

    // The ±2 kHz list holds the FT8 spot; the filters pick by band and mode.
    EXPECT_EQ(app->spots.list.near(14'074'000, 2'000).size(), 1u);
    app->settings.cluster_band_only = true;
    EXPECT_EQ(app->spots.list.shown(app->spots.filter(app->settings), 14'074'000).size(), 2u);
    app->settings.cluster_mode = 1;  // CW
    const auto cw = app->spots.list.shown(app->spots.filter(app->settings), 14'074'000);
    ASSERT_EQ(cw.size(), 1u);
    EXPECT_EQ(cw[0]->dx_call, "R8TT");
    app->settings.cluster_mode = 0;

    // The label of DL1XYZ sits at 14.0746 MHz; a click on its text tunes there exactly.
    pump_once();
    const auto& plot = item("##spectrum_plot");
    const float width = plot.max.x - plot.min.x;
    const float x = plot.min.x + (14'074'600.0f - 14'049'000.0f) / 50'000.0f * width;
    const auto from = sim->next_sequence();
    driver->click_at({x + 12.0f, plot.min.y + 20.0f});
    EXPECT_EQ(app->radio.vfo().frequency, 14'074'600u);
    pump_for(150ms);
    EXPECT_TRUE(wait_frame({0x05, 0x00, 0x46, 0x07, 0x14, 0x00}, from)) << "no 05 frame at the radio";

    // Past the age limit (30 minutes) the spots go.
    clock.advance(31min);
    pump_once();
    EXPECT_TRUE(app->spots.list.all().empty());

    // The node drops and comes back: the client connects again.
    peer.reset();
    ASSERT_TRUE(pump_until([&] { return !app->spots.status.connected; }));
    ASSERT_TRUE(accept()) << "no reconnection";
    ASSERT_TRUE(pump_until([&] { return app->spots.status.connected; }));
    send("login: DX de F4ABC: 14076.0 ZS1AB FT8 1300Z\r\n");  // the prompt and a spot in one write
    EXPECT_TRUE(pump_until([&] { return app->spots.list.all().size() == 1; }));
}

}  // namespace
}  // namespace veltrana::view
