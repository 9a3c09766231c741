#include "soft_renderer.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <vector>

#include "common/hash.hpp"

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define VELTRANA_SOFT_SSE2 1
#endif

namespace veltrana::ui {

void SoftTexture::assign(const std::uint8_t* rgba, int width, int height) {
    width_ = std::max(0, width);
    height_ = std::max(0, height);
    pixels_.resize(static_cast<std::size_t>(width_) * height_);
    if (rgba != nullptr && !pixels_.empty()) std::memcpy(pixels_.data(), rgba, pixels_.size() * 4);
    view_ = pixels_.data();
    ++version_;
}

namespace {

// Written into the top byte: the image may be a surface with an alpha channel,
// and a compositor must not see it as transparent.
constexpr std::uint32_t kOpaque = 0xFF000000u;

// x·y/255, rounded, for bytes.
inline std::uint32_t mul8(std::uint32_t x, std::uint32_t y) {
    const std::uint32_t t = x * y + 128;
    return (t + (t >> 8)) >> 8;
}

struct Rgba {
    std::uint32_t r, g, b, a;
};

inline Rgba unpack(std::uint32_t c) { return {c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF, c >> 24}; }

inline Rgba modulate(Rgba c, std::uint32_t texel) {
    if (texel == 0xFFFFFFFFu) return c;
    // Glyph texels are white with coverage in alpha.
    if ((texel | 0xFF000000u) == 0xFFFFFFFFu) return {c.r, c.g, c.b, mul8(c.a, texel >> 24)};
    return {mul8(c.r, texel & 0xFF), mul8(c.g, (texel >> 8) & 0xFF), mul8(c.b, (texel >> 16) & 0xFF),
            mul8(c.a, texel >> 24)};
}

// Straight alpha over an opaque XRGB pixel: (s·a + d·(255 − a)) / 255, rounded,
// red and blue side by side in one word.
inline void blend(std::uint32_t& dst, Rgba s) {
    if (s.a == 0) return;
    if (s.a == 255) {
        dst = kOpaque | (s.r << 16) | (s.g << 8) | s.b;
        return;
    }
    const std::uint32_t ia = 255 - s.a;
    std::uint32_t rb = ((s.r << 16) | s.b) * s.a + (dst & 0x00FF00FFu) * ia + 0x00800080u;
    rb = ((rb + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
    std::uint32_t g = s.g * s.a + ((dst >> 8) & 0xFF) * ia + 0x80;
    g = ((g + (g >> 8)) >> 8) & 0xFF;
    dst = kOpaque | rb | (g << 8);
}

// A run of one opaque pixel value, four at a time where the CPU has SSE2 (GCC
// leaves std::fill of 32-bit words scalar here).
inline void fill_span(std::uint32_t* dst, int n, std::uint32_t value) {
    int i = 0;
#ifdef VELTRANA_SOFT_SSE2
    const __m128i v = _mm_set1_epi32(static_cast<int>(value));
    for (; i + 4 <= n; i += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), v);
#endif
    for (; i < n; ++i) dst[i] = value;
}

// `blend` of one colour over a run of pixels, four at a time where the CPU has
// SSE2 (every x86-64 one), with the same arithmetic and so the same bytes.
inline void blend_span(std::uint32_t* dst, int n, Rgba s) {
    if (s.a == 0 || n <= 0) return;
    if (s.a == 255) {
        fill_span(dst, n, kOpaque | (s.r << 16) | (s.g << 8) | s.b);
        return;
    }
    int i = 0;
#ifdef VELTRANA_SOFT_SSE2
    if (n < 4) {  // a plot's fill column: not worth the set-up
        for (; i < n; ++i) blend(dst[i], s);
        return;
    }
    // Bytes B, G, R, X of two pixels as 16-bit lanes: d·(255 − a) + (s·a + 128).
    const auto lane = [&](std::uint32_t c) { return static_cast<short>(c * s.a + 128); };
    const __m128i add = _mm_setr_epi16(lane(s.b), lane(s.g), lane(s.r), 0, lane(s.b), lane(s.g), lane(s.r), 0);
    const __m128i ia = _mm_set1_epi16(static_cast<short>(255 - s.a));
    const __m128i zero = _mm_setzero_si128();
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(kOpaque));
    const auto half = [&](__m128i d) {
        const __m128i t = _mm_add_epi16(_mm_mullo_epi16(d, ia), add);
        return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
    };
    for (; i + 4 <= n; i += 4) {
        auto* p = reinterpret_cast<__m128i*>(dst + i);
        const __m128i d = _mm_loadu_si128(p);
        const __m128i out = _mm_packus_epi16(half(_mm_unpacklo_epi8(d, zero)), half(_mm_unpackhi_epi8(d, zero)));
        _mm_storeu_si128(p, _mm_or_si128(out, opaque));
    }
#endif
    for (; i < n; ++i) blend(dst[i], s);
}

struct Clip {
    int x0, y0, x1, y1;  // pixels [x0, x1) × [y0, y1)
};

// Bilinear lookup with clamped edges; `s`, `t` in texels (centres at +0.5).
inline std::uint32_t sample(const SoftTexture& tex, float s, float t) {
    const int w = tex.width();
    const int h = tex.height();
    const float x = s - 0.5f;
    const float y = t - 0.5f;
    const float fx0 = std::floor(x);
    const float fy0 = std::floor(y);
    const auto fx = static_cast<std::uint32_t>((x - fx0) * 256.0f);
    const auto fy = static_cast<std::uint32_t>((y - fy0) * 256.0f);
    const int x0 = std::clamp(static_cast<int>(fx0), 0, w - 1);
    const int x1 = std::clamp(static_cast<int>(fx0) + 1, 0, w - 1);
    const int y0 = std::clamp(static_cast<int>(fy0), 0, h - 1);
    const int y1 = std::clamp(static_cast<int>(fy0) + 1, 0, h - 1);
    const std::uint32_t* p = tex.pixels();
    const std::uint32_t c00 = p[y0 * w + x0], c10 = p[y0 * w + x1];
    const std::uint32_t c01 = p[y1 * w + x0], c11 = p[y1 * w + x1];
    if (c00 == c10 && c00 == c01 && c00 == c11) return c00;
    std::uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const std::uint32_t a = (c00 >> shift) & 0xFF, b = (c10 >> shift) & 0xFF;
        const std::uint32_t c = (c01 >> shift) & 0xFF, d = (c11 >> shift) & 0xFF;
        const std::uint32_t top = a * (256 - fx) + b * fx;
        const std::uint32_t bottom = c * (256 - fx) + d * fx;
        const std::uint32_t v = (top * (256 - fy) + bottom * fy + 32768) >> 16;
        out |= std::min(v, 255u) << shift;
    }
    return out;
}

class Rasteriser {
public:
    Rasteriser(const SoftTarget& target, ImVec2 origin, ImVec2 scale)
        : t_(target), origin_(origin), scale_(scale), limit_{0, 0, target.width, target.height} {}
    // Nothing is drawn outside this rectangle.
    void limit(const SoftRect& r) {
        limit_ = Clip{std::max(0, r.x0), std::max(0, r.y0), std::min(t_.width, r.x1), std::min(t_.height, r.y1)};
    }

