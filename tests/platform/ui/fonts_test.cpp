#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "database/temp_folder.hpp"
#include "platform/ui/fonts.hpp"
#include "platform/ui/test_driver.hpp"
#include "platform/utf8_path.hpp"

namespace veltrana::ui {
namespace {

const char* const kTexts[] = {
    "📂 Menu Principal",
    "⏰ SIGNAUX HORAIRES",
    "✈️ AVIATION & VOLMET",
    "Réaffectation USB... Reconnexion dans 1.5s",
    // What a user may type into the mini-wiki's info.txt: drawn from the fallback faces.
    "✓ Vérifié — Привет, мир!",
};

class FontsTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* t : kTexts) fonts.add_ui_text(t);
        const auto error = fonts.build();
        ASSERT_FALSE(error.has_value()) << *error;
    }
    FontAtlas fonts;
};

// Every code point of the texts is a real glyph in every size the panels use,
// so nothing draws as the fallback box; U+FE0F exists but may be empty.
TEST_F(FontsTest, EveryCodePointHasARealGlyph) {
    TestDriver driver(fonts);
    driver.set_draw([] {
        for (const char* t : kTexts) ImGui::TextUnformatted(t);
    });
    driver.frame();
    const struct {
        FontKind kind;
        float size;
    } faces[] = {{FontKind::Proportional, 14}, {FontKind::Proportional, 11}, {FontKind::Proportional, 36},
                 {FontKind::Bold, 14},         {FontKind::Monospace, 13}};
    for (const auto& face : faces) {
        const ImFont* font = fonts.font(face.kind, face.size);
        ASSERT_NE(font, nullptr);
        EXPECT_FLOAT_EQ(font->FontSize, face.size);
        for (const char* t : kTexts) {
            for (char32_t cp : decode_utf8(t)) {
                SCOPED_TRACE(testing::Message() << t << " U+" << std::hex << static_cast<unsigned>(cp) << " size "
                                                << face.size);
                const ImFontGlyph* g = font->FindGlyphNoFallback(static_cast<ImWchar>(cp));
                ASSERT_NE(g, nullptr);
                if (cp == 0xFE0F) {
                    EXPECT_EQ(g->AdvanceX, 0.0f);
                } else if (cp == U' ') {
                    EXPECT_GT(g->AdvanceX, 0.0f);
                } else {
                    EXPECT_TRUE(g->Visible);
                    EXPECT_GT(g->AdvanceX, 0.0f);
                }
            }
        }
    }
}

// Rows of a glyph's texels with ink, as y in the glyph's own space (from the line top).
std::set<int> ink_rows(const ImFontAtlas& atlas, const ImFontGlyph& g) {
    unsigned char* texels = nullptr;
    int w = 0, h = 0;
    const_cast<ImFontAtlas&>(atlas).GetTexDataAsRGBA32(&texels, &w, &h);
    std::set<int> rows;
    const int x0 = static_cast<int>(g.U0 * w + 0.5f), x1 = static_cast<int>(g.U1 * w + 0.5f);
    const int y0 = static_cast<int>(g.V0 * h + 0.5f), y1 = static_cast<int>(g.V1 * h + 0.5f);
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            if (texels[(static_cast<std::size_t>(y) * w + x) * 4 + 3] >= 96) rows.insert(static_cast<int>(g.Y0) + y - y0);
        }
    }
    return rows;
}

