#pragma once
// Text contrast as the user sees it: the frame's draw data is painted by the
// program's CPU renderer with every glyph left out, which is what lies behind
// the text, and each glyph's colour is weighed against the pixels under its
// ink (the texels of the glyph that are at least half covered). Contrast is the
// ratio of relative luminances, (L1 + 0.05) / (L2 + 0.05), as for the web's
// accessibility rules; a translucent text is first laid over its background.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/soft_renderer.hpp"

namespace veltrana::testing {

inline double channel_luminance(int c) {
    const double s = c / 255.0;
    return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
}
inline double luminance(int r, int g, int b) {
    return 0.2126 * channel_luminance(r) + 0.7152 * channel_luminance(g) + 0.0722 * channel_luminance(b);
}
inline double contrast_ratio(double l1, double l2) {
    if (l1 < l2) std::swap(l1, l2);
    return (l1 + 0.05) / (l2 + 0.05);
}

// One run of glyphs of one colour on one line, with the worst glyph of it.
struct TextRun {
    std::string text;         // the glyphs found in the atlas, '?' for a clipped one
    ImU32 colour = 0;         // as drawn (ImGui's RGBA order)
    std::uint32_t behind = 0; // 0xRRGGBB, the mean under the worst glyph's ink
    double ratio = 1e9;       // the worst glyph's
    ImVec2 at{};
};

inline std::string hex_rgb(std::uint32_t rgb) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "#%06X", rgb & 0xFFFFFF);
    return buf;
}
inline std::string describe(const TextRun& r) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f:1", r.ratio);
    const std::uint32_t fg = ((r.colour & 0xFF) << 16) | (r.colour & 0xFF00) | ((r.colour >> 16) & 0xFF);
    return "\"" + r.text + "\" " + hex_rgb(fg) + " on " + hex_rgb(r.behind) + " = " + buf;
}

class ContrastMeter {
public:
    explicit ContrastMeter(ImFontAtlas& atlas) : atlas_(atlas) {
        unsigned char* texels = nullptr;
        atlas.GetTexDataAsRGBA32(&texels, &width_, &height_);
        texels_ = reinterpret_cast<const std::uint32_t*>(texels);
        soft_ = ui::SoftTexture::borrowed(texels_, width_, height_);
        // Each baked glyph by the top-left corner of its texels, to spell the runs.
        for (ImFont* font : atlas.Fonts) {
            for (const ImFontGlyph& g : font->Glyphs) {
                if (g.Visible) names_[key(g.U0, g.V0)] = g.Codepoint;
            }
        }
    }

    // The atlas texture as the renderer reads it; the id to draw with.
    ImTextureID texture_id() { return soft_.id(); }

