#pragma once
// One font atlas shared by every ImGui context of the program: DejaVu Sans
// (regular, bold, mono) with Symbola merged for the symbols it lacks, and
// colour emoji from Noto Color Emoji. Only the code points of the texts the UI
// registers (plus Latin) are baked, which keeps the texture small.
#include <imgui.h>

#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace veltrana::ui {

enum class FontKind { Proportional, Bold, Monospace };

// Font files; an empty path means "not found".
struct FontFiles {
    std::string regular, bold, mono, symbols, emoji;
};

// Through fontconfig or the standard Debian paths; on Windows Segoe UI,
// Segoe UI Symbol, Segoe UI Emoji and Consolas from %WINDIR%\Fonts.
FontFiles find_font_files();

struct FontOptions {
    float default_size = 14.0f;
    std::vector<float> proportional_sizes{9, 10, 11, 12, 13, 16, 18, 22, 36};
    std::vector<float> bold_sizes{9, 10, 11, 12, 13, 16, 18, 22, 36};  // plus the default size
    std::vector<float> mono_sizes{9, 10, 13, 22};
};

class FontAtlas {
public:
    FontAtlas();
    ~FontAtlas();
    FontAtlas(const FontAtlas&) = delete;
    FontAtlas& operator=(const FontAtlas&) = delete;

    // Registers a UTF-8 text the UI draws; call before build().
    void add_ui_text(std::string_view utf8);

    // Builds the atlas; returns an error text on failure.
    std::optional<std::string> build(const FontOptions& options = {}, const FontFiles& files = find_font_files());

    ImFontAtlas* atlas() { return atlas_.get(); }
    const ImFontAtlas* atlas() const { return atlas_.get(); }
    bool built() const { return default_font_ != nullptr; }
    ImFont* default_font() const { return default_font_; }
    // The font of that kind nearest to `size`; the default font when none.
    ImFont* font(FontKind kind, float size) const;
    // Code points drawn from the colour emoji font.
    const std::set<char32_t>& colour_emoji() const { return emoji_points_; }

private:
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
};

// The font of the atlas of the current ImGui context (see FontAtlas::font);
// the context's current font when its atlas is not a FontAtlas.
ImFont* font(FontKind kind, float size);

// UTF-8 to code points; malformed bytes become U+FFFD.
std::vector<char32_t> decode_utf8(std::string_view text);

}  // namespace veltrana::ui
