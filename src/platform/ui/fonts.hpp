#pragma once
// One font atlas shared by every ImGui context of the program: DejaVu Sans
// (regular, bold, mono) with Symbola merged for the symbols it lacks, and
// colour emoji from Noto Color Emoji. Only the code points of the texts the UI
// registers (plus Latin) are baked, which keeps the texture small.
#include <imgui.h>

#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace veltrana::ui {
namespace font_cache {
struct Block;
}

enum class FontKind { Proportional, Bold, Monospace };

// Font files as UTF-8 text; an empty path means "not found".
struct FontFiles {
    std::string regular, bold, mono, symbols, emoji;
};

// First the fonts shipped in `<executable dir>/fonts/`; for a missing one, on
// Windows Segoe UI, Segoe UI Symbol, Segoe UI Emoji and Consolas from
// %WINDIR%\Fonts, elsewhere fontconfig or the standard Debian paths.
FontFiles find_font_files();

// The steps of that lookup. The shipped names: DejaVuSans.ttf,
// DejaVuSans-Bold.ttf, DejaVuSansMono.ttf, Symbola.ttf, NotoColorEmoji.ttf.
FontFiles shipped_font_files(const std::filesystem::path& dir);
FontFiles windows_font_files(const std::filesystem::path& fonts_dir);
// Each file of `files`, or where it is missing the one of `fallback`.
FontFiles fill_missing(FontFiles files, const FontFiles& fallback);
// `<executable dir>/fonts`; empty when the executable's folder is unknown.
std::filesystem::path executable_fonts_dir();

struct FontOptions {
    float default_size = 14.0f;
    std::vector<float> proportional_sizes{9, 10, 11, 12, 13, 16, 18, 22, 36};
    std::vector<float> bold_sizes{9, 10, 11, 12, 13, 16, 18, 22, 36};  // plus the default size
    std::vector<float> mono_sizes{9, 10, 13, 22};
};

// What the on-disk copy of the atlas did for build().
enum class AtlasCache {
    Off,      // no cache directory set
    Loaded,   // the atlas came from the file
    Missing,  // no file: built, then written
    Stale,    // made for other fonts, texts or options: rebuilt, then rewritten
    Invalid,  // damaged or of another format: rebuilt, then rewritten
};

// How build() went, for the tests and the start-up benchmark.
struct FontBuildReport {
    AtlasCache cache = AtlasCache::Off;
    std::optional<std::string> cache_write_error;  // set when the file could not be written
    struct Stages {  // milliseconds
        double cache_read = 0;  // the key, the file read, checked and restored
        double read_files = 0;  // the font files into memory, the colour font opened
        double probe = 0;       // which face carries which code point; the glyph ranges
        double rasterize = 0;   // ImFontAtlas::Build: FreeType rendering and packing
        double emoji = 0;       // the RGBA texture made and the colour glyphs scaled into it
        double finish = 0;      // glyph table fixes after the build
        double cache_write = 0;
    } stages;
};

class FontAtlas {
public:
    FontAtlas();
    ~FontAtlas();
    FontAtlas(const FontAtlas&) = delete;
    FontAtlas& operator=(const FontAtlas&) = delete;

    // Registers a UTF-8 text the UI draws; call before build().
    void add_ui_text(std::string_view utf8);
    // Where build() keeps the built atlas for the next start (one file); none
    // by default. Call before build().
    void set_cache_dir(std::filesystem::path dir) { cache_dir_ = std::move(dir); }

    // Builds the atlas, or loads it from the cache directory when the file
    // there was made from the same fonts, texts and options (and writes it
    // otherwise); returns an error text on failure.
    std::optional<std::string> build(const FontOptions& options = {}, const FontFiles& files = find_font_files());

    ImFontAtlas* atlas() { return atlas_.get(); }
    const ImFontAtlas* atlas() const { return atlas_.get(); }
    bool built() const { return default_font_ != nullptr; }
    ImFont* default_font() const { return default_font_; }
    // The font of that kind nearest to `size`; the default font when none.
    ImFont* font(FontKind kind, float size) const;
    // Code points drawn from the colour emoji font.
    const std::set<char32_t>& colour_emoji() const { return emoji_points_; }
    const FontBuildReport& build_report() const { return report_; }

private:
    std::optional<std::string> build_fresh(const FontOptions& options, const FontFiles& files,
                                           std::vector<font_cache::Block>* colour_blocks);

    struct Entry {
        FontKind kind;
        float size;
        ImFont* font;
    };
    std::unique_ptr<ImFontAtlas> atlas_;
    std::set<char32_t> text_points_;
    std::set<char32_t> presentation_points_;  // followed by U+FE0F somewhere
    std::set<char32_t> emoji_points_;
    std::deque<std::vector<ImWchar>> ranges_;  // the atlas keeps pointers into these
    std::deque<std::vector<unsigned char>> file_data_;  // kept alive (and in place) for the atlas
    std::vector<Entry> entries_;
    ImFont* default_font_ = nullptr;
    std::filesystem::path cache_dir_;
    FontBuildReport report_;
};

// The font of the atlas of the current ImGui context (see FontAtlas::font);
// the context's current font when its atlas is not a FontAtlas.
ImFont* font(FontKind kind, float size);

// UTF-8 to code points; malformed bytes become U+FFFD.
std::vector<char32_t> decode_utf8(std::string_view text);

}  // namespace veltrana::ui
