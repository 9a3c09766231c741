#pragma once
// Colour emoji from a bitmap-strike font (Noto Color Emoji) or a colour-layered
// one (Segoe UI Emoji). ImGui's FreeType builder renders such fonts blank, so
// the atlas gets custom glyph rectangles that we fill from here after Build().
#include <cstddef>
#include <cstdint>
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

// Per-channel sums of a bitmap over every rectangle from its top-left corner:
// any box sum in four look-ups, so one bitmap scales to many sizes cheaply.
class EmojiSums {
public:
    EmojiSums() = default;
    explicit EmojiSums(const EmojiBitmap& src) { assign(src); }
    void assign(const EmojiBitmap& src);  // keeps the storage for the next bitmap
    int width() const { return width_; }
    int height() const { return height_; }
    // Sum of channel c over the pixels [x0, x1) x [y0, y1).
    std::uint64_t box(int x0, int y0, int x1, int y1, int c) const {
        const auto at = [&](int x, int y) { return sums_[(static_cast<size_t>(y) * (width_ + 1) + x) * 4 + c]; };
        return at(x1, y1) - at(x0, y1) - at(x1, y0) + at(x0, y0);
    }

private:
    int width_ = 0, height_ = 0;
    std::vector<std::uint64_t> sums_;
};

// Box-filters the bitmap into a w x h block of straight-alpha RGBA at `dst`
// (row stride in pixels), the layout of ImFontAtlas::TexPixelsRGBA32.
void scale_emoji(const EmojiSums& src, int w, int h, unsigned char* dst, int dst_stride);

}  // namespace veltrana::ui