    void draw(const ImDrawList& list, const ImDrawCmd& cmd) {
        if (!begin_command(cmd)) return;
        const ImDrawVert* vtx = list.VtxBuffer.Data + cmd.VtxOffset;
        const ImDrawIdx* idx = list.IdxBuffer.Data + cmd.IdxOffset;
        const unsigned count = cmd.ElemCount;
        // Drawing a part of the target (the rectangle that changed): most
        // triangles lie outside it and are passed over at the cost of a compare.
        const bool limited = clip_.x0 > 0 || clip_.y0 > 0 || clip_.x1 < t_.width || clip_.y1 < t_.height;
        const float lx0 = (clip_.x0 - 1) / scale_.x + origin_.x, lx1 = (clip_.x1 + 1) / scale_.x + origin_.x;
        const float ly0 = (clip_.y0 - 1) / scale_.y + origin_.y, ly1 = (clip_.y1 + 1) / scale_.y + origin_.y;
        unsigned i = 0;
        while (i + 3 <= count) {
            if (limited) {
                const ImVec2 &a = vtx[idx[i]].pos, &b = vtx[idx[i + 1]].pos, &c = vtx[idx[i + 2]].pos;
                if ((a.x < lx0 && b.x < lx0 && c.x < lx0) || (a.x > lx1 && b.x > lx1 && c.x > lx1) ||
                    (a.y < ly0 && b.y < ly0 && c.y < ly0) || (a.y > ly1 && b.y > ly1 && c.y > ly1)) {
                    i += 3;
                    continue;
                }
            }
            if (i + 6 <= count && (try_rect(vtx, idx + i) || try_column_quad(vtx, idx + i))) {
                i += 6;
                continue;
            }
            triangle(vtx[idx[i]], vtx[idx[i + 1]], vtx[idx[i + 2]]);
            i += 3;
        }
    }

    // Whether the command starts with an opaque one-colour rectangle over the
    // whole target (or the part of it drawn), inside its clip rectangle.
    bool covers_target(const ImDrawList& list, const ImDrawCmd& cmd) {
        if (cmd.UserCallback != nullptr || cmd.ElemCount < 6 || !begin_command(cmd)) return false;
        if (clip_.x0 > limit_.x0 || clip_.y0 > limit_.y0 || clip_.x1 < limit_.x1 || clip_.y1 < limit_.y1) return false;
        const auto r = axis_rect(list.VtxBuffer.Data + cmd.VtxOffset, list.IdxBuffer.Data + cmd.IdxOffset);
        if (!r || r->a.uv.x != r->c.uv.x || r->a.uv.y != r->c.uv.y) return false;
        const Rgba colour = tex_ == nullptr ? unpack(r->a.col) : modulate(unpack(r->a.col), texel_at(r->a.uv));
        return colour.a == 255 && first_centre(r->p0.x) <= limit_.x0 && first_centre(r->p0.y) <= limit_.y0 &&
               first_centre(r->p1.x) >= limit_.x1 && first_centre(r->p1.y) >= limit_.y1;
    }

private:
    ImVec2 at(const ImDrawVert& v) const {
        return ImVec2((v.pos.x - origin_.x) * scale_.x, (v.pos.y - origin_.y) * scale_.y);
    }
    std::uint32_t* row(int y) const { return t_.pixels + static_cast<std::ptrdiff_t>(y) * t_.stride; }

    // Six indices that make one quad a-b-c-d as ImGui writes it (triangles
    // a-b-c and a-c-d), all four corners of one colour.
    struct Quad {
        const ImDrawVert &a, &b, &c, &d;
    };
    static std::optional<Quad> one_colour_quad(const ImDrawVert* vtx, const ImDrawIdx* idx) {
        if (idx[3] != idx[0] || idx[4] != idx[2]) return std::nullopt;
        const ImDrawVert& a = vtx[idx[0]];
        const ImDrawVert& b = vtx[idx[1]];
        const ImDrawVert& c = vtx[idx[2]];
        const ImDrawVert& d = vtx[idx[5]];
        if (a.col != b.col || a.col != c.col || a.col != d.col) return std::nullopt;
        return Quad{a, b, c, d};
    }