    // Every text of the frame, drawn with texture_id() as the atlas's id.
    std::vector<TextRun> measure(const ImDrawData& data) {
        const int w = static_cast<int>(data.DisplaySize.x), h = static_cast<int>(data.DisplaySize.y);
        std::vector<TextRun> runs;
        if (w <= 0 || h <= 0) return runs;
        // The frame without its glyphs: whole, and up to each draw list (a popup
        // over a window's text hides it; that text is not measured).
        std::vector<ImDrawList*> lists;
        for (int i = 0; i < data.CmdListsCount; ++i) {
            ImDrawList* copy = data.CmdLists[i]->CloneOutput();
            for (int v = 0; v + 3 < copy->VtxBuffer.Size;) {
                if (is_glyph(copy->VtxBuffer[v])) {
                    for (int k = 0; k < 4; ++k) copy->VtxBuffer[v + k].col &= ~IM_COL32_A_MASK;
                    v += 4;
                } else {
                    ++v;
                }
            }
            lists.push_back(copy);
        }
        const auto paint = [&](int count) {
            ImDrawData bare = data;
            bare.CmdLists.clear();
            for (int i = 0; i < count; ++i) bare.CmdLists.push_back(lists[static_cast<std::size_t>(i)]);
            bare.CmdListsCount = count;
            std::vector<std::uint32_t> image(static_cast<std::size_t>(w) * h);
            ui::render_soft(bare, ui::SoftTarget{image.data(), w, h, w}, 0);
            return image;
        };
        const std::vector<std::uint32_t> pixels = paint(data.CmdListsCount);
        std::vector<std::vector<std::uint32_t>> below;
        for (int i = 0; i < data.CmdListsCount; ++i) below.push_back(paint(i + 1));
        for (ImDrawList* l : lists) IM_DELETE(l);

        const ImVec2 origin = data.DisplayPos;
        for (int i = 0; i < data.CmdListsCount; ++i) {
            const ImDrawList& list = *data.CmdLists[i];
            TextRun run;
            float run_y = -1, run_right = -1;
            const auto flush = [&] {
                if (!run.text.empty()) runs.push_back(run);
                run = TextRun{};
            };
            for (const ImDrawCmd& cmd : list.CmdBuffer) {
                if (cmd.UserCallback != nullptr || cmd.TextureId != texture_id()) continue;
                const ImVec4 clip = cmd.ClipRect;
                // Glyph quads are four vertices in a row; the command's indices point into them.
                const unsigned first = cmd.VtxOffset + (cmd.ElemCount ? min_index(list, cmd) : 0);
                const unsigned last = cmd.VtxOffset + (cmd.ElemCount ? max_index(list, cmd) : 0);
                for (unsigned v = first; v + 3 <= last;) {
                    const ImDrawVert& a = list.VtxBuffer[static_cast<int>(v)];
                    if (!is_glyph(a) || (a.col >> IM_COL32_A_SHIFT) == 0) {
                        ++v;
                        continue;
                    }
                    const ImDrawVert& c = list.VtxBuffer[static_cast<int>(v + 2)];
                    Glyph g = ink(a, c, clip, origin, pixels, below[static_cast<std::size_t>(i)], w, h);
                    v += 4;
                    if (g.pixels == 0 || g.coloured || g.covered) continue;
                    if (run.text.empty() || a.col != run.colour || std::fabs(a.pos.y - run_y) > 6 ||
                        a.pos.x < run_right - 2 || a.pos.x > run_right + 12) {
                        flush();
                        run.colour = a.col;
                        run.at = a.pos;
                    }
                    if (!run.text.empty() && a.pos.x > run_right + 2.5f) run.text += ' ';
                    run_y = a.pos.y;
                    run_right = c.pos.x;
                    run.text += spell(a.uv);
                    const double ratio = g.ratio(a.col);
                    if (ratio < run.ratio) {
                        run.ratio = ratio;
                        run.behind = g.mean_rgb();
                    }
                }
            }
            flush();
        }
        return runs;
    }

private:
    struct Glyph {
        double r = 0, g = 0, b = 0;
        int pixels = 0;
        bool coloured = false;
        bool covered = false;  // by a later draw list
        std::uint32_t mean_rgb() const {
            const auto c = [&](double s) { return static_cast<std::uint32_t>(std::lround(s / pixels)); };
            return (c(r) << 16) | (c(g) << 8) | c(b);
        }
        double ratio(ImU32 col) const {
            const std::uint32_t bg = mean_rgb();
            const int br = (bg >> 16) & 0xFF, bgg = (bg >> 8) & 0xFF, bb = bg & 0xFF;
            const double a = ((col >> IM_COL32_A_SHIFT) & 0xFF) / 255.0;
            const auto over = [&](int fg, int under) { return static_cast<int>(std::lround(fg * a + under * (1 - a))); };
            const double lt = luminance(over((col >> IM_COL32_R_SHIFT) & 0xFF, br),
                                        over((col >> IM_COL32_G_SHIFT) & 0xFF, bgg), over((col >> IM_COL32_B_SHIFT) & 0xFF, bb));
            return contrast_ratio(lt, luminance(br, bgg, bb));
        }
    };

