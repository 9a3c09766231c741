// The CPU rasteriser against pixel values worked out by hand: coverage by pixel
// centres, each pixel of a shared edge blended once, clipping, bilinear
// sampling with clamped edges, and glyphs copied texel for texel.
#include "platform/ui/soft_renderer.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

#include <cstdint>
#include <thread>
#include <vector>

namespace veltrana::ui {
namespace {

constexpr std::uint32_t kBlack = 0x000000;

struct Canvas {
    int width, height;
    std::vector<std::uint32_t> pixels;
    Canvas(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h) {}
    SoftTarget target() { return SoftTarget{pixels.data(), width, height, width}; }
    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x] & 0xFFFFFF; }
};

// One draw list over a canvas-sized display, without ImGui's anti-aliasing so
// that the geometry is exactly what the test adds.
class SoftRendererTest : public ::testing::Test {
protected:
    void SetUp() override {
        atlas_.AddFontDefault();
        unsigned char* px = nullptr;
        int w = 0, h = 0;
        atlas_.GetTexDataAsRGBA32(&px, &w, &h);
        font_texture_.emplace(SoftTexture::borrowed(reinterpret_cast<const std::uint32_t*>(px), w, h));
        atlas_.SetTexID(font_texture_->id());
        shared_.TexUvWhitePixel = atlas_.TexUvWhitePixel;
        shared_.Font = atlas_.Fonts[0];
        shared_.FontSize = atlas_.Fonts[0]->FontSize;
        list_ = std::make_unique<ImDrawList>(&shared_);
    }
    void begin(int w, int h) {
        list_->_ResetForNewFrame();
        list_->Flags = ImDrawListFlags_None;  // no anti-aliased fringes
        list_->PushClipRect(ImVec2(0, 0), ImVec2(static_cast<float>(w), static_cast<float>(h)));
        list_->PushTextureID(atlas_.TexID);
    }
    void render(Canvas& c, std::uint32_t clear = kBlack) {
        ImDrawList* lists[] = {list_.get()};
        ImDrawData data;
        data.Valid = true;
        data.CmdListsCount = 1;
        data.CmdLists.push_back(lists[0]);
        data.TotalVtxCount = list_->VtxBuffer.Size;
        data.TotalIdxCount = list_->IdxBuffer.Size;
        data.DisplayPos = ImVec2(0, 0);
        data.DisplaySize = ImVec2(static_cast<float>(c.width), static_cast<float>(c.height));
        data.FramebufferScale = ImVec2(1, 1);
        render_soft(data, c.target(), clear);
    }

    ImFontAtlas atlas_;
    std::optional<SoftTexture> font_texture_;
    ImDrawListSharedData shared_;
    std::unique_ptr<ImDrawList> list_;
};

TEST_F(SoftRendererTest, RectanglesCoverThePixelsWhoseCentresTheyContain) {
    Canvas c(8, 4);
    begin(8, 4);
    list_->AddRectFilled(ImVec2(1.4f, 0.6f), ImVec2(4.5f, 3.0f), IM_COL32(255, 0, 0, 255));
    render(c, 0x102030);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 8; ++x) {
            // Centres x + 0.5 in [1.4, 4.5) and y + 0.5 in [0.6, 3.0).
            const bool inside = x >= 1 && x <= 3 && y >= 1 && y <= 2;
            EXPECT_EQ(c.at(x, y), inside ? 0xFF0000u : 0x102030u) << x << "," << y;
        }
    }
}

