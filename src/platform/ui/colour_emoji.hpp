#pragma once
// Colour emoji from a bitmap-strike font (Noto Color Emoji) or a colour-layered
// one (Segoe UI Emoji). ImGui's FreeType builder renders such fonts blank, so
// the atlas gets custom glyph rectangles that we fill from here after Build().
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace veltrana::ui {

// Premultiplied RGBA, 8 bits per channel.
struct EmojiBitmap {
    int width = 0, height = 0;
    std::vector<unsigned char> rgba;
};

class ColourEmojiFont {
public:
    static std::unique_ptr<ColourEmojiFont> open(const std::string& path, std::string* error);
    ~ColourEmojiFont();
    ColourEmojiFont(const ColourEmojiFont&) = delete;
    ColourEmojiFont& operator=(const ColourEmojiFont&) = delete;

    bool has(char32_t cp) const;
    // The glyph at the font's own strike size; null when it cannot be rendered.
    const EmojiBitmap* bitmap(char32_t cp);

private:
    struct Impl;
    explicit ColourEmojiFont(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
    std::map<char32_t, std::optional<EmojiBitmap>> cache_;
};

// Box-filters `src` into a w x h block of straight-alpha RGBA at `dst`
// (row stride in pixels), the layout of ImFontAtlas::TexPixelsRGBA32.
void scale_emoji(const EmojiBitmap& src, int w, int h, unsigned char* dst, int dst_stride);

}  // namespace veltrana::ui