    static std::uint64_t key(float u, float v) {
        return (static_cast<std::uint64_t>(std::lround(u * 1e6)) << 32) | static_cast<std::uint64_t>(std::lround(v * 1e6));
    }
    bool is_glyph(const ImDrawVert& v) const {
        const ImVec2 white = atlas_.TexUvWhitePixel;
        return std::fabs(v.uv.x - white.x) > 1e-6f || std::fabs(v.uv.y - white.y) > 1e-6f;
    }
    std::string spell(ImVec2 uv) const {
        const auto it = names_.find(key(uv.x, uv.y));
        if (it == names_.end()) return "?";
        const unsigned cp = it->second;
        std::string out;
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
        return out;
    }
    static unsigned min_index(const ImDrawList& l, const ImDrawCmd& cmd) {
        unsigned m = ~0u;
        for (unsigned i = 0; i < cmd.ElemCount; ++i) m = std::min<unsigned>(m, l.IdxBuffer[static_cast<int>(cmd.IdxOffset + i)]);
        return m;
    }
    static unsigned max_index(const ImDrawList& l, const ImDrawCmd& cmd) {
        unsigned m = 0;
        for (unsigned i = 0; i < cmd.ElemCount; ++i) m = std::max<unsigned>(m, l.IdxBuffer[static_cast<int>(cmd.IdxOffset + i)]);
        return m + 1;
    }

    // The pixels under the glyph's ink, its top-left vertex `a` and bottom-right `c`.
    Glyph ink(const ImDrawVert& a, const ImDrawVert& c, const ImVec4& clip, ImVec2 origin,
              const std::vector<std::uint32_t>& pixels, const std::vector<std::uint32_t>& below, int w,
              int h) const {
        Glyph g;
        const float x0 = std::max(a.pos.x, clip.x), y0 = std::max(a.pos.y, clip.y);
        const float x1 = std::min(c.pos.x, clip.z), y1 = std::min(c.pos.y, clip.w);
        const float qw = c.pos.x - a.pos.x, qh = c.pos.y - a.pos.y;
        if (qw <= 0 || qh <= 0) return g;
        for (int py = static_cast<int>(std::floor(y0)); py < static_cast<int>(std::ceil(y1)); ++py) {
            for (int px = static_cast<int>(std::floor(x0)); px < static_cast<int>(std::ceil(x1)); ++px) {
                const int sx = px - static_cast<int>(origin.x), sy = py - static_cast<int>(origin.y);
                if (sx < 0 || sy < 0 || sx >= w || sy >= h) continue;
                const float u = a.uv.x + (px + 0.5f - a.pos.x) / qw * (c.uv.x - a.uv.x);
                const float v = a.uv.y + (py + 0.5f - a.pos.y) / qh * (c.uv.y - a.uv.y);
                const int tx = std::clamp(static_cast<int>(u * width_), 0, width_ - 1);
                const int ty = std::clamp(static_cast<int>(v * height_), 0, height_ - 1);
                const std::uint32_t texel = texels_[static_cast<std::size_t>(ty) * width_ + tx];
                if ((texel >> 24) < 128) continue;
                // Glyph texels are white with coverage in alpha; colour emoji are not.
                if ((texel & 0xFFFFFF) != 0xFFFFFF) g.coloured = true;
                const std::uint32_t p = pixels[static_cast<std::size_t>(sy) * w + sx];
                if (p != below[static_cast<std::size_t>(sy) * w + sx]) g.covered = true;
                g.r += (p >> 16) & 0xFF;
                g.g += (p >> 8) & 0xFF;
                g.b += p & 0xFF;
                ++g.pixels;
            }
        }
        return g;
    }

    ImFontAtlas& atlas_;
    const std::uint32_t* texels_ = nullptr;
    int width_ = 0, height_ = 0;
    ui::SoftTexture soft_{nullptr, 0, 0};
    std::map<std::uint64_t, unsigned> names_;
};

}  // namespace veltrana::testing