    // The clip rectangle in pixels and the texture of a command; false when it
    // can show nothing.
    bool begin_command(const ImDrawCmd& cmd) {
        const ImVec4& cr = cmd.ClipRect;
        const float cx0 = (cr.x - origin_.x) * scale_.x, cy0 = (cr.y - origin_.y) * scale_.y;
        const float cx1 = (cr.z - origin_.x) * scale_.x, cy1 = (cr.w - origin_.y) * scale_.y;
        if (cx1 <= cx0 || cy1 <= cy0) return false;
        clip_ = Clip{std::max(limit_.x0, static_cast<int>(cx0)), std::max(limit_.y0, static_cast<int>(cy0)),
                     std::min(limit_.x1, static_cast<int>(cx1)), std::min(limit_.y1, static_cast<int>(cy1))};
        if (clip_.x1 <= clip_.x0 || clip_.y1 <= clip_.y0) return false;
        tex_ = SoftTexture::from_id(cmd.TextureId);
        if (tex_ != nullptr && (tex_->width() <= 0 || tex_->height() <= 0)) tex_ = nullptr;
        return true;
    }

    // The first pixel whose centre is at or past `v`: a span [p0, p1) covers the
    // pixels from first_centre(p0) up to, not including, first_centre(p1).
    static int first_centre(float v) { return static_cast<int>(std::ceil(v - 0.5f)); }

    // A one-colour axis-aligned quad as ImGui's rectangles (PrimRect, PrimRectUV)
    // write it, from its top-left corner a to its bottom-right corner c.
    struct Rect {
        const ImDrawVert &a, &c;
        ImVec2 p0, p1;
    };
    std::optional<Rect> axis_rect(const ImDrawVert* vtx, const ImDrawIdx* idx) const {
        const auto q = one_colour_quad(vtx, idx);
        if (!q) return std::nullopt;
        const ImDrawVert &a = q->a, &b = q->b, &c = q->c, &d = q->d;
        if (a.pos.y != b.pos.y || b.pos.x != c.pos.x || c.pos.y != d.pos.y || d.pos.x != a.pos.x) return std::nullopt;
        if (a.uv.y != b.uv.y || b.uv.x != c.uv.x || c.uv.y != d.uv.y || d.uv.x != a.uv.x) return std::nullopt;
        const ImVec2 p0 = at(a), p1 = at(c);
        if (!(p0.x < p1.x && p0.y < p1.y)) return std::nullopt;
        return Rect{a, c, p0, p1};
    }

    // ImGui's rectangles are filled directly.
    bool try_rect(const ImDrawVert* vtx, const ImDrawIdx* idx) {
        const auto r = axis_rect(vtx, idx);
        if (!r) return false;
        const ImDrawVert &a = r->a, &c = r->c;
        const ImVec2 p0 = r->p0, p1 = r->p1;
        const int x0 = std::max(clip_.x0, first_centre(p0.x));
        const int x1 = std::min(clip_.x1, first_centre(p1.x));
        const int y0 = std::max(clip_.y0, first_centre(p0.y));
        const int y1 = std::min(clip_.y1, first_centre(p1.y));
        if (x0 >= x1 || y0 >= y1) return true;
        const Rgba colour = unpack(a.col);
        if (colour.a == 0) return true;
        if (tex_ == nullptr || (a.uv.x == c.uv.x && a.uv.y == c.uv.y)) {
            const Rgba s = tex_ == nullptr ? colour : modulate(colour, texel_at(a.uv));
            fill(x0, y0, x1, y1, s);
            return true;
        }
        const float w = static_cast<float>(tex_->width());
        const float h = static_cast<float>(tex_->height());
        // Texel coordinate per pixel centre, linear in x and in y.
        const float ds = (c.uv.x - a.uv.x) * w / (p1.x - p0.x);
        const float dt = (c.uv.y - a.uv.y) * h / (p1.y - p0.y);
        const float s0 = a.uv.x * w + (x0 + 0.5f - p0.x) * ds;
        const float t0 = a.uv.y * h + (y0 + 0.5f - p0.y) * dt;
        const auto aligned = [](float step, float start) {
            return std::fabs(step - 1.0f) < 1e-4f && std::fabs(start - 0.5f - std::round(start - 0.5f)) < 1e-3f;
        };
        if (aligned(ds, s0) && aligned(dt, t0)) {
            // One texel per pixel (glyphs, images drawn at their size): a copy.
            const int sx = static_cast<int>(std::lround(s0 - 0.5f));
            const int sy = static_cast<int>(std::lround(t0 - 0.5f));
            const int tw = tex_->width();
            const int th = tex_->height();
            for (int y = y0; y < y1; ++y) {
                const int ty = std::clamp(sy + (y - y0), 0, th - 1);
                const std::uint32_t* src = tex_->pixels() + static_cast<std::ptrdiff_t>(ty) * tw;
                std::uint32_t* dst = row(y);
                for (int x = x0; x < x1; ++x) {
                    const std::uint32_t texel = src[std::clamp(sx + (x - x0), 0, tw - 1)];
                    if ((texel >> 24) == 0) continue;
                    blend(dst[x], modulate(colour, texel));
                }
            }
            return true;
        }
        scaled_image(x0, y0, x1, y1, s0, ds, t0, dt, colour);
        return true;
    }