// The mini-wiki's 13 px monospace keeps the accent of a capital as an accent:
// at least two rows of ink above the letter (hinted to a single flat
// row, "CONTRÔLE" read "CONTROLE").
TEST_F(FontsTest, AccentsOfCapitalsKeepTheirShapeInTheWikiFont) {
    const ImFont* mono = fonts.font(FontKind::Monospace, 13);
    for (auto [plain, accented] : {std::pair{U'O', U'Ô'}, std::pair{U'E', U'Ê'}}) {
        SCOPED_TRACE(static_cast<unsigned>(accented));
        const ImFontGlyph* p = mono->FindGlyphNoFallback(static_cast<ImWchar>(plain));
        const ImFontGlyph* a = mono->FindGlyphNoFallback(static_cast<ImWchar>(accented));
        ASSERT_TRUE(p && a);
        const int letter_top = *ink_rows(*fonts.atlas(), *p).begin();
        int above = 0;
        for (int y : ink_rows(*fonts.atlas(), *a)) above += y < letter_top;
        EXPECT_GE(above, 2);
    }
}

// The emoji come from the colour font: coloured glyphs, scaled to the font
// height, whose texels are not the plain white of text glyphs.
TEST_F(FontsTest, EmojiAreColouredAndScaledToTheFontHeight) {
    EXPECT_TRUE(fonts.colour_emoji().count(U'📂'));
    EXPECT_TRUE(fonts.colour_emoji().count(U'⏰'));
    EXPECT_TRUE(fonts.colour_emoji().count(U'✈'));  // asked for with U+FE0F
    EXPECT_FALSE(fonts.colour_emoji().count(U'M'));
    EXPECT_FALSE(fonts.colour_emoji().count(U'é'));

    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    fonts.atlas()->GetTexDataAsRGBA32(&pixels, &w, &h);
    for (float size : {11.0f, 22.0f}) {
        const ImFont* font = fonts.font(FontKind::Proportional, size);
        const ImFontGlyph* g = font->FindGlyphNoFallback(static_cast<ImWchar>(U'📂'));
        ASSERT_NE(g, nullptr);
        EXPECT_TRUE(g->Colored);
        EXPECT_NEAR(g->Y1 - g->Y0, size, 0.5f);
        int coloured = 0;
        const int x0 = static_cast<int>(g->U0 * w), x1 = static_cast<int>(g->U1 * w);
        const int y0 = static_cast<int>(g->V0 * h), y1 = static_cast<int>(g->V1 * h);
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                const unsigned char* p = pixels + (static_cast<size_t>(y) * w + x) * 4;
                if (p[3] > 128 && !(p[0] == 255 && p[1] == 255 && p[2] == 255)) ++coloured;
            }
        }
        EXPECT_GT(coloured, (x1 - x0) * (y1 - y0) / 4) << "size " << size;
        EXPECT_FALSE(font->FindGlyphNoFallback(U'M')->Colored);
    }
}

// The glyphs added after ImGui's build update its lookup tables in place;
// ImGui rebuilding them from the glyphs must find nothing to change, but for the
// advance index, which stops short of the emoji: every glyph is still measured
// as wide as it is drawn.
TEST_F(FontsTest, LookupTablesAreThoseImGuiWouldBuild) {
    for (ImFont* font : fonts.atlas()->Fonts) {
        SCOPED_TRACE(testing::Message() << "size " << font->FontSize);
        EXPECT_LE(font->IndexAdvanceX.Size, 0x10000);
        EXPECT_GT(font->IndexLookup.Size, 0x1F000);
        for (const ImFontGlyph& g : font->Glyphs) {
            ASSERT_EQ(font->GetCharAdvance(static_cast<ImWchar>(g.Codepoint)), g.AdvanceX)
                << "U+" << std::hex << g.Codepoint;
        }
        const ImVector<ImFontGlyph> glyphs = font->Glyphs;
        const ImVector<float> advances = font->IndexAdvanceX;
        const ImVector<ImWchar> lookup = font->IndexLookup;
        const int fallback = static_cast<int>(font->FallbackGlyph - font->Glyphs.Data);
        const float ellipsis_width = font->EllipsisWidth;
        font->BuildLookupTable();
        ASSERT_EQ(font->Glyphs.Size, glyphs.Size);
        EXPECT_EQ(std::memcmp(font->Glyphs.Data, glyphs.Data, glyphs.size_in_bytes()), 0);
        ASSERT_EQ(font->IndexLookup.Size, lookup.Size);
        EXPECT_EQ(std::memcmp(font->IndexLookup.Data, lookup.Data, lookup.size_in_bytes()), 0);
        ASSERT_GE(font->IndexAdvanceX.Size, advances.Size);
        EXPECT_EQ(std::memcmp(font->IndexAdvanceX.Data, advances.Data, advances.size_in_bytes()), 0);
        EXPECT_EQ(font->FallbackGlyph - font->Glyphs.Data, fallback);
        EXPECT_EQ(font->EllipsisWidth, ellipsis_width);
        ASSERT_NE(font->FindGlyphNoFallback(0xFE0F), nullptr);
        EXPECT_EQ(font->FindGlyphNoFallback(0xFE0F)->AdvanceX, 0.0f);
        EXPECT_EQ(font->FindGlyph('\t')->AdvanceX, font->FindGlyph(' ')->AdvanceX * 4);
    }
}