// The clear is left out under an opaque rectangle over the whole target (a
// window's background); anything less still starts from the clear colour.
TEST_F(SoftRendererTest, OnlyABackgroundOverTheWholeTargetStandsInForTheClear) {
    struct Case {
        ImVec2 max;
        ImU32 colour;
        std::uint32_t inside, outside;  // expected at (0, 0) and at (7, 3)
    };
    const Case cases[] = {
        {{8, 4}, IM_COL32(0, 255, 0, 255), 0x00FF00u, 0x00FF00u},     // all of it
        {{8, 3.4f}, IM_COL32(0, 255, 0, 255), 0x00FF00u, 0x102030u},  // one row short
        {{8, 4}, IM_COL32(0, 255, 0, 128), 0x089018u, 0x089018u},     // translucent: over the clear
    };
    for (const Case& k : cases) {
        Canvas c(8, 4);
        std::fill(c.pixels.begin(), c.pixels.end(), 0xFFDEADBEu);  // the last frame's pixels
        begin(8, 4);
        list_->AddRectFilled(ImVec2(0, 0), k.max, k.colour);
        render(c, 0x102030);
        EXPECT_EQ(c.at(0, 0), k.inside) << k.max.y;
        EXPECT_EQ(c.at(7, 3), k.outside) << k.max.y;
    }
}

TEST_F(SoftRendererTest, TranslucentColourBlendsOverTheBackground) {
    struct Case {
        ImU32 colour;
        std::uint32_t background, expected;
    };
    const Case cases[] = {
        {IM_COL32(255, 255, 255, 128), 0x000000, 0x808080},
        {IM_COL32(255, 0, 0, 64), 0x0000FF, 0x4000BF},
        {IM_COL32(10, 20, 30, 0), 0x123456, 0x123456},
    };
    // Seven pixels a row: runs are blended four at a time, then one by one.
    for (const Case& k : cases) {
        Canvas c(7, 2);
        begin(7, 2);
        list_->AddRectFilled(ImVec2(0, 0), ImVec2(7, 2), k.colour);
        render(c, k.background);
        for (int x = 0; x < 7; ++x) EXPECT_EQ(c.at(x, 1), k.expected) << std::hex << k.colour << " at " << x;
    }
    // Every channel is round((s·a + d·(255 − a)) / 255), whichever way the run is blended.
    for (const std::uint32_t a : {1u, 37u, 128u, 200u, 254u}) {
        for (const std::uint32_t background : {0x000000u, 0xFF7F01u, 0x3C9AE5u}) {
            const std::uint32_t s[3] = {250, 3, 140};  // red, green, blue
            Canvas c(9, 1);
            begin(9, 1);
            list_->AddRectFilled(ImVec2(0, 0), ImVec2(9, 1), IM_COL32(s[0], s[1], s[2], a));
            render(c, background);
            std::uint32_t expected = 0;
            for (int ch = 0; ch < 3; ++ch) {
                const std::uint32_t d = (background >> (16 - 8 * ch)) & 0xFF;
                const auto v = static_cast<std::uint32_t>(std::lround((s[ch] * a + d * (255 - a)) / 255.0));
                expected |= v << (16 - 8 * ch);
            }
            for (int x = 0; x < 9; ++x) EXPECT_EQ(c.at(x, 0), expected) << "alpha " << a << " at " << x;
        }
    }
}

TEST_F(SoftRendererTest, TrianglesSharingAnEdgeBlendEachPixelOnce) {
    // A translucent quad as a general polygon (not the rectangle fast path), with
    // its diagonal passing exactly through pixel centres.
    Canvas c(16, 16);
    begin(16, 16);
    const ImVec2 quad[] = {{0, 0}, {16, 0}, {16, 16}, {0, 16}};
    list_->AddConvexPolyFilled(quad, 4, IM_COL32(255, 255, 255, 100));
    // A fan of thin triangles meeting at one point: every inner edge is shared.
    const ImVec2 centre(8.5f, 8.5f);
    render(c);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) ASSERT_EQ(c.at(x, y), 0x646464u) << x << "," << y;

    Canvas fan(16, 16);
    begin(16, 16);
    list_->PathClear();
    for (int i = 0; i < 24; ++i) list_->PathLineTo(ImVec2(centre.x + 7.0f * std::cos(i * 0.2618f), centre.y + 7.0f * std::sin(i * 0.2618f)));
    list_->PathFillConvex(IM_COL32(255, 255, 255, 100));
    render(fan);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const std::uint32_t v = fan.at(x, y);
            EXPECT_TRUE(v == 0 || v == 0x646464u) << x << "," << y << " " << std::hex << v;
        }
    EXPECT_EQ(fan.at(8, 8), 0x646464u);
}

