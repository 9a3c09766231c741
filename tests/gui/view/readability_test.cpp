// Every text of every window, in every theme, against what is painted behind it.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "contrast.hpp"
#include "database/csv_backup.hpp"
#include "database/database.hpp"
#include "database/memories.hpp"
#include "gui/app/app_fixture.hpp"
#include "gui/scope/scope_model.hpp"
#include "gui/view/desktop.hpp"
#include "gui/view/scope_view.hpp"
#include "gui/view/theme.hpp"
#include "headless_host.hpp"

namespace veltrana::testing {
namespace {

using app::WindowId;

constexpr double kMinimumContrast = 4.5;

// The waterfall's images as the CPU renderer's textures, so the scope is measured as drawn.
class SoftTextures final : public view::TextureSink {
public:
    std::uint64_t create(const std::uint8_t* rgba, int width, int height) override {
        auto t = std::make_unique<ui::SoftTexture>(rgba, width, height);
        const auto id = reinterpret_cast<std::uint64_t>(t->id());
        textures_[id] = std::move(t);
        return id;
    }
    void release(std::uint64_t texture) override { textures_.erase(texture); }

private:
    std::map<std::uint64_t, std::unique_ptr<ui::SoftTexture>> textures_;
};

struct ReadabilityFixture : ::testing::TestWithParam<view::ThemeId> {
    std::filesystem::path dir = make_temp_dir();
    ManualClock clock;  // 00:00 UTC
    std::ostringstream out, err;
    std::unique_ptr<app::App> app;
    HeadlessHost host;
    std::unique_ptr<view::Desktop> desktop;
    std::unique_ptr<ContrastMeter> meter;
    ImTextureID headless_id{};
    // Window key -> the texts below the minimum, each once.
    std::map<std::string, std::set<std::string>> faults;
    std::size_t measured = 0;

