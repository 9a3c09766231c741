/*
 * Loads one colour emoji font with FreeType, renders its glyphs into premultiplied RGBA bitmaps
 * cached per code point, and resamples them through a summed-area table. ColourEmojiFont::open
 * starts the library, opens the face and fixes its size; bitmap then loads, renders and converts
 * each glyph once, remembering failures as well. EmojiSums builds running per-channel sums from
 * one bitmap, and scale_emoji reads box sums from it to box-filter that bitmap into a block of any
 * size in straight alpha, un-premultiplying each pixel.
 */
#include "colour_emoji.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <fstream>
#include <vector>

#include "platform/utf8_path.hpp"

namespace veltrana::ui {

// The destructor body runs before data is freed, so the face is released while its memory still
// exists, and before the library it belongs to.
struct ColourEmojiFont::Impl {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    std::vector<unsigned char> data;  // a face made from memory reads it for as long as it lives
    ~Impl() {
        if (face != nullptr) FT_Done_Face(face);
        if (library != nullptr) FT_Done_FreeType(library);
    }
};

ColourEmojiFont::ColourEmojiFont(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ColourEmojiFont::~ColourEmojiFont() = default;

std::unique_ptr<ColourEmojiFont> ColourEmojiFont::open(const std::string& path, std::string* error) {
    auto impl = std::make_unique<Impl>();
    // Fills into.face, and on Windows into.data; returns false for a missing, empty or unreadable
    // file or a face FreeType rejects.
    const auto open_face = [](Impl& into, const std::string& file) {
#if defined(_WIN32)
        // FreeType's own file calls take the path in the ANSI code page here: the
        // file is read through the wide calls and the face made from memory.
        std::ifstream in(platform::utf8_path(file), std::ios::binary | std::ios::ate);
        if (!in) return false;
        const std::streamoff size = in.tellg();
        // An empty file, or a tellg failure reported as -1, stops here before anything is
        // allocated.
        if (size <= 0) return false;
        into.data.resize(static_cast<size_t>(size));
        in.seekg(0);
        if (!in.read(reinterpret_cast<char*>(into.data.data()), size)) return false;
        return FT_New_Memory_Face(into.library, into.data.data(), static_cast<FT_Long>(into.data.size()), 0,
                                  &into.face) == 0;
#else
        // Mapped by FreeType, not copied: the emoji font is megabytes.
        return FT_New_Face(into.library, file.c_str(), 0, &into.face) == 0;
#endif
    };
    // Each failure returns null and drops impl, whose destructor frees whatever FreeType objects
    // were already made.
    if (FT_Init_FreeType(&impl->library) != 0) {
        if (error) *error = "FreeType indisponible";
        return nullptr;
    }
    if (!open_face(*impl, path)) {
        if (error) *error = "police emoji illisible : " + path;
        return nullptr;
    }
    FT_Face face = impl->face;
    // A bitmap-only font has fixed strikes and no scalable outlines: pick the
    // first strike, since FT_Set_Pixel_Sizes would fail on it.
    const bool ok = (face->num_fixed_sizes > 0 && !FT_IS_SCALABLE(face)) ? FT_Select_Size(face, 0) == 0
                                                                         : FT_Set_Pixel_Sizes(face, 0, 64) == 0;
    if (!ok) {
        if (error) *error = "taille de police emoji non disponible : " + path;
        return nullptr;
    }
    // The constructor is private, so make_unique cannot reach it; new is called from within the
    // member instead.
    return std::unique_ptr<ColourEmojiFont>(new ColourEmojiFont(std::move(impl)));
}

// Glyph index 0 is FreeType's missing glyph, so any code point the font's character map lacks
// gives false.
bool ColourEmojiFont::has(char32_t cp) const { return FT_Get_Char_Index(impl_->face, cp) != 0; }

const EmojiBitmap* ColourEmojiFont::bitmap(char32_t cp) {
    auto found = cache_.find(cp);
    // A cached empty optional records an earlier failure, so a glyph that cannot be rendered is
    // tried only once.
    if (found != cache_.end()) return found->second ? &*found->second : nullptr;
    // The entry is inserted empty before rendering, and every early return below leaves it so,
    // caching the failure; std::map nodes do not move, so the pointer returned at the end stays
    // valid while the font lives.
    auto& slot_entry = cache_[cp];
    FT_Face face = impl_->face;
    const FT_UInt index = FT_Get_Char_Index(face, cp);
    // FT_LOAD_COLOR asks for the colour strike or colour layers instead of a plain outline.
    if (index == 0 || FT_Load_Glyph(face, index, FT_LOAD_COLOR) != 0) return nullptr;
    FT_GlyphSlot slot = face->glyph;
    // A strike font already yields a bitmap; an outline glyph is rendered into one first.
    if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return nullptr;
    const FT_Bitmap& bm = slot->bitmap;
    if (bm.width == 0 || bm.rows == 0) return nullptr;
    EmojiBitmap out;
    out.width = static_cast<int>(bm.width);
    out.height = static_cast<int>(bm.rows);
    out.rgba.resize(static_cast<size_t>(out.width) * out.height * 4);
    for (int y = 0; y < out.height; ++y) {
        // pitch is the byte length of a source row and may exceed the packed width, so rows are
        // addressed by it rather than by width.
        const unsigned char* row = bm.buffer + static_cast<long>(y) * bm.pitch;
        unsigned char* dst = out.rgba.data() + static_cast<size_t>(y) * out.width * 4;
        for (int x = 0; x < out.width; ++x, dst += 4) {
            // FreeType gives colour as premultiplied BGRA; swapping bytes 0 and 2 makes RGBA, so
            // 10,20,30,255 becomes 30,20,10,255.
            if (bm.pixel_mode == FT_PIXEL_MODE_BGRA) {
                dst[0] = row[x * 4 + 2];
                dst[1] = row[x * 4 + 1];
                dst[2] = row[x * 4 + 0];
                dst[3] = row[x * 4 + 3];
            } else if (bm.pixel_mode == FT_PIXEL_MODE_GRAY) {
                dst[0] = dst[1] = dst[2] = dst[3] = row[x];  // white, premultiplied
            } else {
                // Any other pixel mode, such as one bit per pixel, abandons the glyph and leaves
                // its cache entry empty.
                return nullptr;
            }
        }
    }
    slot_entry = std::move(out);
    return &*slot_entry;
}

// The table has an extra leading row and column of zeros, so box needs no bounds test: a 2x2
// bitmap gives 3x3 cells of four channels, each holding its row's running sum plus the cell above.
void EmojiSums::assign(const EmojiBitmap& src) {
    width_ = src.width;
    height_ = src.height;
    const size_t row = static_cast<size_t>(width_ + 1) * 4;
    sums_.assign(row * (height_ + 1), 0);
    for (int y = 0; y < height_; ++y) {
        const unsigned char* p = src.rgba.data() + static_cast<size_t>(y) * width_ * 4;
        const std::uint64_t* above = sums_.data() + static_cast<size_t>(y) * row;
        std::uint64_t* out = sums_.data() + static_cast<size_t>(y + 1) * row;
        std::uint64_t line[4] = {0, 0, 0, 0};
        for (int x = 0; x < width_; ++x, p += 4) {
            for (int c = 0; c < 4; ++c) {
                line[c] += p[c];
                out[(x + 1) * 4 + c] = above[(x + 1) * 4 + c] + line[c];
            }
        }
    }
}

void scale_emoji(const EmojiSums& src, int w, int h, unsigned char* dst, int dst_stride) {
    // Source pixels per destination pixel: a 136-pixel strike drawn at 20 pixels gives 6.8.
    const double sx = static_cast<double>(src.width()) / w;
    const double sy = static_cast<double>(src.height()) / h;
    for (int y = 0; y < h; ++y) {
        const int y0 = static_cast<int>(y * sy);
        // A box spans floor(y*sy) to floor((y+1)*sy), clipped to the bitmap and never empty: with
        // sy 6.8, row 1 covers source rows 6 to 12, and when enlarging each box is one source row.
        const int y1 = std::max(y0 + 1, std::min(src.height(), static_cast<int>((y + 1) * sy)));
        for (int x = 0; x < w; ++x) {
            const int x0 = static_cast<int>(x * sx);
            const int x1 = std::max(x0 + 1, std::min(src.width(), static_cast<int>((x + 1) * sx)));
            // Average premultiplied values (correct for edges), then un-premultiply
            // because the renderer blends straight alpha. The integer sums are
            // exact in a double, so this rounds as summing pixel by pixel did.
            double acc[4];
            for (int c = 0; c < 4; ++c) acc[c] = static_cast<double>(src.box(x0, y0, x1, y1, c));
            // n is the pixel count of the box, the divisor for each channel's mean.
            const double n = static_cast<double>((y1 - y0) * (x1 - x0));
            unsigned char* out = dst + (static_cast<size_t>(y) * dst_stride + x) * 4;
            const double a = acc[3] / n;
            for (int c = 0; c < 3; ++c) {
                // Mean colour over mean alpha undoes premultiplication: mean red 64 with mean
                // alpha 128 gives 64*255/128 = 127.5, stored as 128 after adding 0.5; a fully
                // transparent box gets black.
                const double v = a > 0.0 ? (acc[c] / n) * 255.0 / a : 0.0;
                out[c] = static_cast<unsigned char>(std::clamp(v + 0.5, 0.0, 255.0));
            }
            // Alpha stays the plain box mean, rounded the same way.
            out[3] = static_cast<unsigned char>(std::clamp(a + 0.5, 0.0, 255.0));
        }
    }
}

}  // namespace veltrana::ui