TEST_F(SoftRendererTest, PlotColumnsMatchTheSameQuadsDrawnAsTriangles) {
    // A plot's fill: translucent columns 1.3 px wide under a sloping trace. The
    // column fill and the general triangles (same quads, other index order) must
    // cover the same pixels, each once.
    const auto draw = [&](Canvas& c, bool as_columns) {
        begin(c.width, c.height);
        const ImVec2 uv = shared_.TexUvWhitePixel;
        const int n = 30;
        list_->PrimReserve(n * 6, n * 4);
        for (int i = 0; i < n; ++i) {
            const float xa = 1.0f + i * 1.3f, xb = xa + 1.3f;
            const float ya = 4.0f + 6.0f * std::sin(i * 0.4f), yb = 4.0f + 6.0f * std::sin((i + 1) * 0.4f);
            const ImDrawIdx base = static_cast<ImDrawIdx>(list_->_VtxCurrentIdx);
            const ImVec2 p[4] = {{xa, ya}, {xb, yb}, {xb, 20.0f}, {xa, 20.0f}};
            for (const ImVec2& q : p) list_->PrimWriteVtx(q, uv, IM_COL32(255, 255, 255, 100));
            const int order_columns[6] = {0, 1, 2, 0, 2, 3};
            const int order_triangles[6] = {0, 1, 2, 2, 3, 0};
            for (int k : as_columns ? order_columns : order_triangles)
                list_->PrimWriteIdx(static_cast<ImDrawIdx>(base + k));
        }
        render(c);
    };
    Canvas columns(48, 24), triangles(48, 24);
    draw(columns, true);
    draw(triangles, false);
    int lit = 0;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 48; ++x) {
            EXPECT_EQ(columns.at(x, y), triangles.at(x, y)) << x << "," << y;
            const std::uint32_t v = columns.at(x, y);
            EXPECT_TRUE(v == 0 || v == 0x646464u) << x << "," << y;
            lit += v != 0;
        }
    EXPECT_GT(lit, 300);
}

TEST_F(SoftRendererTest, ColoursAreInterpolatedAcrossTriangles) {
    // Black to white across the row, and a fade to transparent over red.
    Canvas c(256, 4);
    begin(256, 4);
    list_->AddRectFilledMultiColor(ImVec2(-0.5f, 0), ImVec2(255.5f, 2), IM_COL32(0, 0, 0, 255), IM_COL32(255, 255, 255, 255),
                                   IM_COL32(255, 255, 255, 255), IM_COL32(0, 0, 0, 255));
    list_->AddRectFilledMultiColor(ImVec2(-0.5f, 2), ImVec2(255.5f, 4), IM_COL32(0, 255, 0, 255), IM_COL32(0, 255, 0, 0),
                                   IM_COL32(0, 255, 0, 0), IM_COL32(0, 255, 0, 255));
    render(c, 0xFF0000);
    for (int x = 0; x < 255; x += 14) {
        EXPECT_NEAR(static_cast<int>(c.at(x, 1) & 0xFF), x, 1) << x;
        EXPECT_EQ(c.at(x, 1) >> 16, c.at(x, 1) & 0xFF) << x;
        const std::uint32_t v = c.at(x, 3);
        EXPECT_NEAR(static_cast<int>((v >> 8) & 0xFF), 255 - x, 1) << x;  // green fades out
        EXPECT_NEAR(static_cast<int>(v >> 16), x, 1) << x;                // the red behind shows through
    }
}