    // A scaled image (the waterfall): bilinear like `sample`, each texture row
    // resampled across once. Resampled rows are kept from frame to frame, found
    // again by their texels: a waterfall moves down by one row per sweep, so all
    // its other rows were resampled the frame before.
    void scaled_image(int x0, int y0, int x1, int y1, float s0, float ds, float t0, float dt, Rgba colour) {
        const int n = x1 - x0;
        const int tw = tex_->width();
        const int th = tex_->height();
        RowCache& cache = row_cache();
        cache.prepare(tw, th, n, s0, ds);
        if (cache.columns.empty()) {
            cache.columns.resize(static_cast<std::size_t>(n));
            for (int i = 0; i < n; ++i) {
                const float x = s0 + i * ds - 0.5f;
                const float f0 = std::floor(x);
                const int c = static_cast<int>(std::clamp(f0, -1.0f, static_cast<float>(tw)));
                cache.columns[i] = Column{std::clamp(c, 0, tw - 1), std::clamp(c + 1, 0, tw - 1),
                                          static_cast<std::uint32_t>((x - f0) * 256.0f)};
            }
        }
        // Two lanes per word: red and blue, green and alpha.
        const auto lerp = [](std::uint32_t a, std::uint32_t b, std::uint32_t f) {
            const std::uint32_t rb = ((a & 0x00FF00FFu) * (256 - f) + (b & 0x00FF00FFu) * f) >> 8;
            const std::uint32_t ga = (((a >> 8) & 0x00FF00FFu) * (256 - f) + ((b >> 8) & 0x00FF00FFu) * f) >> 8;
            return (rb & 0x00FF00FFu) | ((ga & 0x00FF00FFu) << 8);
        };
        const bool white = colour.r == 255 && colour.g == 255 && colour.b == 255 && colour.a == 255;
        // Rows are kept in the target's byte order (opaque texels then come out as
        // 0xFFRRGGBB), so that the vertical step is a plain byte blend. Each
        // texture row is looked up once per image drawn.
        cache.this_image.assign(static_cast<std::size_t>(th), nullptr);
        const auto resampled = [&](int ty) -> const RowCache::Row& {
            const RowCache::Row*& seen = cache.this_image[static_cast<std::size_t>(ty)];
            if (seen != nullptr) return *seen;
            const std::uint32_t* src = tex_->pixels() + static_cast<std::ptrdiff_t>(ty) * tw;
            bool fresh = false;
            RowCache::Row& row = cache.row_for(src, tw, n, fresh);
            seen = &row;
            if (!fresh) return row;
            std::uint32_t alpha = 0xFF;
            for (int i = 0; i < n; ++i) {
                const Column& c = cache.columns[i];
                const std::uint32_t t = lerp(src[c.x0], src[c.x1], c.f);
                alpha &= t >> 24;
                row.out[i] = (t & 0xFF00FF00u) | ((t & 0xFF) << 16) | ((t >> 16) & 0xFF);
            }
            row.opaque = alpha == 0xFF;
            return row;
        };
        for (int y = y0; y < y1; ++y) {
            const float t = t0 + (y - y0) * dt - 0.5f;
            const float f0 = std::floor(t);
            const int r = static_cast<int>(std::clamp(f0, -1.0f, static_cast<float>(th)));
            const auto fy = static_cast<std::uint32_t>((t - f0) * 256.0f);
            const RowCache::Row& ra = resampled(std::clamp(r, 0, th - 1));
            const RowCache::Row& rb = resampled(std::clamp(r + 1, 0, th - 1));
            const std::uint32_t* top = ra.out.data();
            const std::uint32_t* bottom = rb.out.data();
            std::uint32_t* dst = row(y) + x0;
            if (white && ra.opaque && rb.opaque) {
                // Byte by byte: (a·(256 − f) + b·f) / 256, which never leaves 16 bits.
                const auto* a = reinterpret_cast<const std::uint8_t*>(top);
                const auto* b = reinterpret_cast<const std::uint8_t*>(bottom);
                auto* d = reinterpret_cast<std::uint8_t*>(dst);
                const std::uint16_t wa = static_cast<std::uint16_t>(256 - fy), wb = static_cast<std::uint16_t>(fy);
                int j = 0;
#ifdef VELTRANA_SOFT_SSE2
                const __m128i va = _mm_set1_epi16(static_cast<short>(wa)), vb = _mm_set1_epi16(static_cast<short>(wb));
                const __m128i zero = _mm_setzero_si128();
                const auto mix = [&](__m128i x, __m128i y) {
                    return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(x, va), _mm_mullo_epi16(y, vb)), 8);
                };
                for (; j + 16 <= 4 * n; j += 16) {
                    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + j));
                    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + j));
                    const __m128i lo = mix(_mm_unpacklo_epi8(x, zero), _mm_unpacklo_epi8(y, zero));
                    const __m128i hi = mix(_mm_unpackhi_epi8(x, zero), _mm_unpackhi_epi8(y, zero));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + j), _mm_packus_epi16(lo, hi));
                }