// The glyph index reaches the emoji, half a megabyte per font: the sizes of one
// face keep one copy, and a font rebuilt by ImGui takes its own without
// disturbing the others (the sanitizer build sees any use of a freed copy).
TEST_F(FontsTest, SizesOfOneFaceShareOneGlyphIndex) {
    std::set<const ImWchar*> tables;
    for (const ImFont* font : fonts.atlas()->Fonts) tables.insert(font->IndexLookup.Data);
    EXPECT_LE(tables.size(), 3u) << "one per kind at most, for " << fonts.atlas()->Fonts.Size << " fonts";

    ImFont& rebuilt = *fonts.atlas()->Fonts[1];
    ASSERT_EQ(rebuilt.IndexLookup.Data, fonts.atlas()->Fonts[0]->IndexLookup.Data);
    rebuilt.BuildLookupTable();
    EXPECT_NE(rebuilt.IndexLookup.Data, fonts.atlas()->Fonts[0]->IndexLookup.Data);
    for (const ImFont* font : fonts.atlas()->Fonts) {
        for (const char32_t c : {U'M', U'📂', U'é'}) {
            const ImFontGlyph* glyph = font->FindGlyphNoFallback(static_cast<ImWchar>(c));
            ASSERT_NE(glyph, nullptr) << "size " << font->FontSize;
            EXPECT_EQ(glyph->Codepoint, c);
        }
    }
}

TEST_F(FontsTest, FontLookupPicksKindAndNearestSize) {
    TestDriver driver(fonts);
    driver.make_current();
    EXPECT_EQ(font(FontKind::Monospace, 22), fonts.font(FontKind::Monospace, 22));
    EXPECT_NE(font(FontKind::Bold, 16), font(FontKind::Proportional, 16));
    EXPECT_FLOAT_EQ(font(FontKind::Monospace, 12)->FontSize, 13.0f);
    EXPECT_EQ(ImGui::GetIO().FontDefault, fonts.font(FontKind::Proportional, 14));
}

TEST(FontFilesTest, MissingRegularFontIsAnErrorText) {
    FontAtlas fonts;
    FontFiles files;
    files.regular = "/nonexistent/DejaVuSans.ttf";
    const auto error = fonts.build({}, files);
    ASSERT_TRUE(error.has_value());
    EXPECT_NE(error->find("DejaVu Sans"), std::string::npos);
    EXPECT_FALSE(fonts.built());
}