TEST_F(SoftRendererTest, ClipRectanglesLimitDrawing) {
    Canvas c(10, 10);
    begin(10, 10);
    list_->PushClipRect(ImVec2(2, 3), ImVec2(5, 6));
    list_->AddRectFilled(ImVec2(0, 0), ImVec2(10, 10), IM_COL32(0, 255, 0, 255));
    list_->AddTriangleFilled(ImVec2(0, 0), ImVec2(10, 0), ImVec2(0, 10), IM_COL32(0, 0, 255, 255));
    list_->PopClipRect();
    render(c);
    int lit = 0;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            const bool inside = x >= 2 && x < 5 && y >= 3 && y < 6;
            if (!inside) EXPECT_EQ(c.at(x, y), 0u) << x << "," << y;
            lit += c.at(x, y) != 0;
        }
    EXPECT_EQ(lit, 9);
}

TEST_F(SoftRendererTest, ScaledImagesAreBilinearWithClampedEdges) {
    // Black and white texels stretched over four pixels: centres at texel
    // coordinates 0.25, 0.75, 1.25, 1.75.
    const std::uint8_t rgba[] = {0, 0, 0, 255, 255, 255, 255, 255};
    SoftTexture tex(rgba, 2, 1);
    Canvas c(4, 1);
    begin(4, 1);
    list_->AddImage(tex.id(), ImVec2(0, 0), ImVec2(4, 1));
    render(c, 0x0000FF);
    const int expected[] = {0, 64, 191, 255};
    for (int x = 0; x < 4; ++x) {
        const int grey = static_cast<int>(c.at(x, 0) & 0xFF);
        EXPECT_NEAR(grey, expected[x], 1) << x;
        EXPECT_EQ(c.at(x, 0) >> 16, c.at(x, 0) & 0xFF);  // still grey: no channel mixed up
    }

    // The same through the general triangle path (a rotated quad of one colour texel).
    Canvas d(8, 8);
    begin(8, 8);
    const std::uint8_t red[] = {255, 0, 0, 255};
    SoftTexture one(red, 1, 1);
    list_->PushTextureID(one.id());
    list_->AddImageQuad(one.id(), ImVec2(4, 0), ImVec2(8, 4), ImVec2(4, 8), ImVec2(0, 4));
    list_->PopTextureID();
    render(d);
    EXPECT_EQ(d.at(4, 4), 0xFF0000u);
    EXPECT_EQ(d.at(0, 0), 0u);

    // Vertically, between a black and a white row: centres at texel rows 0.25,
    // 0.75, 1.25, 1.75 give (a·(256 − f) + b·f) / 256 exactly, in every column
    // (the first eight four at a time, the ninth alone).
    const std::uint8_t rows[] = {0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255};
    SoftTexture tall(rows, 2, 2);
    Canvas e(9, 4);
    begin(9, 4);
    list_->AddImage(tall.id(), ImVec2(0, 0), ImVec2(9, 4));
    render(e);
    const std::uint32_t grey[] = {0, 63, 191, 255};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 9; ++x) EXPECT_EQ(e.at(x, y), grey[y] * 0x010101u) << x << "," << y;
}