#endif
                for (; j < 4 * n; ++j)
                    d[j] = static_cast<std::uint8_t>((static_cast<std::uint16_t>(a[j] * wa) + static_cast<std::uint16_t>(b[j] * wb)) >> 8);
                continue;
            }
            for (int i = 0; i < n; ++i) {
                const std::uint32_t x = lerp(top[i], bottom[i], fy);  // 0xAARRGGBB
                const std::uint32_t texel = (x & 0xFF00FF00u) | ((x & 0xFF) << 16) | ((x >> 16) & 0xFF);
                blend(dst[i], modulate(colour, texel));
            }
        }
    }

    // A one-colour quad a-b-c-d with vertical sides a-d and b-c (a plot's fill
    // under its trace: hundreds of columns a pixel or two wide), filled column by
    // column between its top and bottom edges. Neighbours sharing a side split
    // its pixels as the triangle rule does: centres in [left, right).
    bool try_column_quad(const ImDrawVert* vtx, const ImDrawIdx* idx) {
        const auto q = one_colour_quad(vtx, idx);
        if (!q) return false;
        const ImDrawVert &a = q->a, &b = q->b, &c = q->c, &d = q->d;
        if (a.pos.x != d.pos.x || b.pos.x != c.pos.x || !(a.pos.x < b.pos.x)) return false;
        const bool one_texel = a.uv.x == b.uv.x && a.uv.x == c.uv.x && a.uv.x == d.uv.x && a.uv.y == b.uv.y &&
                               a.uv.y == c.uv.y && a.uv.y == d.uv.y;
        if (!one_texel) return false;
        const ImVec2 pa = at(a), pb = at(b), pc = at(c), pd = at(d);
        Rgba colour = unpack(a.col);
        if (tex_ != nullptr) colour = modulate(colour, texel_at(a.uv));
        if (colour.a == 0) return true;
        const int x0 = std::max(clip_.x0, static_cast<int>(std::ceil(pa.x - 0.5f)));
        const int x1 = std::min(clip_.x1, static_cast<int>(std::ceil(pb.x - 0.5f)));
        const float top_slope = (pb.y - pa.y) / (pb.x - pa.x);
        const float bottom_slope = (pc.y - pd.y) / (pc.x - pd.x);
        for (int x = x0; x < x1; ++x) {
            const float xc = x + 0.5f;
            float top = pa.y + (xc - pa.x) * top_slope;
            float bottom = pd.y + (xc - pd.x) * bottom_slope;
            if (top > bottom) std::swap(top, bottom);
            const int y0 = std::max(clip_.y0, static_cast<int>(std::ceil(top - 0.5f)));
            const int y1 = std::min(clip_.y1, static_cast<int>(std::ceil(bottom - 0.5f)));
            if (y0 < y1) fill(x, y0, x + 1, y1, colour);
        }
        return true;
    }

    void fill(int x0, int y0, int x1, int y1, Rgba s) {
        if (s.a == 0) return;
        if (s.a == 255) {
            const std::uint32_t v = kOpaque | (s.r << 16) | (s.g << 8) | s.b;
            for (int y = y0; y < y1; ++y) fill_span(row(y) + x0, x1 - x0, v);
            return;
        }
        for (int y = y0; y < y1; ++y) blend_span(row(y) + x0, x1 - x0, s);
    }

    // Coverage is decided in exact integer arithmetic on a 1/256-pixel grid (as
    // GPUs do): E(p) = A·x + B·y + C, positive inside, and a pixel centre on an
    // edge belongs to the triangle for which that edge is a left or top one. So
    // triangles sharing an edge or a vertex never blend a pixel twice.
    struct Edge {
        std::int64_t a, b, c;
    };
    static Edge edge(std::int64_t px, std::int64_t py, std::int64_t qx, std::int64_t qy) {
        Edge e{py - qy, qx - px, 0};
        e.c = -(e.a * px + e.b * py);
        return e;
    }
    static std::int64_t floor_div(std::int64_t n, std::int64_t d) {  // d > 0
        const std::int64_t q = n / d;
        return (n % d != 0 && n < 0) ? q - 1 : q;
    }
    static std::int64_t ceil_div(std::int64_t n, std::int64_t d) { return -floor_div(-n, d); }
    // Nearest 1/256 pixel (llround is a library call, and this runs per vertex).
    static std::int64_t to_grid(float v) {
        const float t = v * 256.0f;
        return static_cast<std::int64_t>(t < 0 ? t - 0.5f : t + 0.5f);
    }

    void triangle(const ImDrawVert& v0, const ImDrawVert& v1, const ImDrawVert& v2) {
        const ImDrawVert* v[3] = {&v0, &v1, &v2};
        std::int64_t X[3], Y[3];
        for (int i = 0; i < 3; ++i) {
            const ImVec2 p = at(*v[i]);
            // Far outside any window (a scrolled-away item): too big for the grid.
            if (!(std::fabs(p.x) < 32768.0f && std::fabs(p.y) < 32768.0f)) return;
            X[i] = to_grid(p.x);
            Y[i] = to_grid(p.y);
        }
        std::int64_t area = (X[1] - X[0]) * (Y[2] - Y[0]) - (Y[1] - Y[0]) * (X[2] - X[0]);
        if (area == 0) return;
        if (area < 0) {
            std::swap(X[1], X[2]);
            std::swap(Y[1], Y[2]);
            std::swap(v[1], v[2]);
            area = -area;
        }
        if ((v[0]->col >> 24) == 0 && (v[1]->col >> 24) == 0 && (v[2]->col >> 24) == 0) return;
        // Edge i faces vertex i; its value over the area is that vertex's weight.
        const Edge e[3] = {edge(X[1], Y[1], X[2], Y[2]), edge(X[2], Y[2], X[0], Y[0]), edge(X[0], Y[0], X[1], Y[1])};
        const auto pixel_floor = [](std::int64_t sub) { return static_cast<int>(floor_div(sub, 256)); };
        const int ya = std::max(clip_.y0, pixel_floor(std::min({Y[0], Y[1], Y[2]})));
        const int yb = std::min(clip_.y1, pixel_floor(std::max({Y[0], Y[1], Y[2]})) + 1);
        const int xa = std::max(clip_.x0, pixel_floor(std::min({X[0], X[1], X[2]})));
        const int xb = std::min(clip_.x1, pixel_floor(std::max({X[0], X[1], X[2]})) + 1);
        if (xa >= xb || ya >= yb) return;

        const bool flat = v[0]->col == v[1]->col && v[0]->col == v[2]->col;
        const bool plain_uv = tex_ == nullptr || (v[0]->uv.x == v[1]->uv.x && v[0]->uv.x == v[2]->uv.x &&
                                                  v[0]->uv.y == v[1]->uv.y && v[0]->uv.y == v[2]->uv.y);
        const Rgba c[3] = {unpack(v[0]->col), unpack(v[1]->col), unpack(v[2]->col)};
        const std::uint32_t fixed_texel = tex_ == nullptr ? 0xFFFFFFFFu : texel_at(v[0]->uv);
        const Rgba flat_colour = modulate(c[0], plain_uv ? fixed_texel : 0xFFFFFFFFu);
        const double inv = 1.0 / static_cast<double>(area);
        const float tw = tex_ != nullptr ? static_cast<float>(tex_->width()) : 0.0f;
        const float th = tex_ != nullptr ? static_cast<float>(tex_->height()) : 0.0f;

        // Colour-only triangles (anti-aliased fringes): each channel is a plane over
        // the pixels, c(x, y) = c(xa, ya) + gx·(x − xa) + gy·(y − ya), stepped in
        // 16.16 fixed point along a row.
        struct Plane {
            float at, gx, gy;
        } plane[4]{};
        std::int32_t step[4]{};
        const bool gradient = plain_uv && !flat;
        // Fringes of anti-aliased shapes fade one colour out: only alpha varies, and
        // a constant channel's plane gives that channel exactly.
        const bool alpha_only = gradient && c[0].r == c[1].r && c[0].r == c[2].r && c[0].g == c[1].g &&
                                c[0].g == c[2].g && c[0].b == c[1].b && c[0].b == c[2].b;
        if (gradient) {
            const std::int64_t PX = 256 * static_cast<std::int64_t>(xa) + 128;
            const std::int64_t PY = 256 * static_cast<std::int64_t>(ya) + 128;
            const double w0 = static_cast<double>(e[0].a * PX + e[0].b * PY + e[0].c) * inv;
            const double w1 = static_cast<double>(e[1].a * PX + e[1].b * PY + e[1].c) * inv;
            const double w0x = static_cast<double>(e[0].a * 256) * inv, w1x = static_cast<double>(e[1].a * 256) * inv;
            const double w0y = static_cast<double>(e[0].b * 256) * inv, w1y = static_cast<double>(e[1].b * 256) * inv;
            const std::uint32_t Rgba::*channel[4] = {&Rgba::r, &Rgba::g, &Rgba::b, &Rgba::a};
            for (int k = alpha_only ? 3 : 0; k < 4; ++k) {
                const double c0 = c[0].*channel[k], c1 = c[1].*channel[k], c2 = c[2].*channel[k];
                plane[k] = Plane{static_cast<float>(c2 + (c0 - c2) * w0 + (c1 - c2) * w1),
                                 static_cast<float>((c0 - c2) * w0x + (c1 - c2) * w1x),
                                 static_cast<float>((c0 - c2) * w0y + (c1 - c2) * w1y)};
                step[k] = static_cast<std::int32_t>(std::clamp(plane[k].gx, -256.0f, 256.0f) * 65536.0f);
            }
        }

        // A centre exactly on an edge counts when a·X + b·Y + c + bias >= 0.
        std::int64_t bias[3];
        for (int i = 0; i < 3; ++i) bias[i] = (e[i].a > 0 || (e[i].a == 0 && e[i].b > 0)) ? 0 : -1;
        // Narrow triangles (a spectrum trace is hundreds of them) test each centre
        // of the box; wide ones find each row's span by division.
        const bool narrow = xb - xa <= 8;
        for (int y = ya; y < yb; ++y) {
            const std::int64_t PY = 256 * static_cast<std::int64_t>(y) + 128;
            int first = xa;
            int last = xb - 1;
            if (narrow) {
                const std::int64_t PX = 256 * static_cast<std::int64_t>(xa) + 128;
                std::int64_t E[3];
                for (int i = 0; i < 3; ++i) E[i] = e[i].a * PX + e[i].b * PY + e[i].c + bias[i];
                first = xb;
                last = xa - 1;
                for (int x = xa; x < xb; ++x) {
                    if ((E[0] | E[1] | E[2]) >= 0) {
                        first = std::min(first, x);
                        last = x;
                    }
                    for (int i = 0; i < 3; ++i) E[i] += e[i].a * 256;
                }
            } else {
                for (int i = 0; i < 3; ++i) {
                    const Edge& ed = e[i];
                    const std::int64_t k = ed.b * PY + ed.c + bias[i];  // at X = 0
                    if (ed.a == 0) {
                        if (k < 0) first = last + 1;
                        continue;
                    }
                    // Centres are at X = 256·x + 128; inside where a·X + k >= 0.
                    if (ed.a > 0) {
                        const std::int64_t x = ceil_div(ceil_div(-k, ed.a) - 128, 256);
                        first = static_cast<int>(std::clamp<std::int64_t>(x, first, last + 1));
                    } else {
                        const std::int64_t x = floor_div(floor_div(k, -ed.a) - 128, 256);
                        last = static_cast<int>(std::clamp<std::int64_t>(x, first - 1, last));
                    }
                }
            }
            if (first > last) continue;
            std::uint32_t* dst = row(y);
            if (flat && plain_uv) {
                blend_span(dst + first, last - first + 1, flat_colour);
                continue;
            }
            if (alpha_only) {
                const float start = plane[3].at + plane[3].gx * static_cast<float>(first - xa) +
                                    plane[3].gy * static_cast<float>(y - ya);
                std::int32_t acc = static_cast<std::int32_t>((std::clamp(start, -1.0f, 256.0f) + 0.5f) * 65536.0f);
                for (int x = first; x <= last; ++x, acc += step[3]) {
                    const auto alpha = static_cast<std::uint32_t>(std::clamp(acc >> 16, 0, 255));
                    blend(dst[x], modulate(Rgba{c[0].r, c[0].g, c[0].b, alpha}, fixed_texel));
                }
                continue;
            }
            if (gradient) {
                std::int32_t acc[4];
                for (int k = 0; k < 4; ++k) {
                    const float start = plane[k].at + plane[k].gx * static_cast<float>(first - xa) +
                                        plane[k].gy * static_cast<float>(y - ya);
                    acc[k] = static_cast<std::int32_t>((std::clamp(start, -1.0f, 256.0f) + 0.5f) * 65536.0f);
                }
                const auto byte = [](std::int32_t v) { return static_cast<std::uint32_t>(std::clamp(v >> 16, 0, 255)); };
                for (int x = first; x <= last; ++x) {
                    blend(dst[x], modulate(Rgba{byte(acc[0]), byte(acc[1]), byte(acc[2]), byte(acc[3])}, fixed_texel));
                    for (int k = 0; k < 4; ++k) acc[k] += step[k];
                }
                continue;
            }
            const std::int64_t PX = 256 * static_cast<std::int64_t>(first) + 128;
            float w0 = static_cast<float>(static_cast<double>(e[0].a * PX + e[0].b * PY + e[0].c) * inv);
            float w1 = static_cast<float>(static_cast<double>(e[1].a * PX + e[1].b * PY + e[1].c) * inv);
            const float d0 = static_cast<float>(static_cast<double>(e[0].a * 256) * inv);
            const float d1 = static_cast<float>(static_cast<double>(e[1].a * 256) * inv);
            for (int x = first; x <= last; ++x, w0 += d0, w1 += d1) {
                const float w2 = 1.0f - w0 - w1;
                Rgba s = c[0];
                if (!flat) {
                    const auto mix = [&](std::uint32_t a, std::uint32_t b, std::uint32_t cc) {
                        const float f = a * w0 + b * w1 + cc * w2;
                        return static_cast<std::uint32_t>(std::clamp(f + 0.5f, 0.0f, 255.0f));
                    };
                    s = Rgba{mix(c[0].r, c[1].r, c[2].r), mix(c[0].g, c[1].g, c[2].g),
                             mix(c[0].b, c[1].b, c[2].b), mix(c[0].a, c[1].a, c[2].a)};
                }
                const float u = v[0]->uv.x * w0 + v[1]->uv.x * w1 + v[2]->uv.x * w2;
                const float vv = v[0]->uv.y * w0 + v[1]->uv.y * w1 + v[2]->uv.y * w2;
                blend(dst[x], modulate(s, sample(*tex_, u * tw, vv * th)));
            }
        }
    }

    // Most shapes use one texel (the atlas's white one): remembered, not resampled.
    std::uint32_t texel_at(ImVec2 uv) {
        if (tex_ != last_tex_ || uv.x != last_uv_.x || uv.y != last_uv_.y) {
            last_tex_ = tex_;
            last_uv_ = uv;
            last_texel_ = sample(*tex_, uv.x * tex_->width(), uv.y * tex_->height());
        }
        return last_texel_;
    }
    const SoftTexture* last_tex_ = nullptr;
    ImVec2 last_uv_{-1, -1};
    std::uint32_t last_texel_ = 0;

    struct Column {
        int x0, x1;
        std::uint32_t f;
    };
    // Resampled rows of the last scaled image, by their source texels (compared
    // in full, so a row is never taken for another). Which texture they came from
    // does not matter: the waterfall gets a new texture at every upload. One per
    // thread: drawing runs on the GUI thread, tests may draw elsewhere.
    struct RowCache {
        struct Row {
            std::uint64_t hash = 0;
            std::vector<std::uint32_t> src;  // the texels it was made from
            std::vector<std::uint32_t> out;
            bool opaque = false;
            std::uint64_t used = 0;
        };
        int texture_width = 0, texture_rows = 0, width = 0;
        float s0 = 0, ds = 0;
        std::unordered_map<std::uint64_t, std::size_t> by_hash;
        std::vector<const Row*> this_image;  // by texture row
        std::vector<Column> columns;
        std::vector<Row> rows;
        std::size_t capacity = 0;
        std::uint64_t clock = 0;

        // Starts over when the image is drawn at another size or place.
        void prepare(int tw, int th, int n, float start, float step) {
            if (tw != texture_width || th != texture_rows || n != width || start != s0 || step != ds) {
                texture_width = tw;
                texture_rows = th;
                width = n;
                s0 = start;
                ds = step;
                columns.clear();
                rows.clear();
                by_hash.clear();
                // A frame uses at most `th` rows, so one more always leaves a row
                // this frame has not used to replace; never more, so references to
                // rows stay valid while a frame is drawn.
                capacity = static_cast<std::size_t>(th + 2);
                rows.reserve(capacity);
            }
            ++clock;
        }
        // The kept row made from these texels, or a row to fill (`fresh`): a new
        // one, or the one used longest ago (never one of this frame's).
        Row& row_for(const std::uint32_t* src, int count, int n, bool& fresh) {
            const std::uint64_t h = hash_bytes(src, static_cast<std::size_t>(count) * 4);
            if (const auto it = by_hash.find(h); it != by_hash.end()) {
                Row& r = rows[it->second];
                if (static_cast<int>(r.src.size()) == count &&
                    std::memcmp(r.src.data(), src, static_cast<std::size_t>(count) * 4) == 0) {
                    r.used = clock;
                    fresh = false;
                    return r;
                }
            }
            Row* slot = nullptr;
            if (rows.size() < capacity) {
                slot = &rows.emplace_back();
            } else {
                slot = &*std::min_element(rows.begin(), rows.end(),
                                          [](const Row& a, const Row& b) { return a.used < b.used; });
                if (const auto it = by_hash.find(slot->hash); it != by_hash.end() && &rows[it->second] == slot)
                    by_hash.erase(it);
            }
            slot->hash = h;
            by_hash[h] = static_cast<std::size_t>(slot - rows.data());
            slot->src.assign(src, src + count);
            slot->out.resize(static_cast<std::size_t>(n));
            slot->used = clock;
            fresh = true;
            return *slot;
        }
    };
    static RowCache& row_cache() {
        thread_local RowCache cache;
        return cache;
    }
    SoftTarget t_;
    ImVec2 origin_;
    ImVec2 scale_;
    Clip clip_{};
    Clip limit_;
    const SoftTexture* tex_ = nullptr;
};

}  // namespace

