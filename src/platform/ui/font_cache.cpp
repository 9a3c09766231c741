/*
 * Saves a built ImGui font atlas to one file and rebuilds an atlas from it. save fills a Writer
 * with a zeroed header, the key and the payload, then patches the real header, with its sizes and
 * a checksum, over the front. load reads the whole file and checks the header, the checksum and
 * the key. parse then walks the payload with a bounds-checked Reader into a Parsed whose pointers
 * lead back into the file buffer. Only when every part checks out does apply write into the atlas
 * and the extras, so a bad file leaves both as they were.
 */
#include "font_cache.hpp"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>

#include "common/hash.hpp"
#include "font_tables.hpp"
#include "platform/cache_files.hpp"
#include "platform/memory.hpp"

namespace veltrana::ui::font_cache {
namespace {

// Raise when the layout below changes.
constexpr std::uint32_t kFormat = 1;
// Compared byte for byte with the file's first eight bytes; any other start makes the file
// Invalid.
constexpr char kMagic[8] = {'V', 'L', 'T', 'A', 'T', 'L', 'A', 'S'};
// Written in the machine's own order and compared as a number, so a file from a machine of the
// other byte order reads it as 0x04030201 and is rejected.
constexpr std::uint32_t kByteOrder = 0x01020304;
// 8 + 4 + 4 + 8 + 8 + 8 = 40; each field sits at a multiple of its own size, so there is no
// padding, as the static_assert below holds.
constexpr std::size_t kHeaderSize = 40;  // magic, format, byte order, key and payload sizes, checksum
// Caps each side at 32768, so the texel count stays at most 2^30 and a damaged size cannot ask for
// an absurd buffer.
constexpr int kMaxTextureSide = 1 << 15;

// Copied whole to and from the first 40 bytes with memcpy; the checksum covers everything after
// them.
struct Header {
    char magic[8];
    std::uint32_t format;
    std::uint32_t byte_order;
    std::uint64_t key_size;
    std::uint64_t payload_size;
    std::uint64_t checksum;  // of the key and the payload
};
static_assert(sizeof(Header) == kHeaderSize);

// Reads values back; any read past the end makes the whole file invalid.
class Reader {
public:
    // Does not own the bytes: every pointer take() returns stays valid only as long as the buffer
    // given here.
    Reader(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}
    template <class T>
    bool get(T& value) {
        // memcpy rather than a cast, because payload fields follow each other at any byte offset,
        // with no alignment.
        static_assert(std::is_trivially_copyable_v<T>);
        const unsigned char* p = take(sizeof value);
        if (p != nullptr) std::memcpy(&value, p, sizeof value);
        return p != nullptr;
    }
    const unsigned char* take(std::size_t size) {
        // Written as size > size_ - pos_ so that pos_ + size cannot overflow, since pos_ never
        // exceeds size_. Once a read fails, every later one fails too, so callers may check just
        // once.
        if (!ok_ || size > size_ - pos_) {
            ok_ = false;
            return nullptr;
        }
        const unsigned char* p = data_ + pos_;
        pos_ += size;
        return p;
    }
    bool ok() const { return ok_; }
    // parse ends on this, so bytes left over after the last field make the file invalid just as
    // missing ones do.
    bool at_end() const { return ok_ && pos_ == size_; }

private:
    const unsigned char* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};

// The atlas fields that the build sets and drawing reads.
struct AtlasFields {
    ImFontAtlasFlags flags;
    std::int32_t desired_width, glyph_padding;
    std::uint32_t builder_flags;
    std::uint8_t uses_colours;
    std::int32_t width, height;
    float uv_scale[2], uv_white_pixel[2];
    // Four floats per line width from 0 to IM_DRAWLIST_TEX_LINES_WIDTH_MAX, copied from and to
    // TexUvLines.
    float uv_lines[IM_DRAWLIST_TEX_LINES_WIDTH_MAX + 1][4];
    std::int32_t pack_id_cursors, pack_id_lines;
};

struct FontFields {
    float size, scale, ascent, descent;
    std::int32_t total_surface;
    std::uint32_t fallback_char, ellipsis_char;
    std::int16_t ellipsis_count;
    float ellipsis_width, ellipsis_step, fallback_advance;
    // save writes -1 when the font has no fallback glyph, and parse rejects any value outside the
    // glyphs.
    std::int32_t fallback_glyph;  // index in the glyphs
};

struct GlyphFields {
    std::uint32_t codepoint;
    // Only bits 1 and 2 are set by save; parse ignores any others.
    std::uint8_t flags;  // 1: coloured, 2: visible
    float advance, x0, y0, x1, y1, u0, v0, u1, v1;
};

struct ParsedFont {
    FontFields fields;
    std::vector<ImFontGlyph> glyphs;
};

struct Parsed {
    AtlasFields atlas;
    // alpha and each block's texels point into the buffer load holds, so apply must run before
    // load returns and frees it.
    const unsigned char* alpha = nullptr;
    std::vector<std::pair<Block, const unsigned char*>> blocks;  // and their RGBA texels
    std::vector<ParsedFont> fonts;
    Extras extras;
};

// Checks every count and index before apply relies on it, filling only `out`, so a failure at any
// step leaves the atlas alone.
bool parse(Reader& in, Parsed& out) {
    AtlasFields& a = out.atlas;
    if (!in.get(a)) return false;
    if (a.width < 1 || a.height < 1 || a.width > kMaxTextureSide || a.height > kMaxTextureSide) return false;
    const std::size_t texels = static_cast<std::size_t>(a.width) * static_cast<std::size_t>(a.height);
    // A short file makes this null but also fails the reader, so the next get fails and parse
    // returns false before alpha is used.
    out.alpha = in.take(texels);
    std::uint32_t count = 0;
    // Each block covers at least one texel, so more blocks than texels cannot be right; the bound
    // keeps a damaged count from driving the loop.
    if (!in.get(count) || count > texels) return false;
    for (std::uint32_t i = 0; i < count; ++i) {
        Block b{};
        if (!in.get(b)) return false;
        // b.x > width - b.w instead of b.x + b.w > width, so the sum cannot overflow. With x, y ≥
        // 0 and w, h ≥ 1, the block lies inside the texture, which apply's row copies rely on. For
        // example, with width 512 and b.w 16, x passes up to 496.
        if (b.x < 0 || b.y < 0 || b.w < 1 || b.h < 1 || b.x > a.width - b.w || b.y > a.height - b.h) return false;
        const unsigned char* rgba = in.take(static_cast<std::size_t>(b.w) * static_cast<std::size_t>(b.h) * 4);
        if (rgba == nullptr) return false;
        out.blocks.emplace_back(b, rgba);
    }
    // At least one font, because the caller takes entries_.front() once the load succeeds.
    if (!in.get(count) || count < 1 || count > 4096) return false;
    out.fonts.resize(count);
    for (ParsedFont& font : out.fonts) {
        std::uint32_t glyphs = 0;
        // Keeps every glyph index below 0xFFFF, the value (ImWchar)-1 takes as the empty mark of
        // the lookup table when ImWchar is 16 bits.
        if (!in.get(font.fields) || !in.get(glyphs) || glyphs < 1 || glyphs >= 0xFFFF) return false;
        // apply takes &Glyphs[fallback_glyph] without another check.
        if (font.fields.fallback_glyph < 0 || font.fields.fallback_glyph >= static_cast<std::int32_t>(glyphs)) {
            return false;
        }
        font.glyphs.resize(glyphs);
        for (ImFontGlyph& g : font.glyphs) {
            GlyphFields f{};
            // Bounds the code points, and with them the lookup tables, which make_lookup_tables
            // sizes from the highest code point.
            if (!in.get(f) || f.codepoint > IM_UNICODE_CODEPOINT_MAX) return false;
            g.Codepoint = f.codepoint;
            g.Colored = (f.flags & 1) != 0 ? 1 : 0;
            g.Visible = (f.flags & 2) != 0 ? 1 : 0;
            g.AdvanceX = f.advance;
            g.X0 = f.x0, g.Y0 = f.y0, g.X1 = f.x1, g.Y1 = f.y1;
            g.U0 = f.u0, g.V0 = f.v0, g.U1 = f.u1, g.V1 = f.v1;
        }
    }
    // Bounded by the font count, and at least one, for the caller's entries_.front().
    if (!in.get(count) || count < 1 || count > out.fonts.size() * 4) return false;
    out.extras.entries.resize(count);
    for (Entry& e : out.extras.entries) {
        if (!in.get(e.kind) || !in.get(e.size) || !in.get(e.font)) return false;
        // The caller indexes atlas Fonts with `font` directly and casts `kind` to a FontKind, so
        // both are checked here.
        if (e.kind > 2 || e.font < 0 || e.font >= static_cast<std::int32_t>(out.fonts.size())) return false;
    }
    if (!in.get(count) || count > IM_UNICODE_CODEPOINT_MAX) return false;
    out.extras.colour_emoji.resize(count);
    for (char32_t& c : out.extras.colour_emoji) {
        std::uint32_t v = 0;
        if (!in.get(v)) return false;
        c = v;
    }
    // Every field must have been read and nothing may remain.
    return in.at_end();
}

// The lookup tables exactly as ImFont::BuildLookupTable leaves them for these
// glyphs (with their tab glyph already among them), without its other changes.
// They reach the highest code point (an emoji): 1 MB per font, filled once. The
// index is taken from an earlier font with the same glyphs when there is one:
// made and then dropped, each copy left its pages to the allocator's free lists.
void make_lookup_tables(const ImFontAtlas& atlas, ImFont& font) {
    int max_codepoint = 0;
    for (const ImFontGlyph& g : font.Glyphs) max_codepoint = std::max(max_codepoint, static_cast<int>(g.Codepoint));
    // Adopted first, while IndexLookup is still empty, which adopt_lookup_table requires. When it
    // succeeds, the table is shared, so it is neither resized nor refilled below, and other fonts
    // keep reading it.
    const bool shared_index = adopt_lookup_table(atlas, font);
    // One slot per code point up to the highest: a font whose top glyph is U+1F600 gets 128513
    // entries.
    font.IndexAdvanceX.resize(max_codepoint + 1);
    platform::prefault_for_writing(font.IndexAdvanceX.Data, font.IndexAdvanceX.size_in_bytes());
    if (!shared_index) {
        font.IndexLookup.resize(max_codepoint + 1);
        platform::prefault_for_writing(font.IndexLookup.Data, font.IndexLookup.size_in_bytes());
    }
    // ImGui fills with -1, then turns every negative advance into the fallback
    // glyph's (FallbackAdvanceX may since have become the emoji's width).
    const float fallback = font.FallbackGlyph->AdvanceX;
    std::fill(font.IndexAdvanceX.begin(), font.IndexAdvanceX.end(), fallback);
    if (!shared_index) std::fill(font.IndexLookup.begin(), font.IndexLookup.end(), static_cast<ImWchar>(-1));
    // Rebuilt from the glyphs alone, with one bit per 4096 code points.
    std::memset(font.Used4kPagesMap, 0, sizeof(font.Used4kPagesMap));
    for (int i = 0; i < font.Glyphs.Size; ++i) {
        const ImFontGlyph& g = font.Glyphs[i];
        font.IndexAdvanceX[static_cast<int>(g.Codepoint)] = g.AdvanceX < 0.0f ? fallback : g.AdvanceX;
        if (!shared_index) font.IndexLookup[static_cast<int>(g.Codepoint)] = static_cast<ImWchar>(i);
        // For example, U+1F600 is page 31 (128512 / 4096), which sets bit 7 of byte 3.
        const unsigned page = g.Codepoint / 4096;
        font.Used4kPagesMap[page >> 3] |= static_cast<ImU8>(1u << (page & 7));
    }
}

// Runs only after parse succeeded, so every size and index it uses has been checked. It sets the
// atlas fields, rebuilds both textures and each font, then moves the extras out of p.
void apply(Parsed& p, ImFontAtlas& atlas, Extras& extras) {
    const AtlasFields& a = p.atlas;
    atlas.Flags = a.flags;
    atlas.TexDesiredWidth = a.desired_width;
    atlas.TexGlyphPadding = a.glyph_padding;
    atlas.FontBuilderFlags = a.builder_flags;
    atlas.TexPixelsUseColors = a.uses_colours != 0;
    atlas.TexWidth = a.width;
    atlas.TexHeight = a.height;
    atlas.TexUvScale = ImVec2(a.uv_scale[0], a.uv_scale[1]);
    atlas.TexUvWhitePixel = ImVec2(a.uv_white_pixel[0], a.uv_white_pixel[1]);
    for (int i = 0; i <= IM_DRAWLIST_TEX_LINES_WIDTH_MAX; ++i) {
        atlas.TexUvLines[i] = ImVec4(a.uv_lines[i][0], a.uv_lines[i][1], a.uv_lines[i][2], a.uv_lines[i][3]);
    }
    atlas.PackIdMouseCursors = a.pack_id_cursors;
    atlas.PackIdLines = a.pack_id_lines;

    const std::size_t texels = static_cast<std::size_t>(a.width) * static_cast<std::size_t>(a.height);
    atlas.TexPixelsAlpha8 = static_cast<unsigned char*>(IM_ALLOC(texels));
    platform::prefault_for_writing(atlas.TexPixelsAlpha8, texels);
    std::memcpy(atlas.TexPixelsAlpha8, p.alpha, texels);
    // As GetTexDataAsRGBA32 derives it, then the colour blocks over it.
    atlas.TexPixelsRGBA32 = static_cast<unsigned int*>(IM_ALLOC(texels * 4));
    platform::prefault_for_writing(atlas.TexPixelsRGBA32, texels * 4);
    // Every texel starts white with the alpha texture's value as its alpha; the saved blocks then
    // overwrite their rectangles with colour.
    for (std::size_t i = 0; i < texels; ++i) atlas.TexPixelsRGBA32[i] = IM_COL32(255, 255, 255, p.alpha[i]);
    for (const auto& [b, rgba] : p.blocks) {
        for (int y = 0; y < b.h; ++y) {
            // Row y of a block starts at texel (b.y + y) * width + b.x. For example, a block at x
            // 100, y 40 in a 512-wide texture starts its first row at 40 * 512 + 100 = 20580.
            std::memcpy(atlas.TexPixelsRGBA32 + static_cast<std::size_t>(b.y + y) * a.width + b.x,
                        rgba + static_cast<std::size_t>(y) * b.w * 4, static_cast<std::size_t>(b.w) * 4);
        }
    }

    for (ParsedFont& pf : p.fonts) {
        ImFont* font = IM_NEW(ImFont)();
        const FontFields& f = pf.fields;
        font->ContainerAtlas = &atlas;
        font->FontSize = f.size;
        font->Scale = f.scale;
        font->Ascent = f.ascent;
        font->Descent = f.descent;
        font->MetricsTotalSurface = f.total_surface;
        font->FallbackChar = static_cast<ImWchar>(f.fallback_char);
        font->EllipsisChar = static_cast<ImWchar>(f.ellipsis_char);
        font->EllipsisCharCount = f.ellipsis_count;
        font->EllipsisWidth = f.ellipsis_width;
        font->EllipsisCharStep = f.ellipsis_step;
        font->FallbackAdvanceX = f.fallback_advance;
        font->Glyphs.resize(static_cast<int>(pf.glyphs.size()));
        std::copy(pf.glyphs.begin(), pf.glyphs.end(), font->Glyphs.begin());
        // Points into Glyphs, so Glyphs must not grow after this; make_lookup_tables reads its
        // AdvanceX.
        font->FallbackGlyph = &font->Glyphs[f.fallback_glyph];
        make_lookup_tables(atlas, *font);
        // Marked clean so that ImGui does not run BuildLookupTable over the tables just made.
        font->DirtyLookupTables = false;
        // At once, font by font: the fonts' own copies never all exist together.
        (void)share_lookup_table(atlas, *font);
        // After sharing: it replaces IndexAdvanceX and FallbackAdvanceX, which must already be
        // final when the tables are compared.
        trim_advance_table(*font);
        // Added only now, so the sharing calls above compare this font with every font already in
        // Fonts and never reach the font itself.
        atlas.Fonts.push_back(font);
    }
    // The textures were set directly here, so the atlas is marked ready rather than built.
    atlas.TexReady = true;
    extras = std::move(p.extras);
}

}  // namespace

// Writes the payload in the order parse reads it; a change on either side must match the other and
// raise kFormat.
std::optional<std::string> save(const std::filesystem::path& file, std::string_view key, const ImFontAtlas& atlas,
                                const Extras& extras) {
    if (atlas.TexPixelsAlpha8 == nullptr || atlas.TexPixelsRGBA32 == nullptr || atlas.Fonts.empty()) {
        return std::string("atlas incomplet");
    }
    // One buffer, the header patched in at its front: no copy of the megabytes.
    const std::size_t texels = static_cast<std::size_t>(atlas.TexWidth) * static_cast<std::size_t>(atlas.TexHeight);
    std::size_t glyphs = 0;
    for (const ImFont* font : atlas.Fonts) glyphs += static_cast<std::size_t>(font->Glyphs.Size);
    std::size_t colour_texels = 0;
    for (const Block& b : extras.colour_blocks) colour_texels += static_cast<std::size_t>(b.w) * b.h;
    Writer w;
    // The estimate follows each part's size: 9 bytes per entry (kind 1, size 4, font 4), 4 per
    // glyph count and per emoji, and 64 of room for the four other counts.
    w.reserve(kHeaderSize + key.size() + sizeof(AtlasFields) + texels + colour_texels * 4 +
              extras.colour_blocks.size() * sizeof(Block) + atlas.Fonts.size() * (sizeof(FontFields) + 4) +
              glyphs * sizeof(GlyphFields) + extras.entries.size() * 9 + extras.colour_emoji.size() * 4 + 64);
    // A zeroed placeholder, overwritten once the sizes and the checksum are known.
    w.put(Header{});
    w.put_bytes(key.data(), key.size());
    AtlasFields a;
    std::memset(&a, 0, sizeof a);  // padding too: equal atlases, equal files
    a.flags = atlas.Flags;
    a.desired_width = atlas.TexDesiredWidth;
    a.glyph_padding = atlas.TexGlyphPadding;
    a.builder_flags = atlas.FontBuilderFlags;
    a.uses_colours = atlas.TexPixelsUseColors ? 1 : 0;
    a.width = atlas.TexWidth;
    a.height = atlas.TexHeight;
    a.uv_scale[0] = atlas.TexUvScale.x, a.uv_scale[1] = atlas.TexUvScale.y;
    a.uv_white_pixel[0] = atlas.TexUvWhitePixel.x, a.uv_white_pixel[1] = atlas.TexUvWhitePixel.y;
    for (int i = 0; i <= IM_DRAWLIST_TEX_LINES_WIDTH_MAX; ++i) {
        const ImVec4& uv = atlas.TexUvLines[i];
        a.uv_lines[i][0] = uv.x, a.uv_lines[i][1] = uv.y, a.uv_lines[i][2] = uv.z, a.uv_lines[i][3] = uv.w;
    }
    a.pack_id_cursors = atlas.PackIdMouseCursors;
    a.pack_id_lines = atlas.PackIdLines;
    w.put(a);
    w.put_bytes(atlas.TexPixelsAlpha8, texels);
    w.put(static_cast<std::uint32_t>(extras.colour_blocks.size()));
    for (const Block& b : extras.colour_blocks) {
        w.put(b);
        for (int y = 0; y < b.h; ++y) {
            // Copies each block row by row from the RGBA texture, the same rows that apply writes
            // back.
            w.put_bytes(atlas.TexPixelsRGBA32 + static_cast<std::size_t>(b.y + y) * a.width + b.x,
                        static_cast<std::size_t>(b.w) * 4);
        }
    }
    w.put(static_cast<std::uint32_t>(atlas.Fonts.Size));
    for (const ImFont* font : atlas.Fonts) {
        FontFields f;
        std::memset(&f, 0, sizeof f);
        f.size = font->FontSize;
        f.scale = font->Scale;
        f.ascent = font->Ascent;
        f.descent = font->Descent;
        f.total_surface = font->MetricsTotalSurface;
        f.fallback_char = static_cast<std::uint32_t>(font->FallbackChar);
        f.ellipsis_char = static_cast<std::uint32_t>(font->EllipsisChar);
        f.ellipsis_count = font->EllipsisCharCount;
        f.ellipsis_width = font->EllipsisWidth;
        f.ellipsis_step = font->EllipsisCharStep;
        f.fallback_advance = font->FallbackAdvanceX;
        // -1 when there is no fallback glyph; load then rejects the file.
        f.fallback_glyph = font->FallbackGlyph != nullptr ? static_cast<std::int32_t>(font->FallbackGlyph - font->Glyphs.Data) : -1;
        w.put(f);
        w.put(static_cast<std::uint32_t>(font->Glyphs.Size));
        for (const ImFontGlyph& g : font->Glyphs) {
            GlyphFields out;
            std::memset(&out, 0, sizeof out);
            out.codepoint = g.Codepoint;
            out.flags = static_cast<std::uint8_t>((g.Colored ? 1 : 0) | (g.Visible ? 2 : 0));
            out.advance = g.AdvanceX;
            out.x0 = g.X0, out.y0 = g.Y0, out.x1 = g.X1, out.y1 = g.Y1;
            out.u0 = g.U0, out.v0 = g.V0, out.u1 = g.U1, out.v1 = g.V1;
            w.put(out);
        }
    }
    w.put(static_cast<std::uint32_t>(extras.entries.size()));
    for (const Entry& e : extras.entries) {
        // Field by field, 1 + 4 + 4 bytes, so that Entry's padding never reaches the file; parse
        // reads the fields the same way.
        w.put(e.kind);
        w.put(e.size);
        w.put(e.font);
    }
    w.put(static_cast<std::uint32_t>(extras.colour_emoji.size()));
    for (char32_t c : extras.colour_emoji) w.put(static_cast<std::uint32_t>(c));

    std::string data = w.take();
    Header h{};
    std::memcpy(h.magic, kMagic, sizeof kMagic);
    h.format = kFormat;
    h.byte_order = kByteOrder;
    h.key_size = key.size();
    // Everything after the header and the key.
    h.payload_size = data.size() - kHeaderSize - key.size();
    // Over the key and the payload together, so a damaged key also fails the checksum.
    h.checksum = hash_bytes(data.data() + kHeaderSize, data.size() - kHeaderSize);
    std::memcpy(data.data(), &h, sizeof h);
    return platform::write_file_atomically(file, data);
}

// Missing when the file cannot be opened, Invalid for any damage, and Stale when the file is whole
// but was made for another key.
Result load(const std::filesystem::path& file, std::string_view key, ImFontAtlas& atlas, Extras& extras) {
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    if (!in) return Result::Missing;
    const std::streamoff size = in.tellg();
    // Shorter than a header, the file cannot be one of ours.
    if (size < static_cast<std::streamoff>(kHeaderSize)) return Result::Invalid;
    // Not a vector: zero-filling the buffer first would only cost time.
    std::unique_ptr<unsigned char[]> data(new unsigned char[static_cast<std::size_t>(size)]);
    platform::prefault_for_writing(data.get(), static_cast<std::size_t>(size));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(data.get()), size)) return Result::Invalid;

    Header h{};
    std::memcpy(&h, data.get(), sizeof h);
    const std::uint64_t body_size = static_cast<std::uint64_t>(size) - kHeaderSize;
    if (std::memcmp(h.magic, kMagic, sizeof kMagic) != 0 || h.format != kFormat || h.byte_order != kByteOrder ||
        h.key_size > body_size || h.payload_size != body_size - h.key_size) {
        return Result::Invalid;
    }
    const unsigned char* body = data.get() + kHeaderSize;
    // Checked before the key, so damage reads as Invalid, never as Stale.
    if (hash_bytes(body, static_cast<std::size_t>(body_size)) != h.checksum) return Result::Invalid;
    if (std::string_view(reinterpret_cast<const char*>(body), static_cast<std::size_t>(h.key_size)) != key) {
        return Result::Stale;
    }
    // The reader sees only the payload, so at_end means its last byte was consumed.
    Reader reader(body + h.key_size, static_cast<std::size_t>(h.payload_size));
    Parsed parsed;
    if (!parse(reader, parsed)) return Result::Invalid;
    apply(parsed, atlas, extras);
    return Result::Loaded;
}

}  // namespace veltrana::ui::font_cache