// Resampled rows of a scaled image are kept between frames and found again by
// their texels: a scrolled, changed or resized image still comes out exactly as
// drawn from scratch (on a thread of its own, which keeps nothing yet).
TEST_F(SoftRendererTest, AScaledImageDrawnAgainAfterItsTexelsChangeIsExact) {
    constexpr int kW = 37, kH = 12;
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(kW) * kH * 4);
    const auto fill_rows = [&](int shift, int changed_row) {
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const int source = (y + kH - shift) % kH;  // rows moved down by `shift`
                std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * kW + x) * 4];
                p[0] = static_cast<std::uint8_t>(source * 19 + x * 7);
                p[1] = static_cast<std::uint8_t>(source * 5 + (y == changed_row ? 77 : 0));
                p[2] = static_cast<std::uint8_t>(x * 3);
                p[3] = 255;
            }
    };
    fill_rows(0, -1);
    auto tex = std::make_unique<SoftTexture>(rgba.data(), kW, kH);
    const auto draw = [&](Canvas& c, ImVec2 max) {
        begin(c.width, c.height);
        list_->AddImage(tex->id(), ImVec2(3, 2), max);
        render(c);
    };
    const auto fresh = [&](ImVec2 max) {
        Canvas c(80, 40);
        std::thread([&] { draw(c, max); }).join();
        return c.pixels;
    };
    struct Step {
        int shift, changed_row, width, height;
        ImVec2 max;
        bool replaced = false;  // a new texture, as the waterfall gets at each upload
    };
    // Scrolled, one row changed, drawn smaller, fewer rows, narrower rows (the
    // same texels read with another row length), then new textures scrolled on.
    const Step steps[] = {{0, -1, kW, kH, {70, 35}},       {1, -1, kW, kH, {70, 35}},     {2, 0, kW, kH, {70, 35}},
                          {2, 5, kW, kH, {70, 35}},        {3, -1, kW, kH, {61, 30}},     {3, -1, kW, kH - 4, {61, 30}},
                          {3, -1, kW - 1, kH - 4, {61, 30}}, {4, -1, kW, kH, {70, 35}, true}, {5, 3, kW, kH, {70, 35}, true},
                          {6, -1, kW - 2, kH, {70, 35}, true}};
    for (const Step& step : steps) {
        fill_rows(step.shift, step.changed_row);
        if (step.replaced) {
            auto next = std::make_unique<SoftTexture>(rgba.data(), step.width, step.height);
            tex = std::move(next);  // the old one goes after the new one exists
        } else {
            tex->assign(rgba.data(), step.width, step.height);
        }
        Canvas c(80, 40);
        draw(c, step.max);
        EXPECT_EQ(c.pixels, fresh(step.max)) << "shift " << step.shift << ", changed row " << step.changed_row
                                             << ", " << step.width << " x " << step.height;
    }
}

TEST_F(SoftRendererTest, GlyphsAreCopiedTexelForTexel) {
    Canvas c(40, 20);
    begin(40, 20);
    list_->AddText(ImVec2(2, 2), IM_COL32(255, 200, 0, 255), "W");
    render(c);
    // The glyph's pixels are its texels' alpha times the colour: the brightest
    // reaches the full colour, and the background stays untouched elsewhere.
    const ImFontGlyph* g = atlas_.Fonts[0]->FindGlyph('W');
    ASSERT_NE(g, nullptr);
    std::uint32_t brightest = 0;
    int lit = 0, texels = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x) {
            brightest = std::max(brightest, c.at(x, y));
            lit += c.at(x, y) != 0;
        }
    const int tw = font_texture_->width();
    const int x0 = static_cast<int>(g->U0 * tw + 0.5f), x1 = static_cast<int>(g->U1 * tw + 0.5f);
    const int y0 = static_cast<int>(g->V0 * font_texture_->height() + 0.5f);
    const int y1 = static_cast<int>(g->V1 * font_texture_->height() + 0.5f);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) texels += (font_texture_->pixels()[y * tw + x] >> 24) != 0;
    EXPECT_EQ(brightest, 0xFFC800u);
    EXPECT_EQ(lit, texels);
}