    void SetUp() override {
        app::AppEnvironment env;
        env.data_dir = dir;
        env.clock = &clock;
        env.list_ports = [] {
            return std::optional<std::vector<std::string>>(std::vector<std::string>{"/dev/ttyUSB0", "/dev/ttyUSB1"});
        };
        env.out = &out;
        env.err = &err;
        app = std::make_unique<app::App>(env);
        app->settings.theme = GetParam();
        for (std::size_t i = 0; i < app::kWindowCount; ++i) app->windows[i].visible = true;
        app->keyer_visible = true;
        // Tall enough for the whole menu: its four themes, the current one highlighted.
        app->window(WindowId::Menu).size[1] = 720;
        // A memory and two broadcasters on the tuned frequency, one on the air at 00:00 UTC.
        ASSERT_FALSE(app->stations.memories.empty());
        const std::uint64_t hz = app->stations.memories.front().frequency;
        const auto schedule = dir / "schedule.csv";
        std::ofstream(schedule) << "frequency;station;time;language;target\n"
                                << hz << ";Radio Exemple International;0000-2400;F;Eu\n"
                                << hz + 1000 << ";Voix du Soir;0800-1800;F;WAf\n";
        ASSERT_TRUE(database::import_eibi_csv(app->path(database::kDatabaseFile), schedule).ok());
        app->set_frequency(hz);
        app->refresh_station_lists();
        app->stations.csv_status = "Erreur : fichier introuvable (memories_backup.csv)";
        app->stations.eibi_status = "Échec du téléchargement : le serveur ne répond pas";

        meter = std::make_unique<ContrastMeter>(*shared_fonts().atlas());
        headless_id = shared_fonts().atlas()->TexID;
        shared_fonts().atlas()->SetTexID(meter->texture_id());
        desktop = std::make_unique<view::Desktop>(*app, host, view::standard_contents(std::make_shared<SoftTextures>()));
    }
    void TearDown() override {
        desktop.reset();
        host.windows.clear();
        shared_fonts().atlas()->SetTexID(headless_id);
        app.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    void frame() {
        desktop->draw_frame();
        host.end_frame();
        // Each native window's context is as large as the window.
        for (auto& [key, w] : host.windows) {
            w.driver->make_current();
            ImGui::GetIO().DisplaySize = w.info.inner_size;
        }
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    // Measures what every window shows now.
    void measure() {
        const bool dump = std::getenv("VELTRANA_CONTRAST_DUMP") != nullptr;
        for (auto& [key, w] : host.windows) {
            for (const TextRun& run : meter->measure(*w.driver->draw_data())) {
                ++measured;
                if (dump) std::printf("%s | %s\n", key.c_str(), describe(run).c_str());
                // The scope's centre marks are marks on the live plot, not text.
                if (run.text == "▼") continue;
                if (run.ratio < kMinimumContrast) faults[key].insert(describe(run));
            }
        }
    }
    ui::TestDriver& driver(const std::string& key) { return *host.windows.at(key).driver; }
    bool click(const std::string& key, const char* label) {
        auto& d = driver(key);
        const ui::ItemRecord* item = d.find_item(label);
        if (item == nullptr) return false;
        const ImVec2 at = item->centre();
        d.queue([at](ImGuiIO& io) { io.AddMousePosEvent(at.x, at.y); });
        d.queue([](ImGuiIO& io) { io.AddMouseButtonEvent(0, true); });
        d.queue([](ImGuiIO& io) { io.AddMouseButtonEvent(0, false); });
        frames(4);
        return true;
    }
    // Opens a drop-down of a window by its label (drop-downs record only their id).
    bool open_combo(const std::string& key, const char* label) {
        auto& d = driver(key);
        d.make_current();
        ImGuiWindow* content = ImGui::FindWindowByName("##content");
        if (content == nullptr) return false;
        // The window's content lies in its scrolling region, a child of "##content".
        std::set<ImGuiID> ids{ImHashStr(label, 0, content->ID)};
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
            if (w->ParentWindow == content && std::string_view(w->Name).find("/##window_scroll") != std::string_view::npos)
                ids.insert(ImHashStr(label, 0, w->ID));
        for (const auto& item : d.items().last_frame()) {
            if (!ids.count(item.id)) continue;
            const ImVec2 at = item.centre();
            d.queue([at](ImGuiIO& io) { io.AddMousePosEvent(at.x, at.y); });
            d.queue([](ImGuiIO& io) { io.AddMouseButtonEvent(0, true); });
            d.queue([](ImGuiIO& io) { io.AddMouseButtonEvent(0, false); });
            frames(4);
            return true;
        }
        return false;
    }
    // Four spots around the tuned frequency: two on each half of the plots, each
    // half with one just in and one 25 minutes old (near the 30 minutes' limit).
    void add_spots() {
        const std::uint64_t hz = app->radio.vfo().frequency;
        const auto spot = [&](const char* call, std::uint64_t at, const char* comment, Duration age) {
            app::Spot s;
            s.spotter = "F4ABC";
            s.dx_call = call;
            s.frequency_hz = at;
            s.comment = comment;
            s.utc_minutes = 754;
            s.mode = app::spot_mode_from_comment(comment);
            s.received = clock.now() - age;
            app->spots.list.add(s);
        };
        spot("R8TT", hz - 9'000, "CW 22 dB 28 WPM", 25min);
        spot("JA1ZZZ", hz - 4'000, "SSB 59 tnx QSO", 0min);
        spot("DL1XYZ", hz + 3'000, "FT8 -12 dB", 0min);
        spot("PA3ABC", hz + 8'000, "FT8 -20 dB un commentaire assez long pour la ligne", 25min);
    }
    // The glyphs a window shows, run by run.
    std::string spelled(const std::string& key) {
        std::string all;
        for (const TextRun& run : meter->measure(*driver(key).draw_data())) all += run.text + "\n";
        return all;
    }
    std::string report() const {
        std::string s;
        for (const auto& [key, texts] : faults) {
            for (const auto& t : texts) s += "  " + key + ": " + t + "\n";
        }
        return s;
    }
};

// The windows in the states that show their other texts: every bands tab, the
// memory manager's sections open, the transmit meters, an open drop-down, the
// selected tab and theme; each measured in full.
TEST_P(ReadabilityFixture, EveryTextStandsOutFromWhatIsBehindIt) {
    frames(4);
    ASSERT_TRUE(host.has("root"));
    for (const char* key : {"vfo", "mid", "right", "scope", "keyer", "cw_keyer", "clock", "menu", "mem", "config",
                            "wiki", "csv", "gains"}) {
        EXPECT_TRUE(host.has(key)) << key;
    }
    ASSERT_TRUE(click("mem", "➕ Tout Déplier"));
    measure();

    ASSERT_TRUE(click("right", "MEM.###tab_mem"));
    app->radio.transmitting = true;
    frames(2);
    measure();
    app->radio.transmitting = false;

    ASSERT_TRUE(click("right", "EIBI###tab_eibi"));
    ASSERT_TRUE(open_combo("config", "##model"));
    measure();
    ASSERT_TRUE(open_combo("config", "##baud"));
    measure();

    // The network rows of a model that has them, and the scope's radio controls and DX cluster sections.
    app->select_model(comm::RadioModel::Ic705);
    app->settings.link_type = "network";
    app->window(WindowId::Scope).size[1] = 1000;
    frames(2);
    ASSERT_TRUE(click("scope", "Commandes du scope de la radio"));
    ASSERT_TRUE(click("scope", "DX Cluster"));
    measure();

    // The DX cluster's spots: their labels on the trace and on a waterfall bright on
    // its right half, fresh and near the age limit, and the bands window's list of them.
    // The sections closed again, so that the plots are in view.
    ASSERT_TRUE(click("scope", "Commandes du scope de la radio"));
    ASSERT_TRUE(click("scope", "DX Cluster"));
    add_spots();
    scope::ScopeRow sweep(app->scope.width, 0);
    std::fill(sweep.begin() + static_cast<std::ptrdiff_t>(sweep.size() / 2), sweep.end(), 170);
    for (int i = 0; i < 8; ++i) scope::push_sweep(app->scope, sweep);
    clock.advance(100ms);
    frames(2);
    ASSERT_TRUE(click("right", "DX (4)###tab_dx"));
    const std::size_t before_spots = measured;
    measure();
    EXPECT_NE(spelled("scope").find("DL1XYZ"), std::string::npos);
    EXPECT_NE(spelled("scope").find("R8TT"), std::string::npos);
    EXPECT_NE(spelled("right").find("PA3ABC"), std::string::npos);
    EXPECT_GT(measured - before_spots, 60u);

    EXPECT_GT(measured, 300u);
    EXPECT_TRUE(faults.empty()) << "texts under " << kMinimumContrast << ":1 in " << view::theme_label(GetParam())
                                << ":\n"
                                << report();
}

// Texts too long for their place end in "…" and are shown whole in the tooltip
// while the pointer is over them: a memory's name, the EiBi status, the MP3 path.
TEST_P(ReadabilityFixture, LongTextsEndInAnEllipsisAndShowWholeInTheirTooltip) {
    const std::string name = "Station au nom beaucoup trop long pour tenir sur la ligne des memoires";
    database::Memory m = app->stations.memories.front();
    m.name = name;
    ASSERT_TRUE(database::update_memory(app->path(database::kDatabaseFile), m).ok());
    app->stations.reload_memories();
    app->stations.eibi_status = "Échec du téléchargement : le serveur ne répond pas, réessayez plus tard";
    app->call_launcher.memories()[0].mp3_path = "samples/un_enregistrement_au_nom_vraiment_long_appel.mp3";
    frames(4);
    ASSERT_TRUE(click("right", "MEM.###tab_mem"));

    const auto shown = [&](const std::string& key) {
        std::string all;
        for (const TextRun& run : meter->measure(*driver(key).draw_data())) all += run.text + "\n";
        return all;
    };
    const auto hover = [&](const std::string& key, const char* label) {
        const ui::ItemRecord* item = driver(key).find_item(label);
        ASSERT_NE(item, nullptr) << label;
        const ImVec2 at = item->centre();
        driver(key).queue([at](ImGuiIO& io) { io.AddMousePosEvent(at.x, at.y); });
        frames(4);
    };
    const std::string row = "##memory_row " + std::to_string(m.id);
    EXPECT_NE(shown("right").find("Station au nom"), std::string::npos);
    EXPECT_NE(shown("right").find("…"), std::string::npos);
    EXPECT_EQ(shown("right").find("memoires"), std::string::npos);
    hover("right", row.c_str());
    EXPECT_NE(shown("right").find("memoires"), std::string::npos);

    EXPECT_NE(shown("keyer").find("…"), std::string::npos);
    // The glyphs are spelled run by run: "_" sits lower and starts a run of its own.
    EXPECT_EQ(shown("keyer").find("vraiment"), std::string::npos);
    hover("keyer", "##keyer_mp3path_cut");
    EXPECT_NE(shown("keyer").find("vraiment"), std::string::npos);

    ASSERT_TRUE(click("right", "EIBI###tab_eibi"));
    EXPECT_EQ(shown("right").find("tard"), std::string::npos);
    EXPECT_NE(shown("right").find("…"), std::string::npos);

    // A spot's comment in the DX list (the newest spot is the first row).
    add_spots();
    frames(2);
    ASSERT_TRUE(click("right", "DX (4)###tab_dx"));
    EXPECT_NE(shown("right").find("F4ABC"), std::string::npos);
    EXPECT_EQ(shown("right").find("ligne"), std::string::npos);
    hover("right", "##dx_spot 0");
    EXPECT_NE(shown("right").find("ligne"), std::string::npos);
}

// The bar's caption is drawn whole or not at all: the 7 px left below the bar's
// row cannot hold it, so it takes the row's free room when the bar is wide enough.
TEST_P(ReadabilityFixture, TheBarsCaptionIsWholeWhereItIsDrawn) {
    const auto caption_runs = [&] {
        std::vector<TextRun> found;
        for (const TextRun& run : meter->measure(*driver("root").draw_data()))
            if (run.text.find("Bureau") != std::string::npos || run.text.find("Veltrana") != std::string::npos)
                found.push_back(run);
        return found;
    };
    frames(3);
    EXPECT_TRUE(caption_runs().empty());  // 900 px: no room beside the state and the buttons
    host.windows.at("root").info.inner_size = {1600, 45};
    frames(3);
    const auto runs = caption_runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].text, "Veltrana CAT - Bureau Virtuel Flottant");
    EXPECT_GE(runs[0].ratio, kMinimumContrast);
    EXPECT_LT(runs[0].at.y + ImGui::GetFontSize(), 45);
}

std::string theme_name(const ::testing::TestParamInfo<view::ThemeId>& info) {
    static const char* const names[] = {"Dark", "MediumDark", "Colorful", "Light"};
    return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Themes, ReadabilityFixture,
                         ::testing::Values(view::ThemeId::Dark, view::ThemeId::MediumDark, view::ThemeId::Colorful,
                                           view::ThemeId::Light),
                         theme_name);

}  // namespace
}  // namespace veltrana::testing
