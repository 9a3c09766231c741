// The bands window drawn headless against a real App and database.
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <string>
#include <vector>

#include "gui/view/bands_fixture.hpp"
#include "gui/view/bands_panel.hpp"

namespace veltrana::view {
namespace {

using comm::OperatingMode;
using comm::RadioModel;
using test::rgb;

// Draws the real bands panel each frame and gives it a callback that records each address it asks
// to open, so no browser is launched.
class BandsPanelTest : public test::BandsViewTest {
protected:
    std::vector<std::string> opened;  // addresses the panel asked the browser to open
    // Kept across frames; the tests read its panel_tab after clicking a tab.
    BandsPanelState bands;

    // show() installs the theme before every draw and runs three frames, so auto-sized areas are
    // measured before any check.
    void show_panel() {
        show([this] { draw_bands_panel(*app, bands, [this](const std::string& url) { opened.push_back(url); }); });
    }
};

TEST_F(BandsPanelTest, BandButtonsAndTheTabStarFollowTheFrequencyAndTheModel) {
    // The lit button is recognised by vertices of the Dark theme's active background colour lying
    // inside its rectangle.
    const ImU32 selected = theme_colours(ThemeId::Dark).active_bg;
    const struct {
        RadioModel model;
        std::uint64_t hz;
        const char* lit;  // the one selected button, if any
        bool vhf_row;
    } cases[] = {
        {RadioModel::Ic7300, 14'350'000, "20m", false},
        {RadioModel::Ic7300, 14'350'001, nullptr, false},
        {RadioModel::Ic7300, 145'500'000, nullptr, false},
        {RadioModel::Ic705, 145'500'000, "2m VHF", true},
    };
    show_panel();
    // Model and frequency change between frames of the same panel, and three frames let the rows
    // settle before the checks.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hz);
        app->settings.selected_radio = c.model;
        app->radio.vfo().frequency = c.hz;
        driver->frames(3);
        // The visible label gains or loses the star, while the part after ### keeps the tab's
        // identity the same.
        EXPECT_NE(driver->find_item(c.lit ? "BANDES ★###tab_bands" : "BANDES ###tab_bands"), nullptr);
        EXPECT_EQ(driver->find_item("2m VHF") != nullptr, c.vhf_row);
        int drawn = 0;
        for (const Band& b : band_table()) {
            const std::string label(b.label);
            if (driver->find_item(label) == nullptr) continue;
            ++drawn;
            // At most one button may carry the selected colour, and only the band holding the
            // frequency; at 14 350 001 Hz no button does.
            EXPECT_EQ(painted(label.c_str(), selected), c.lit != nullptr && label == c.lit) << label;
        }
        if (!c.vhf_row) EXPECT_EQ(drawn, 15);  // with the VHF row the last CB row scrolls out of the 240 px area
    }
}

// With no radio connected, the click still writes the band's tune frequency into the current VFO
// and VFO 0, sets its mode (0x03 for 30m), keeps the filter at 2 and records the frequency as last
// sent.
TEST_F(BandsPanelTest, BandButtonWhileDisconnectedTunesAndSetsTheModeOnly) {
    app->radio.vfo().filter = 2;
    show_panel();
    ASSERT_TRUE(driver->click("30m"));
    EXPECT_EQ(app->radio.vfo().frequency, 10'100'000u);
    EXPECT_EQ(app->radio.vfos[0].frequency, 10'100'000u);
    EXPECT_EQ(app->radio.vfo().mode, 0x03);
    EXPECT_EQ(app->radio.vfos[0].mode, 0x03);
    EXPECT_EQ(app->radio.vfo().filter, 2);
    EXPECT_EQ(app->session.last_sent_frequency, 10'100'000u);
}

TEST_F(BandsPanelTest, MemoryRowsLightUpWithin1000HzAndAClickRecallsTheMemory) {
    // An ASCII category sorts before the built-in ones, so its row is in view.
    const auto id = add_memory("40m", "Net du soir", 7'100'500, OperatingMode::Lsb);
    show_panel();
    ASSERT_TRUE(driver->click("MEM.###tab_mem"));
    EXPECT_EQ(bands.panel_tab, PanelTab::Memories);
    // Rows are identified by the database id, which is why add_memory looks the id up after
    // reloading.
    const std::string row = "##memory_row " + std::to_string(id);
    // (14, 50, 16, 40) premultiplied over the group's fill (25, 25, 30).
    const ImU32 lit = rgb(35, 71, 41);
    // The offsets are 900 Hz above, 1 001 Hz above and 1 000 Hz below 7 100 500, checking the
    // inclusive 1 000 Hz rule on both sides in the drawn row.
    for (const auto& [hz, expected] : {std::pair{7'101'400ull, true}, {7'101'501ull, false}, {7'099'500ull, true}}) {
        app->radio.vfo().frequency = hz;
        driver->frames(2);
        EXPECT_EQ(painted(row.c_str(), lit), expected) << hz;
    }
    // A click on the row recalls the memory: its frequency and its LSB mode, which is 0x00 on the
    // VFO.
    ASSERT_TRUE(driver->click(row));
    EXPECT_EQ(app->radio.vfo().frequency, 7'100'500u);
    EXPECT_EQ(app->radio.vfo().mode, 0x00);
}

// The memories tab's list is taller in a taller window (the fixture's is 1000 px).
TEST_F(BandsPanelTest, TheTabListGrowsWithTheWindow) {
    // Thirty rows overflow the list, so its height comes from the window rather than from its
    // content.
    for (int i = 0; i < 30; ++i) add_memory("40m", "Mémoire " + std::to_string(i), 7'000'000 + 1000 * i);
    show_panel();
    ASSERT_TRUE(driver->click("MEM.###tab_mem"));
    driver->frames(3);
    const ImGuiWindow* list = nullptr;
    // The tab's child window is found by "##tab_content" in its name, and only one that was active
    // in the last frame is taken.
    for (ImGuiWindow* w : GImGui->Windows)
        if (std::string_view(w->Name).find("##tab_content") != std::string_view::npos && w->WasActive) list = w;
    ASSERT_NE(list, nullptr);
    EXPECT_GT(list->Size.y, 300.0f) << "the list kept its fixed height";
    EXPECT_LE(list->Size.y, 500.0f) << "the list left no room below it";
}

// The cards' premultiplied colours as painted over the Dark group fill
// (25, 25, 30): fill × (1 − a/255) + colour, worked out by hand.
TEST_F(BandsPanelTest, CardsShowTheirPremultipliedColoursAtFullStrength) {
    // An all-day schedule entry at 9 420 kHz and a memory 500 Hz away give one station card and
    // one nearby memory card at 9 421 000 Hz.
    load_schedule("9420000;Night Owl;0000-2400;E;Eu\n");
    const std::string id = std::to_string(add_memory("31m", "Veille", 9'420'500, OperatingMode::Am));
    app->set_frequency(9'421'000);
    show_panel();
    // The CPU renderer blends the translucent fills, so the exact blended colours can be compared.
    // left_pixel samples each card 3 px inside its left edge.
    auto pixels = render_pixels();
    // Station on the air: (15, 225, 17, 45).
    EXPECT_EQ(left_pixel(pixels, "##near_station 0"), 0x24F62Au);  // (36, 246, 42)
    // Nearby memory: (25, 53, 79, 20).
    EXPECT_EQ(left_pixel(pixels, ("##near_memory " + id).c_str()), 0x304C6Bu);  // (48, 76, 107)

    // On the memories tab the same memory, 500 Hz from the VFO, falls within 1 000 Hz and shows
    // the lit row fill.
    ASSERT_TRUE(driver->click("MEM.###tab_mem"));
    driver->frames(2);
    pixels = render_pixels();
    // The memory row within 1 000 Hz: (14, 50, 16, 40).
    EXPECT_EQ(left_pixel(pixels, ("##memory_row " + id).c_str()), 0x234729u);  // (35, 71, 41)
}

TEST_F(BandsPanelTest, EibiSearchRunsOnEnterOrTheButtonAndAResultTunesInAm) {
    load_schedule("9420000;Night Owl;2200-0200;E;Eu\n9425000;Day Bird;0600-0800;F;Af\n6070000;Far Away;0000-2400;D;Eu\n");
    show_panel();
    ASSERT_TRUE(driver->click("EIBI###tab_eibi"));
    EXPECT_NE(driver->find_item("📥 Télécharger"), nullptr);
    EXPECT_TRUE(app->stations.search_results.empty());  // nothing within 100 kHz of 14.074 MHz

    ASSERT_TRUE(driver->click("##eibi_search"));
    // Typing alone does not search; Enter runs it, and "9420" returns two entries, the second
    // being 9 425 000.
    driver->text("9420");
    EXPECT_TRUE(app->stations.search_results.empty()) << "searched before Enter";
    driver->key_tap(ImGuiKey_Enter);
    ASSERT_EQ(app->stations.search_results.size(), 2u);
    driver->frames(2);
    // Picking a result tunes to its frequency in AM, mode 0x02.
    ASSERT_TRUE(driver->click("##eibi_result 1"));
    EXPECT_EQ(app->radio.vfo().frequency, 9'425'000u);
    EXPECT_EQ(app->radio.vfo().mode, 0x02);

    // Setting the text directly and pressing the button also searches, and lower-case "far" finds
    // "Far Away".
    app->stations.eibi_search_text = "far";
    ASSERT_TRUE(driver->click("🔍"));
    ASSERT_EQ(app->stations.search_results.size(), 1u);
    EXPECT_EQ(app->stations.search_results[0].station, "Far Away");
}

TEST_F(BandsPanelTest, StationCardsMarkTheStationsOnTheAirAcrossMidnight) {
    // The 2200-0200 slot wraps past midnight.
    load_schedule("9420000;Night Owl;2200-0200;E;Eu\n");
    app->set_frequency(9'421'000);
    show_panel();
    const char* card = "##near_station 0";
    // (15, 225, 17, 45) premultiplied over the group's fill (25, 25, 30).
    const ImU32 on_air_fill = rgb(36, 246, 42);
    const struct {
        int hour, minute;
        bool on_air;
    } cases[] = {{23, 59, true}, {2, 0, true}, {2, 1, false}, {12, 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hour * 100 + c.minute);
        // The time is day 20 000 plus the case's time of day. 23:59 and 02:00 count as on the air,
        // so the end minute is included; 02:01 and 12:00 do not.
        clock.set_utc(20'000 * 86'400LL + c.hour * 3600 + c.minute * 60);
        driver->frames(2);
        // "●": its green taken dark enough to read on the lime card.
        EXPECT_EQ(painted(card, view::readable_on(rgb(0, 255, 0), on_air_fill)), c.on_air);
        EXPECT_EQ(painted(card, rgb(160, 160, 160)), !c.on_air);  // "○"
        EXPECT_EQ(painted(card, on_air_fill), c.on_air);
    }
    // The card tunes to the schedule's 9 420 000 rather than the VFO's 9 421 000, and switches to
    // AM.
    ASSERT_TRUE(driver->click(card));
    EXPECT_EQ(app->radio.vfo().frequency, 9'420'000u);
    EXPECT_EQ(app->radio.vfo().mode, 0x02);
}

TEST_F(BandsPanelTest, NearbyMemoryCardsWithin2000HzAndTheirWebSearch) {
    // At 9 999 000 this memory probes the 2 000 Hz edge from above.
    const auto edge = add_memory("Test", "Bord", 9'999'000);
    show_panel();
    const std::string edge_card = "##near_memory " + std::to_string(edge);
    app->set_frequency(10'001'000);
    driver->frames(3);
    EXPECT_NE(driver->find_item(edge_card), nullptr);
    app->set_frequency(10'001'001);
    driver->frames(3);
    EXPECT_EQ(driver->find_item(edge_card), nullptr);

    const auto caroline = add_memory("Test", "Radio Caroline", 1'566'000, OperatingMode::Lsb);
    app->set_frequency(1'566'000);
    driver->frames(3);
    const std::string card = "##near_memory " + std::to_string(caroline);
    // The info button's id is "ℹ" followed by the card's id. It opens the search URL but leaves
    // the mode at 0x01, the mode before; only the card click recalls the LSB memory (0x00), and it
    // opens nothing.
    ASSERT_TRUE(driver->click("ℹ" + card));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], "https://www.google.com/search?q=Radio+Caroline+1566+kHz");
    EXPECT_EQ(app->radio.vfo().mode, 0x01) << "the info button recalled the memory";
    ASSERT_TRUE(driver->click(card));
    EXPECT_EQ(app->radio.vfo().mode, 0x00);
    EXPECT_EQ(opened.size(), 1u);
}

}  // namespace
}  // namespace veltrana::view
namespace veltrana::view {
namespace {

// The DX tab: every live spot newest first, the cluster's band and mode filters
// (the same settings as the scope's section), the count on the tab, a click tunes.
TEST_F(BandsPanelTest, DxTabListsTheLiveSpotsFilteredAndAClickTunes) {
    // With the VFO on 20 m, the band filter later keeps only the 14 MHz spots.
    app->radio.vfo().frequency = 14'074'000;
    // Each spot's mode is parsed from its comment, and its time comes from the fixture's clock.
    const auto spot = [&](const char* call, std::uint64_t hz, const char* comment) {
        app::Spot s;
        s.spotter = "F4ABC";
        s.dx_call = call;
        s.frequency_hz = hz;
        s.comment = comment;
        s.mode = app::spot_mode_from_comment(comment);
        s.received = clock.now();
        app->spots.list.add(s);
    };
    spot("JA1ZZZ", 7'150'000, "SSB 59");
    spot("R8TT", 14'025'000, "CW 22 dB");
    spot("DL1XYZ", 14'074'600, "FT8 -12 dB");
    show_panel();
    // The tab label counts the spots that pass the filters, while its ### id stays fixed.
    ASSERT_TRUE(driver->click("DX (3)###tab_dx"));
    EXPECT_EQ(bands.panel_tab, PanelTab::Dx);
    driver->frames(3);
    // Rows are numbered from 0, so index 2 exists only while all three spots are listed.
    EXPECT_NE(driver->find_item("##dx_spot 2"), nullptr);

    // Band-only drops JA1ZZZ on 40 m, and the CW filter then leaves only R8TT.
    ASSERT_TRUE(driver->click("Bande courante##dx_band"));
    EXPECT_TRUE(app->settings.cluster_band_only);
    driver->frames(3);
    EXPECT_NE(driver->find_item("DX (2)###tab_dx"), nullptr);
    EXPECT_EQ(driver->find_item("##dx_spot 2"), nullptr);
    app->settings.cluster_mode = 1;  // CW
    driver->frames(3);
    EXPECT_NE(driver->find_item("DX (1)###tab_dx"), nullptr);

    // The one row left is R8TT's: a click tunes there, the mode kept.
    const auto mode = app->radio.vfo().mode;
    // Tuning from a spot changes the frequency but keeps the VFO's mode.
    ASSERT_TRUE(driver->click("##dx_spot 0"));
    EXPECT_EQ(app->radio.vfo().frequency, 14'025'000u);
    EXPECT_EQ(app->radio.vfo().mode, mode);
}

}  // namespace
}  // namespace veltrana::view