// Frames drawn into the same target one after the other: each drawn only inside
// the rectangle that changed must give the pixels of a whole redraw, and that
// rectangle must be the change's alone (a moving meter redraws the meter).
TEST_F(SoftRendererTest, OnlyTheChangedRectangleIsDrawnAgainAndTheResultIsTheWholeFrame) {
    constexpr int kW = 120, kH = 60;
    const std::uint8_t red[4] = {255, 0, 0, 255}, blue[4] = {0, 0, 255, 255};
    // With a window background over all of it (no clear needed) and without.
    for (const bool background : {true, false}) {
        SCOPED_TRACE(background ? "background" : "clear colour");
        SoftTexture image(red, 1, 1);
        struct Look {
            ImU32 bar;
            float bar_end;
            const char* text;
        };
        const auto frame = [&](const Look& look) {
            begin(kW, kH);
            if (background) list_->AddRectFilled(ImVec2(0, 0), ImVec2(kW, kH), IM_COL32(20, 20, 30, 255));
            list_->AddText(ImVec2(4, 2), IM_COL32(255, 255, 255, 255), "Signal");
            list_->AddRectFilled(ImVec2(4, 30), ImVec2(look.bar_end, 38), look.bar);
            list_->AddText(ImVec2(70, 26), IM_COL32(0, 230, 118, 255), look.text);
            list_->PushTextureID(image.id());
            list_->AddImage(image.id(), ImVec2(100, 44), ImVec2(116, 56));
            list_->PopTextureID();
            list_->AddRectFilled(ImVec2(4, 50), ImVec2(40, 56), IM_COL32(200, 200, 0, 255));  // drawn after
        };
        const auto data_of = [&] {
            ImDrawData data;
            data.Valid = true;
            data.CmdListsCount = 1;
            data.CmdLists.push_back(list_.get());
            data.DisplaySize = ImVec2(kW, kH);
            data.FramebufferScale = ImVec2(1, 1);
            return data;
        };
        SoftDamage damage;
        // Drawn frame after frame, each inside its damage only, over whatever the surface held.
        Canvas kept(kW, kH);
        std::fill(kept.pixels.begin(), kept.pixels.end(), 0xFFDEADBEu);
        const Look first{IM_COL32(0, 230, 118, 255), 40, "S5"};
        frame(first);
        ImDrawData d = data_of();
        EXPECT_EQ(damage.next(d, kW, kH, kBlack), (SoftRect{0, 0, kW, kH})) << "nothing known yet: all of it";
        render_soft(d, kept.target(), kBlack);

        struct Step {
            const char* what;
            Look look;
            bool texture_changes;
            SoftRect within;  // where the damage must lie
        };
        const Step steps[] = {
            {"more segments lit", {IM_COL32(0, 230, 118, 255), 52, "S5"}, false, {0, 26, 60, 42}},
            {"another colour", {IM_COL32(255, 215, 0, 255), 52, "S5"}, false, {0, 26, 60, 42}},
            {"a longer text", {IM_COL32(255, 215, 0, 255), 52, "S9 +10dB"}, false, {60, 20, kW, 44}},
            {"the image's new pixels", {IM_COL32(255, 215, 0, 255), 52, "S9 +10dB"}, true, {96, 40, kW, kH}},
        };
        for (const Step& step : steps) {
            SCOPED_TRACE(step.what);
            if (step.texture_changes) image.assign(blue, 1, 1);
            frame(step.look);
            d = data_of();
            const SoftRect r = damage.next(d, kW, kH, kBlack);
            ASSERT_FALSE(r.empty());
            EXPECT_GE(r.x0, step.within.x0);
            EXPECT_GE(r.y0, step.within.y0);
            EXPECT_LE(r.x1, step.within.x1);
            EXPECT_LE(r.y1, step.within.y1);
            render_soft(d, kept.target(), kBlack, &r);
            Canvas whole(kW, kH);
            render_soft(d, whole.target(), kBlack);
            ASSERT_EQ(kept.pixels, whole.pixels);
        }
        // The same picture again: nothing to draw. Forgotten, or another size: all of it.
        EXPECT_TRUE(damage.next(d, kW, kH, kBlack).empty());
        damage.forget();
        EXPECT_EQ(damage.next(d, kW, kH, kBlack), (SoftRect{0, 0, kW, kH}));
        EXPECT_EQ(damage.next(d, kW, kH - 1, kBlack), (SoftRect{0, 0, kW, kH - 1}));
    }
}

}  // namespace
}  // namespace veltrana::ui
