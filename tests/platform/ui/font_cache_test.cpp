/*
 * Checks FontAtlas's on-disk atlas cache. A build with a cache directory writes font-atlas.bin
 * there, and a later build with the same inputs loads it. The loaded atlas must match a fresh
 * build in every field drawing reads and in the vertices ImGui emits. A damaged file is reported
 * Invalid and rewritten, and a change of text, sizes or font file time is reported Stale and
 * replaces it. An unwritable cache still leaves a built atlas. Also covers write_file_atomically
 * and, off Windows, how user_cache_dir chooses between VELTRANA_CACHE_DIR, XDG_CACHE_HOME and
 * HOME.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "platform/cache_files.hpp"
#include "platform/ui/fonts.hpp"
#include "platform/ui/test_driver.hpp"

namespace veltrana::ui {
namespace {

namespace fs = std::filesystem;

// Texts mixing emoji, accented letters and symbols, so the atlas holds glyphs well beyond ASCII.
const char* const kTexts[] = {"📂 Menu Principal", "⏰ SIGNAUX HORAIRES", "✈️ AVIATION & VOLMET", "Réglages… ★ ±5 kHz"};

class FontCacheTest : public ::testing::Test {
protected:
    // The directory name joins the run's random seed and the test's name, so tests never share a
    // cache file.
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("veltrana-font-cache-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Removed before creating, so a file left by an earlier run cannot be taken as a cache
        // hit.
        fs::remove_all(dir);
        fs::create_directories(dir);
        file = dir / "font-atlas.bin";
    }
    void TearDown() override { fs::remove_all(dir); }

    // An atlas of kTexts (and `extra`) cached in `dir`, built or loaded.
    std::unique_ptr<FontAtlas> build(const char* extra = nullptr, const FontOptions& options = {},
                                     const FontFiles& files = find_font_files()) {
        // Each call makes a new atlas from the same texts, so what build_report().cache says
        // depends only on what it finds in `dir`.
        auto fonts = std::make_unique<FontAtlas>();
        for (const char* t : kTexts) fonts->add_ui_text(t);
        if (extra != nullptr) fonts->add_ui_text(extra);
        fonts->set_cache_dir(dir);
        const auto error = fonts->build(options, files);
        // On failure the message prints the error text.
        EXPECT_FALSE(error.has_value()) << *error;
        return fonts;
    }

    fs::path dir, file;
};

// Fonts.Size when the font is absent; indices are compared because two atlases never share font
// objects.
int font_index(const FontAtlas& fonts, const ImFont* font) {
    const ImVector<ImFont*>& all = fonts.atlas()->Fonts;
    return static_cast<int>(std::find(all.begin(), all.end(), font) - all.begin());
}

// Everything drawing reads: texture bytes, atlas fields, every font's metrics,
// glyphs and lookup tables, which font each kind and size picks, the emoji.
void expect_same_atlas(const FontAtlas& a, const FontAtlas& b) {
    const ImFontAtlas& x = *a.atlas();
    const ImFontAtlas& y = *b.atlas();
    ASSERT_EQ(x.TexWidth, y.TexWidth);
    ASSERT_EQ(x.TexHeight, y.TexHeight);
    // Width times height widened to size_t before multiplying; the alpha texture has one byte per
    // texel and the RGBA one four, hence `texels * 4` below.
    const std::size_t texels = static_cast<std::size_t>(x.TexWidth) * x.TexHeight;
    ASSERT_NE(x.TexPixelsAlpha8, nullptr);
    ASSERT_NE(y.TexPixelsAlpha8, nullptr);
    ASSERT_NE(x.TexPixelsRGBA32, nullptr);
    ASSERT_NE(y.TexPixelsRGBA32, nullptr);
    EXPECT_EQ(std::memcmp(x.TexPixelsAlpha8, y.TexPixelsAlpha8, texels), 0);
    EXPECT_EQ(std::memcmp(x.TexPixelsRGBA32, y.TexPixelsRGBA32, texels * 4), 0);
    EXPECT_EQ(x.TexUvScale.x, y.TexUvScale.x);
    EXPECT_EQ(x.TexUvScale.y, y.TexUvScale.y);
    EXPECT_EQ(x.TexUvWhitePixel.x, y.TexUvWhitePixel.x);
    EXPECT_EQ(x.TexUvWhitePixel.y, y.TexUvWhitePixel.y);
    EXPECT_EQ(std::memcmp(x.TexUvLines, y.TexUvLines, sizeof x.TexUvLines), 0);
    EXPECT_EQ(x.TexPixelsUseColors, y.TexPixelsUseColors);
    EXPECT_EQ(x.TexReady, y.TexReady);
    EXPECT_EQ(x.PackIdMouseCursors, y.PackIdMouseCursors);
    EXPECT_EQ(x.PackIdLines, y.PackIdLines);
    ASSERT_EQ(x.Fonts.Size, y.Fonts.Size);
    for (int i = 0; i < x.Fonts.Size; ++i) {
        const ImFont& f = *x.Fonts[i];
        const ImFont& g = *y.Fonts[i];
        SCOPED_TRACE(testing::Message() << "font " << i << " size " << f.FontSize);
        EXPECT_EQ(f.FontSize, g.FontSize);
        EXPECT_EQ(f.Scale, g.Scale);
        EXPECT_EQ(f.Ascent, g.Ascent);
        EXPECT_EQ(f.Descent, g.Descent);
        EXPECT_EQ(f.MetricsTotalSurface, g.MetricsTotalSurface);
        EXPECT_EQ(f.FallbackChar, g.FallbackChar);
        EXPECT_EQ(f.FallbackAdvanceX, g.FallbackAdvanceX);
        // The fallback glyph is compared as an offset into its own glyph array, since the two
        // arrays live at different addresses.
        EXPECT_EQ(f.FallbackGlyph - f.Glyphs.Data, g.FallbackGlyph - g.Glyphs.Data);
        EXPECT_EQ(f.EllipsisChar, g.EllipsisChar);
        EXPECT_EQ(f.EllipsisCharCount, g.EllipsisCharCount);
        EXPECT_EQ(f.EllipsisWidth, g.EllipsisWidth);
        EXPECT_EQ(f.EllipsisCharStep, g.EllipsisCharStep);
        EXPECT_EQ(f.ConfigDataCount, g.ConfigDataCount);
        EXPECT_EQ(f.DirtyLookupTables, g.DirtyLookupTables);
        // Each loaded font must point back to its new atlas.
        EXPECT_EQ(g.ContainerAtlas, &y);
        ASSERT_EQ(f.Glyphs.Size, g.Glyphs.Size);
        for (int k = 0; k < f.Glyphs.Size; ++k) {
            const ImFontGlyph& p = f.Glyphs[k];
            const ImFontGlyph& q = g.Glyphs[k];
            ASSERT_TRUE(p.Codepoint == q.Codepoint && p.Colored == q.Colored && p.Visible == q.Visible &&
                        p.AdvanceX == q.AdvanceX && p.X0 == q.X0 && p.Y0 == q.Y0 && p.X1 == q.X1 && p.Y1 == q.Y1 &&
                        p.U0 == q.U0 && p.V0 == q.V0 && p.U1 == q.U1 && p.V1 == q.V1)
                << "glyph " << k << " U+" << std::hex << p.Codepoint;
        }
        ASSERT_EQ(f.IndexLookup.Size, g.IndexLookup.Size);
        ASSERT_EQ(f.IndexAdvanceX.Size, g.IndexAdvanceX.Size);
        EXPECT_EQ(std::memcmp(f.IndexLookup.Data, g.IndexLookup.Data, f.IndexLookup.size_in_bytes()), 0);
        EXPECT_EQ(std::memcmp(f.IndexAdvanceX.Data, g.IndexAdvanceX.Data, f.IndexAdvanceX.size_in_bytes()), 0);
        // The per-page usage map is compared whole, because glyph lookup reads it.
        EXPECT_EQ(std::memcmp(f.Used4kPagesMap, g.Used4kPagesMap, sizeof f.Used4kPagesMap), 0);
    }
    // Every whole size from 8 to 40 is tried for each kind, so sizes that fall between the built
    // ones must pick the same font in both atlases.
    for (FontKind kind : {FontKind::Proportional, FontKind::Bold, FontKind::Monospace}) {
        for (float size = 8; size <= 40; size += 1) {
            EXPECT_EQ(font_index(a, a.font(kind, size)), font_index(b, b.font(kind, size)))
                << "kind " << static_cast<int>(kind) << " size " << size;
        }
    }
    EXPECT_EQ(font_index(a, a.default_font()), font_index(b, b.default_font()));
    EXPECT_EQ(a.colour_emoji(), b.colour_emoji());
}

// The vertices ImGui makes for the texts, which is what reaches the screen.
std::vector<ImDrawVert> draw_texts(FontAtlas& fonts) {
    // One frame through the test driver, drawing every text at four sizes in each kind.
    TestDriver driver(fonts);
    driver.set_draw([&fonts] {
        for (FontKind kind : {FontKind::Proportional, FontKind::Bold, FontKind::Monospace}) {
            for (float size : {9.0f, 14.0f, 22.0f, 36.0f}) {
                ImGui::PushFont(fonts.font(kind, size));
                for (const char* t : kTexts) ImGui::TextUnformatted(t);
                // A tab and a character outside the added texts, so tab spacing and the fallback
                // glyph are drawn too.
                ImGui::TextUnformatted("tab\there, unknown \xE4\xB8\xAD");
                ImGui::PopFont();
            }
        }
    });
    driver.frame();
    std::vector<ImDrawVert> out;
    const ImDrawData* dd = driver.draw_data();
    for (int n = 0; n < dd->CmdListsCount; ++n) {
        const ImDrawList* list = dd->CmdLists[n];
        // Vertices are taken through the index buffer, so triangle order is compared as well as
        // vertex contents.
        for (const ImDrawIdx i : list->IdxBuffer) out.push_back(list->VtxBuffer[i]);
    }
    return out;
}

TEST_F(FontCacheTest, LoadedAtlasEqualsTheBuiltOne) {
    auto built = build();
    // The first build finds no file (Missing) and must write one without error.
    EXPECT_EQ(built->build_report().cache, AtlasCache::Missing);
    EXPECT_FALSE(built->build_report().cache_write_error.has_value());
    ASSERT_TRUE(fs::exists(file));

    auto loaded = build();
    ASSERT_EQ(loaded->build_report().cache, AtlasCache::Loaded);
    ASSERT_TRUE(loaded->built());
    expect_same_atlas(*built, *loaded);
    // Loaded, the sizes of one face share one glyph index too.
    std::set<const ImWchar*> tables;
    for (const ImFont* font : loaded->atlas()->Fonts) tables.insert(font->IndexLookup.Data);
    // After loading, the sizes of each of the three faces share one lookup table, so at most three
    // distinct tables remain.
    EXPECT_LE(tables.size(), 3u);

    const auto a = draw_texts(*built);
    const auto b = draw_texts(*loaded);
    ASSERT_EQ(a.size(), b.size());
    // More than 1000 vertices shows text was really drawn, not two empty lists compared.
    EXPECT_GT(a.size(), 1000u);
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(ImDrawVert)), 0);

    // And a build that never saw the cache makes the same atlas.
    FontAtlas plain;
    for (const char* t : kTexts) plain.add_ui_text(t);
    // No cache directory is set, so the report is Off and nothing is read or written.
    ASSERT_FALSE(plain.build().has_value());
    EXPECT_EQ(plain.build_report().cache, AtlasCache::Off);
    expect_same_atlas(plain, *loaded);
}

// A damaged file is never used: the atlas is built as without it, and the
// file rewritten whole.
TEST_F(FontCacheTest, DamagedFileIsIgnoredAndRewritten) {
    auto reference = build();
    // The size of a good file, used both to place each damage and to check the rewrite.
    const auto good_size = fs::file_size(file);
    const struct {
        const char* name;
        void (*damage)(const fs::path&, std::uintmax_t size);
    } cases[] = {
        {"cut in half", [](const fs::path& f, std::uintmax_t size) { fs::resize_file(f, size / 2); }},
        {"cut to 10 bytes", [](const fs::path& f, std::uintmax_t) { fs::resize_file(f, 10); }},
        {"empty", [](const fs::path& f, std::uintmax_t) { fs::resize_file(f, 0); }},
        {"one byte of the texture changed",
         [](const fs::path& f, std::uintmax_t size) {
             std::fstream io(f, std::ios::in | std::ios::out | std::ios::binary);
             // Flips bit 0x10 of the byte a third of the way into the file.
             io.seekg(static_cast<std::streamoff>(size / 3));
             const char c = static_cast<char>(io.get());
             io.seekp(static_cast<std::streamoff>(size / 3));
             io.put(static_cast<char>(c ^ 0x10));
         }},
        {"a byte appended",
         [](const fs::path& f, std::uintmax_t) { std::ofstream(f, std::ios::app | std::ios::binary).put('x'); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case damages the file the previous pass rewrote, which the loop checks is good
        // again before moving on.
        c.damage(file, good_size);
        auto rebuilt = build();
        EXPECT_EQ(rebuilt->build_report().cache, AtlasCache::Invalid);
        expect_same_atlas(*reference, *rebuilt);
        // The rewrite must be whole: the same size as the good file, and loadable by the next
        // build.
        EXPECT_EQ(fs::file_size(file), good_size);
        EXPECT_EQ(build()->build_report().cache, AtlasCache::Loaded);
    }
}

// What shapes the atlas is its key: another text, other sizes or a changed
// font file each make the file stale, and the new atlas replaces it.
TEST_F(FontCacheTest, ChangedInputsMissAndReplaceTheFile) {
    // The regular face is copied into `dir`, so its write time can be moved without touching the
    // system's file.
    const FontFiles found = find_font_files();
    FontFiles copied = found;
    copied.regular = (dir / "regular.ttf").string();
    fs::copy_file(found.regular, copied.regular);
    // Primes the cache with the copied face and the plain texts.
    build(nullptr, {}, copied);

    // Adding a text changes the key: Stale, and a visible Ω glyph proves the atlas was built with
    // the new text.
    auto with_omega = build("Ω", {}, copied);
    EXPECT_EQ(with_omega->build_report().cache, AtlasCache::Stale);
    const ImFontGlyph* omega = with_omega->default_font()->FindGlyphNoFallback(U'Ω');
    ASSERT_NE(omega, nullptr);
    EXPECT_TRUE(omega->Visible);
    EXPECT_EQ(build("Ω", {}, copied)->build_report().cache, AtlasCache::Loaded);

    FontOptions fewer;
    // With only size 13 for monospace, a request for 22 must fall back to 13.
    fewer.mono_sizes = {13};
    auto smaller = build("Ω", fewer, copied);
    EXPECT_EQ(smaller->build_report().cache, AtlasCache::Stale);
    EXPECT_FLOAT_EQ(smaller->font(FontKind::Monospace, 22)->FontSize, 13.0f);
    EXPECT_EQ(build("Ω", fewer, copied)->build_report().cache, AtlasCache::Loaded);

    // Only the write time moves forward 5 s; the build still turns Stale, so the file's time is
    // part of the key.
    fs::last_write_time(copied.regular, fs::last_write_time(copied.regular) + std::chrono::seconds(5));
    EXPECT_EQ(build("Ω", fewer, copied)->build_report().cache, AtlasCache::Stale);
    EXPECT_EQ(build("Ω", fewer, copied)->build_report().cache, AtlasCache::Loaded);
}

// A cache that cannot be written costs the next start its speed, nothing else.
TEST_F(FontCacheTest, UnwritableCacheStillBuilds) {
    // A plain file named like the cache directory, so the directory cannot be made there.
    std::ofstream(dir / "not-a-dir") << "x";
    FontAtlas fonts;
    for (const char* t : kTexts) fonts.add_ui_text(t);
    fonts.set_cache_dir(dir / "not-a-dir");
    ASSERT_FALSE(fonts.build().has_value());
    EXPECT_TRUE(fonts.built());
    // Still Missing, with the write failure reported in cache_write_error rather than as a build
    // error.
    EXPECT_EQ(fonts.build_report().cache, AtlasCache::Missing);
    EXPECT_TRUE(fonts.build_report().cache_write_error.has_value());
}

TEST_F(FontCacheTest, AtomicWriteReplacesTheFileAndLeavesNothingElse) {
    // `sub` does not exist yet, so the first write must create it.
    const fs::path target = dir / "sub" / "data.bin";
    ASSERT_FALSE(platform::write_file_atomically(target, "first").has_value());
    ASSERT_FALSE(platform::write_file_atomically(target, "second, longer").has_value());
    std::ifstream in(target, std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "second, longer");
    // Exactly one entry left in `sub` shows no temporary file stayed behind after either write.
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir / "sub")) ++entries;
    EXPECT_EQ(entries, 1);
}

#if !defined(_WIN32)
// Restores one environment variable when it goes out of scope.
class ScopedEnv {
public:
    // Keeps `name` as a pointer, so it must outlive the object; every caller passes a literal. A
    // null `value` unsets the variable.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    // Puts back the old value, or unsets the variable if it had none.
    ~ScopedEnv() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(UserCacheDirTest, OverrideThenXdgThenHome) {
    const struct {
        // Each row sets VELTRANA_CACHE_DIR, XDG_CACHE_HOME, HOME, and gives the expected result.
        const char *override_dir, *xdg, *home, *expected;
    } cases[] = {
        {"/tmp/elsewhere", "/xdg", "/home/u", "/tmp/elsewhere"},
        {nullptr, "/xdg", "/home/u", "/xdg/veltrana"},
        {"", "/xdg", "/home/u", "/xdg/veltrana"},
        {nullptr, "relative/xdg", "/home/u", "/home/u/.cache/veltrana"},
        {nullptr, nullptr, "/home/u", "/home/u/.cache/veltrana"},
    };
    for (const auto& c : cases) {
        // The three guards live in the loop body, so each row's variables are restored before the
        // next row sets its own.
        ScopedEnv a("VELTRANA_CACHE_DIR", c.override_dir);
        ScopedEnv b("XDG_CACHE_HOME", c.xdg);
        ScopedEnv h("HOME", c.home);
        EXPECT_EQ(platform::user_cache_dir(), fs::path(c.expected)) << c.expected;
    }
}
#endif

}  // namespace
}  // namespace veltrana::ui