void render_soft(const ImDrawData& data, const SoftTarget& target, std::uint32_t clear, const SoftRect* only) {
    if (target.pixels == nullptr || target.width <= 0 || target.height <= 0) return;
    Rasteriser raster(target, data.DisplayPos, data.FramebufferScale);
    SoftRect r{0, 0, target.width, target.height};
    if (only != nullptr) {
        r = SoftRect{std::max(0, only->x0), std::max(0, only->y0), std::min(target.width, only->x1),
                     std::min(target.height, only->y1)};
        if (r.empty()) return;
        raster.limit(r);
    }
    // A window's background is an opaque rectangle over all of it, drawn first:
    // clearing under it would only be written over.
    const bool covered = data.Valid && data.CmdListsCount > 0 && !data.CmdLists[0]->CmdBuffer.empty() &&
                         raster.covers_target(*data.CmdLists[0], data.CmdLists[0]->CmdBuffer[0]);
    if (!covered) {
        for (int y = r.y0; y < r.y1; ++y)
            fill_span(target.pixels + static_cast<std::ptrdiff_t>(y) * target.stride + r.x0, r.x1 - r.x0,
                      kOpaque | (clear & 0xFFFFFFu));
    }
    if (!data.Valid) return;
    for (int n = 0; n < data.CmdListsCount; ++n) {
        const ImDrawList* list = data.CmdLists[n];
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            if (cmd.UserCallback != nullptr) {
                if (cmd.UserCallback != ImDrawCallback_ResetRenderState) cmd.UserCallback(list, &cmd);
                continue;
            }
            raster.draw(*list, cmd);
        }
    }
}

