// The memory manager window and the CSV window, drawn headless against a real
// App and database.
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "gui/view/bands_fixture.hpp"
#include "gui/view/csv_window.hpp"
#include "gui/view/memory_manager.hpp"

namespace veltrana::view {
namespace {

constexpr const char* kCategories[] = {"⏰ SIGNAUX HORAIRES", "✈️ AVIATION & VOLMET", "📻 RADIODIFFUSION (SWL)",
                                       "🔴 URGENCE & SÉCURITÉ HF"};

// Runs the memory manager window against the App that BandsViewTest prepares. The lambda captures
// this, so every drawn frame reads and writes this fixture's app and manager.
class MemoryManagerTest : public test::BandsViewTest {
protected:
    // Holds the manager's state between frames. This includes the pending expand or collapse
    // request, which one test expects to return to ExpandRequest::None once it has been applied.
    MemoryManagerState manager;

    void SetUp() override {
        BandsViewTest::SetUp();
        show([this] { draw_memory_manager(*app, manager); });
    }
    // Reads the Opened flag that ImGui recorded for a category header. A missing header fails the
    // test through the EXPECT but still returns false, so loops over every category carry on.
    bool is_open(const char* category) {
        const ui::ItemRecord* header = driver->find_item(category);
        EXPECT_NE(header, nullptr) << category;
        return header && (header->status & ImGuiItemStatusFlags_Opened);
    }
    // Opens every category and lets the list take its new height (and scroll bar).
    void expand_all() {
        ASSERT_TRUE(driver->click("➕ Tout Déplier"));
        driver->frames(2);
    }
    // Clicks to focus the field, types, then draws one frame, so the typed characters reach the
    // form's string before the caller reads it.
    void type_into(const char* field, const char* text) {
        ASSERT_TRUE(driver->click(field)) << field;
        driver->text(text);
        driver->frame();
    }
    // Returns the first memory with that exact name, or null. The pointer points into
    // app->stations.memories and is valid only until that vector changes.
    const database::Memory* find_named(const std::string& name) {
        for (const auto& m : app->stations.memories)
            if (m.name == name) return &m;
        return nullptr;
    }
};

// No category is chosen in this test, so the category checked here is the one the form already
// held when the window was first drawn.
TEST_F(MemoryManagerTest, CommaFrequencyIsStoredInHertzAndTheFormKeepsItsCategory) {
    type_into("##name", "FT8 20m");
    type_into("##frequency", "14,074");
    ASSERT_TRUE(driver->click("➕ Ajouter à la Base"));
    const auto* added = find_named("FT8 20m");
    ASSERT_NE(added, nullptr);
    // "14,074" is read as MHz with a decimal comma: 14.074 × 1,000,000 = 14,074,000 Hz.
    EXPECT_EQ(added->frequency, 14'074'000u);
    EXPECT_EQ(added->category, "📻 RADIODIFFUSION (SWL)");
    // The list starts with 23 memories, so one confirmed add makes 24.
    EXPECT_EQ(app->stations.memories.size(), 24u);
    EXPECT_EQ(app->stations.memory_form.name, "");
    EXPECT_EQ(app->stations.memory_form.frequency_text, "");
    // Name and frequency are emptied after the add, but the category stays, so the next entry goes
    // to the same category.
    EXPECT_EQ(app->stations.memory_form.category, "📻 RADIODIFFUSION (SWL)");
}

// The click itself succeeds because the button is there. The count staying at 23 shows that a name
// made only of spaces counts as blank.
TEST_F(MemoryManagerTest, BlankNameKeepsTheConfirmButtonDisabled) {
    type_into("##name", "   ");
    type_into("##frequency", "7.1");
    ASSERT_TRUE(driver->click("➕ Ajouter à la Base"));
    EXPECT_EQ(app->stations.memories.size(), 23u);
    EXPECT_EQ(app->stations.memory_form.name, "   ");  // nothing was confirmed, so nothing was cleared
}

TEST_F(MemoryManagerTest, CategoryButtonsAndTheExistingListFillTheCategory) {
    ASSERT_TRUE(driver->click("Aéro"));
    EXPECT_EQ(app->stations.memory_form.category, "✈️ AVIATION & VOLMET");
    // The "Existantes ▾" button opens a popup listing the categories already in use. Clicking one
    // of them copies it into the form.
    ASSERT_TRUE(driver->click("Existantes ▾"));
    driver->frame();  // a new popup is measured, hidden, in its first frame
    ASSERT_TRUE(driver->click("🔴 URGENCE & SÉCURITÉ HF"));
    EXPECT_EQ(app->stations.memory_form.category, "🔴 URGENCE & SÉCURITÉ HF");
}

TEST_F(MemoryManagerTest, ExpandAllOpensEveryCategoryInTheNextFrameAndEachClosesByHand) {
    for (const char* c : kCategories) EXPECT_FALSE(is_open(c)) << c;
    ASSERT_TRUE(driver->click("➕ Tout Déplier"));
    for (const char* c : kCategories) EXPECT_TRUE(is_open(c)) << c;
    // The request is one-shot: once the headers have been opened it is cleared, so each header can
    // afterwards be closed by hand without being forced open again.
    EXPECT_EQ(manager.expand_request, ExpandRequest::None);

    ASSERT_TRUE(driver->click(kCategories[0]));
    driver->frame();
    EXPECT_FALSE(is_open(kCategories[0]));
    EXPECT_TRUE(is_open(kCategories[1]));

    ASSERT_TRUE(driver->click("➖ Tout Replier"));
    for (const char* c : kCategories) EXPECT_FALSE(is_open(c)) << c;
}

TEST_F(MemoryManagerTest, EditThenCancelKeepsTheCategoryAndEmptiesNameAndFrequency) {
    // Setting a different category first proves two things: the edit replaces it with the memory's
    // own category, and cancel keeps that category rather than going back to "Autre".
    app->stations.memory_form.category = "Autre";
    expand_all();
    // Copied by value, so the expected fields survive any change to the list.
    const database::Memory first = app->stations.memories.front();  // lowest frequency of the first category
    const auto before = app->radio.vfo().frequency;
    // The text after "##" carries the memory id, which gives each row's edit button its own ImGui
    // id.
    ASSERT_TRUE(driver->click("✏##edit " + std::to_string(first.id)));
    driver->frame();  // the form above the list shows the edit from the next frame on
    auto& f = app->stations.memory_form;
    ASSERT_EQ(f.editing_id, first.id);
    EXPECT_EQ(f.category, first.category);
    EXPECT_EQ(f.name, first.name);
    // The form shows the stored Hz through the same app::format_mhz6 formatter the test compares
    // against.
    EXPECT_EQ(f.frequency_text, app::format_mhz6(first.frequency));
    EXPECT_EQ(app->radio.vfo().frequency, before) << "the edit button recalled the memory";
    EXPECT_NE(driver->find_item("Enregistrer les Modifications"), nullptr);

    ASSERT_TRUE(driver->click("Annuler"));
    driver->frame();
    EXPECT_FALSE(f.editing_id.has_value());
    EXPECT_EQ(f.category, first.category);
    EXPECT_EQ(f.name, "");
    EXPECT_EQ(f.frequency_text, "");
    // After cancel, the edit-mode buttons are gone and the add button is back, so the form has
    // left edit mode.
    EXPECT_EQ(driver->find_item("Annuler"), nullptr);
    EXPECT_NE(driver->find_item("➕ Ajouter à la Base"), nullptr);
}

TEST_F(MemoryManagerTest, EditAndSaveUpdatesTheRow) {
    expand_all();
    const database::Memory first = app->stations.memories.front();
    ASSERT_TRUE(driver->click("✏##edit " + std::to_string(first.id)));
    ASSERT_TRUE(driver->click("FIL3"));
    ASSERT_TRUE(driver->click("Enregistrer les Modifications"));
    // Looks the row up by id rather than by position, so the test does not depend on where the
    // saved row ends up in the list.
    const auto it = std::find_if(app->stations.memories.begin(), app->stations.memories.end(),
                                 [&](const database::Memory& m) { return m.id == first.id; });
    ASSERT_NE(it, app->stations.memories.end());
    EXPECT_EQ(it->filter, 3);
    EXPECT_EQ(it->name, first.name);
    // Still 23: saving replaced the row rather than adding a new one.
    EXPECT_EQ(app->stations.memories.size(), 23u);
}

TEST_F(MemoryManagerTest, RowClickRecallsAndDeletingTheLastMemoryBringsBackTheBuiltIns) {
    expand_all();
    const database::Memory keep = app->stations.memories.front();
    // A row's own item is labelled "##memory <id>". Clicking it recalls the memory onto the active
    // VFO.
    ASSERT_TRUE(driver->click("##memory " + std::to_string(keep.id)));
    EXPECT_EQ(app->radio.vfo().frequency, keep.frequency);

    // Loops over a copy, because memory_delete changes app->stations.memories while the loop is
    // running.
    for (const auto& m : std::vector<database::Memory>(app->stations.memories))
        if (m.id != keep.id) app->stations.memory_delete(m.id);
    ASSERT_EQ(app->stations.memories.size(), 1u);
    expand_all();
    ASSERT_TRUE(driver->click("🗑##delete " + std::to_string(keep.id)));
    driver->frame();  // the question is measured, hidden, in its first frame
    ASSERT_TRUE(driver->click("🗑 Supprimer##confirm_delete"));
    // Emptying the list through the window refills it with the 23 starting memories. None of them
    // carries the deleted memory's id.
    EXPECT_EQ(app->stations.memories.size(), 23u);
    EXPECT_EQ(std::count_if(app->stations.memories.begin(), app->stations.memories.end(),
                            [&](const database::Memory& m) { return m.id == keep.id; }),
              0);
}

TEST_F(MemoryManagerTest, TheBinAsksFirstAndCancellingOrEscapeKeepsTheMemory) {
    expand_all();
    const database::Memory target = app->stations.memories.front();
    const std::string bin = "🗑##delete " + std::to_string(target.id);
    const auto kept = [&] {
        return std::any_of(app->stations.memories.begin(), app->stations.memories.end(),
                           [&](const database::Memory& m) { return m.id == target.id; });
    };
    // The same question is dismissed twice, once with its Annuler button and once with Escape.
    // Neither way may delete the memory, and both must close the question.
    for (const bool by_escape : {false, true}) {
        ASSERT_TRUE(driver->click(bin));
        driver->frame();
        EXPECT_TRUE(kept()) << "deleted without asking";
        ASSERT_NE(driver->find_item("🗑 Supprimer##confirm_delete"), nullptr) << "no question";
        if (by_escape) {
            driver->key_tap(ImGuiKey_Escape);
        } else {
            ASSERT_TRUE(driver->click("Annuler##confirm_delete"));
        }
        driver->frames(2);
        EXPECT_TRUE(kept());
        EXPECT_EQ(driver->find_item("🗑 Supprimer##confirm_delete"), nullptr) << "the question stayed";
    }
    ASSERT_TRUE(driver->click(bin));
    driver->frame();
    ASSERT_TRUE(driver->click("🗑 Supprimer##confirm_delete"));
    EXPECT_FALSE(kept());
    // After the two dismissals, only the final confirmed delete removes the memory: 23 − 1 = 22.
    EXPECT_EQ(app->stations.memories.size(), 22u);
}

// The list's premultiplied colours as painted over the Dark panel fill
// (12, 12, 14): fill × (1 − a/255) + colour, worked out by hand.
TEST_F(MemoryManagerTest, HighlightAndHoverShowAtFullStrength) {
    const auto lit = "##memory " + std::to_string(add_memory("40m", "Net", 7'100'500));
    const auto other = "##memory " + std::to_string(add_memory("40m", "Autre", 7'150'000));
    // The VFO sits 500 Hz below the "Net" entry, which the test expects to be drawn lit. The
    // "Autre" entry is 50 kHz away and is only hovered.
    app->radio.vfo().frequency = 7'100'000;
    expand_all();
    driver->move_to(item(other.c_str()).centre());
    const auto pixels = render_pixels();
    // The expected values pack red, green and blue as 0xRRGGBB. For example, red here is 12 × (1 −
    // 40/255) + 14 ≈ 24.1, which rounds to 24 = 0x18.
    EXPECT_EQ(left_pixel(pixels, lit.c_str()), 0x18D21Bu);    // (14, 200, 15, 40) -> (24, 210, 27)
    EXPECT_EQ(left_pixel(pixels, other.c_str()), 0x48484Au);  // (61, 61, 61, 12) -> (72, 72, 74)
}

// Draws only the CSV window. Each button writes its outcome into app->stations.csv_status, which
// the tests read after every click.
class CsvWindowTest : public test::BandsViewTest {
protected:
    void SetUp() override {
        BandsViewTest::SetUp();
        show([this] { draw_csv_window(*app); });
    }
};

TEST_F(CsvWindowTest, ButtonsReportTheirResultInTheStatusLine) {
    EXPECT_EQ(app->stations.csv_status, "En attente...");
    ASSERT_TRUE(driver->click("Exporter##memories"));
    EXPECT_EQ(app->stations.csv_status, "Mémoires exportées !");
    // The default memories file is written into the test's temporary folder.
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "memories_backup.csv"));
    // Importing reads back the file the previous click exported.
    ASSERT_TRUE(driver->click("Importer##memories"));
    EXPECT_EQ(app->stations.csv_status, "Mémoires restaurées !");
    ASSERT_TRUE(driver->click("Exporter##eibi"));
    EXPECT_EQ(app->stations.csv_status, "EiBi exportée !");
    ASSERT_TRUE(driver->click("Exporter##settings"));
    EXPECT_EQ(app->stations.csv_status, "Réglages exportés !");

    // The file name is typed into the section's own field.
    ASSERT_TRUE(driver->click("##file memories"));
    driver->key_tap(ImGuiKey_End);
    // End followed by 40 Backspaces empties the prefilled name, provided that name is shorter than
    // 40 characters.
    for (int i = 0; i < 40; ++i) driver->key_tap(ImGuiKey_Backspace);
    driver->text("absent/m.csv");
    driver->frame();
    EXPECT_EQ(app->stations.csv_memories_file, "absent/m.csv");
    ASSERT_TRUE(driver->click("Exporter##memories"));
    // The folder "absent" does not exist, so the export fails. The status then starts with "Erreur
    // : " and, as checked next, carries a reason after the prefix.
    EXPECT_EQ(app->stations.csv_status.rfind("Erreur : ", 0), 0u) << app->stations.csv_status;
    EXPECT_GT(app->stations.csv_status.size(), std::string("Erreur : ").size());
    // The other section keeps its own file name, so it still works after the memories field was
    // changed.
    ASSERT_TRUE(driver->click("Importer##eibi"));
    EXPECT_EQ(app->stations.csv_status, "EiBi importée !");
}

}  // namespace
}  // namespace veltrana::view