// The program's own fonts (beside the executable) come first; the system's fill
// only the gaps. The folders carry accents and Cyrillic: paths stay UTF-8 text.
TEST(FontFilesTest, ShippedFontsFirstThenTheSystemsForTheMissingOnes) {
    test::TempFolder temp;
    const auto shipped = temp.path() / platform::utf8_path("Frédéric Шрифты") / "fonts";
    const auto system = temp.path() / platform::utf8_path("Système") / "Fonts";
    std::filesystem::create_directories(shipped);
    std::filesystem::create_directories(system);
    for (const char* name : {"DejaVuSans.ttf", "Symbola.ttf"}) test::write_file(shipped / name, "x");
    for (const char* name : {"segoeui.ttf", "segoeuib.ttf", "seguisym.ttf", "seguiemj.ttf"})
        test::write_file(system / name, "x");

    const FontFiles found = fill_missing(shipped_font_files(shipped), windows_font_files(system));
    EXPECT_EQ(found.regular, platform::utf8_text(shipped / "DejaVuSans.ttf"));
    EXPECT_EQ(found.bold, platform::utf8_text(system / "segoeuib.ttf"));
    EXPECT_EQ(found.mono, "");  // in neither folder
    EXPECT_EQ(found.symbols, platform::utf8_text(shipped / "Symbola.ttf"));
    EXPECT_EQ(found.emoji, platform::utf8_text(system / "seguiemj.ttf"));

    // Nothing shipped: all from the system; no folder at all: nothing.
    const FontFiles system_only = fill_missing(shipped_font_files(temp.path() / "none"), windows_font_files(system));
    EXPECT_EQ(system_only.regular, platform::utf8_text(system / "segoeui.ttf"));
    EXPECT_EQ(system_only.symbols, platform::utf8_text(system / "seguisym.ttf"));
    const FontFiles none = shipped_font_files({});
    EXPECT_TRUE(none.regular.empty() && none.bold.empty() && none.mono.empty() && none.symbols.empty() &&
                none.emoji.empty());
}

// Fonts and the atlas cache in a folder named outside the ANSI code page are
// read, colour emoji included, and the cache file written there is used again.
TEST(FontFilesTest, FontsAndCacheInANonAsciiFolderLoad) {
    const FontFiles system = find_font_files();
    if (system.regular.empty() || system.emoji.empty()) GTEST_SKIP() << "no DejaVu Sans or colour emoji font here";
    test::TempFolder temp;
    const auto dir = temp.path() / platform::utf8_path("Frédéric Шрифты");
    std::filesystem::create_directories(dir / "fonts");
    std::filesystem::copy_file(platform::utf8_path(system.regular), dir / "fonts" / "DejaVuSans.ttf");
    std::filesystem::copy_file(platform::utf8_path(system.emoji), dir / "fonts" / "NotoColorEmoji.ttf");
    const FontFiles files = shipped_font_files(dir / "fonts");
    ASSERT_FALSE(files.regular.empty());
    ASSERT_FALSE(files.emoji.empty());

    for (AtlasCache expected : {AtlasCache::Missing, AtlasCache::Loaded}) {
        FontAtlas fonts;
        fonts.add_ui_text("📈 Élévation");
        fonts.set_cache_dir(dir / "cache");
        const auto error = fonts.build({}, files);
        ASSERT_FALSE(error.has_value()) << *error;
        EXPECT_EQ(fonts.build_report().cache, expected);
        EXPECT_FALSE(fonts.build_report().cache_write_error.has_value()) << *fonts.build_report().cache_write_error;
        EXPECT_EQ(fonts.colour_emoji().count(U'📈'), 1u);
        EXPECT_NE(fonts.default_font()->FindGlyphNoFallback(U'É'), nullptr);
    }
}

TEST(Utf8Test, DecodesAndReplacesMalformedBytes) {
    EXPECT_EQ(decode_utf8("é✈️📂"), (std::vector<char32_t>{0xE9, 0x2708, 0xFE0F, 0x1F4C2}));
    EXPECT_EQ(decode_utf8("a\xC3"), (std::vector<char32_t>{U'a', 0xFFFD}));
    EXPECT_EQ(decode_utf8("\xFF" "b"), (std::vector<char32_t>{0xFFFD, U'b'}));
}

}  // namespace
}  // namespace veltrana::ui