SoftRect SoftDamage::next(const ImDrawData& data, int width, int height, std::uint32_t clear) {
    const SoftRect whole{0, 0, width, height};
    next_.clear();
    bool drawable = data.Valid;
    const ImVec2 o = data.DisplayPos, sc = data.FramebufferScale;
    for (int n = 0; drawable && n < data.CmdListsCount; ++n) {
        const ImDrawList* list = data.CmdLists[n];
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            if (cmd.UserCallback != nullptr) {
                // What a callback draws is not known here.
                if (cmd.UserCallback != ImDrawCallback_ResetRenderState) drawable = false;
                continue;
            }
            const ImVec4& cr = cmd.ClipRect;
            const auto bound = [](float v) { return static_cast<int>(std::clamp(v, -30000.0f, 30000.0f)); };
            const SoftRect clip{bound((cr.x - o.x) * sc.x) - 1, bound((cr.y - o.y) * sc.y) - 1,
                                bound((cr.z - o.x) * sc.x) + 1, bound((cr.w - o.y) * sc.y) + 1};
            const SoftTexture* tex = SoftTexture::from_id(cmd.TextureId);
            std::uint64_t head = 0x9E3779B97F4A7C15ull;
            const auto mix = [](std::uint64_t h, std::uint64_t v) {
                h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
                return h * 0xFF51AFD7ED558CCDull;
            };
            std::uint32_t words[4];
            std::memcpy(words, &cr, sizeof words);
            for (auto w : words) head = mix(head, w);
            head = mix(head, reinterpret_cast<std::uintptr_t>(tex));
            head = mix(head, tex != nullptr ? tex->version() : 0);
            const ImDrawVert* vtx = list->VtxBuffer.Data + cmd.VtxOffset;
            const ImDrawIdx* idx = list->IdxBuffer.Data + cmd.IdxOffset;
            // Independent multiplies, not a chain: this runs for every triangle of every frame.
            const auto vertex_print = [](const ImDrawVert& v) {
                static_assert(sizeof(ImDrawVert) == 20, "position, uv and colour");
                std::uint64_t a, b;
                std::uint32_t c;
                std::memcpy(&a, &v, 8);
                std::memcpy(&b, reinterpret_cast<const char*>(&v) + 8, 8);
                std::memcpy(&c, reinterpret_cast<const char*>(&v) + 16, 4);
                const std::uint64_t hb = b * 0xC2B2AE3D27D4EB4Full;
                return (a * 0x9E3779B185EBCA87ull) ^ ((hb << 29) | (hb >> 35)) ^ (c * 0x165667B19E3779F9ull);
            };
            const auto truncate = [](float v) { return static_cast<int>(std::clamp(v, -30000.0f, 30000.0f)); };
            for (unsigned i = 0; i + 3 <= cmd.ElemCount; i += 3) {
                const ImDrawVert& v0 = vtx[idx[i]];
                const ImDrawVert& v1 = vtx[idx[i + 1]];
                const ImDrawVert& v2 = vtx[idx[i + 2]];
                const std::uint64_t h1 = vertex_print(v1), h2 = vertex_print(v2);
                const std::uint64_t h = mix(
                    head ^ vertex_print(v0) ^ ((h1 << 21) | (h1 >> 43)) ^ ((h2 << 42) | (h2 >> 22)), 0);
                const float x0 = std::min({v0.pos.x, v1.pos.x, v2.pos.x}),
                            x1 = std::max({v0.pos.x, v1.pos.x, v2.pos.x});
                const float y0 = std::min({v0.pos.y, v1.pos.y, v2.pos.y}),
                            y1 = std::max({v0.pos.y, v1.pos.y, v2.pos.y});
                // A pixel is drawn when its centre is inside: truncated, two more on each
                // side cover it (and no floor calls).
                SoftRect box{truncate((x0 - o.x) * sc.x) - 2, truncate((y0 - o.y) * sc.y) - 2,
                             truncate((x1 - o.x) * sc.x) + 2, truncate((y1 - o.y) * sc.y) + 2};
                box = SoftRect{std::max({box.x0, clip.x0, 0}), std::max({box.y0, clip.y0, 0}),
                               std::min({box.x1, clip.x1, width}), std::min({box.y1, clip.y1, height})};
                next_.push_back({h, box});
            }
        }
    }
    const bool same_target = known_ && width == width_ && height == height_ && clear == clear_;
    known_ = drawable;
    width_ = width, height_ = height, clear_ = clear;
    std::swap(last_, next_);  // last_ is this frame's from here on, next_ the one before
    if (!same_target || !drawable) return whole;
    const std::vector<Triangle>& before = next_;
    const std::vector<Triangle>& now = last_;
    std::size_t first = 0;
    const std::size_t common = std::min(before.size(), now.size());
    while (first < common && before[first].print == now[first].print) ++first;
    std::size_t tail = 0;
    while (tail < common - first && before[before.size() - 1 - tail].print == now[now.size() - 1 - tail].print) ++tail;
    SoftRect damage{width, height, 0, 0};
    const auto add = [&](const std::vector<Triangle>& tris) {
        for (std::size_t i = first; i + tail < tris.size(); ++i) {
            const SoftRect& b = tris[i].box;
            if (b.empty()) continue;
            damage = SoftRect{std::min(damage.x0, b.x0), std::min(damage.y0, b.y0), std::max(damage.x1, b.x1),
                              std::max(damage.y1, b.y1)};
        }
    };
    add(before);
    add(now);
    return damage.empty() ? SoftRect{} : damage;
}

}  // namespace veltrana::ui
