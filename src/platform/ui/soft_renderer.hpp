#pragma once
// ImGui draw data rasterised on the CPU into a 32-bit XRGB image (blue in the
// low byte), the layout of SDL's window surfaces on X11 and Windows.
//
// Under a software GL (Mesa llvmpipe) every GL context costs tens of megabytes
// and a shader compile, and each frame pays the rasteriser's fixed overhead;
// our windows are small and mostly flat rectangles and text, which a CPU loop
// fills faster and with no GL library loaded at all.
//
// Blending is ImGui's: colour = vertex colour × texel, straight alpha over an
// opaque image. Textures are sampled bilinearly with clamped edges (as GL_LINEAR
// with GL_CLAMP_TO_EDGE); texel-aligned quads such as glyphs are copied exactly.
#include <imgui.h>

#include <cstdint>
#include <vector>

namespace veltrana::ui {

// RGBA8 pixels, red in the low byte (ImGui's IM_COL32 order).
class SoftTexture {
public:
    SoftTexture(const std::uint8_t* rgba, int width, int height) { assign(rgba, width, height); }
    SoftTexture(SoftTexture&&) noexcept = default;  // a moved vector keeps its buffer: the view stays valid
    SoftTexture& operator=(SoftTexture&&) noexcept = default;
    SoftTexture(const SoftTexture&) = delete;
    SoftTexture& operator=(const SoftTexture&) = delete;
    // Pixels that stay owned by someone else and outlive the texture (the font
    // atlas keeps its own: no second copy of several megabytes).
    static SoftTexture borrowed(const std::uint32_t* pixels, int width, int height) {
        SoftTexture t(nullptr, 0, 0);
        t.view_ = pixels;
        t.width_ = width;
        t.height_ = height;
        return t;
    }
    void assign(const std::uint8_t* rgba, int width, int height);
    // Grows at each assign: the same commands then draw another picture.
    std::uint32_t version() const { return version_; }
    int width() const { return width_; }
    int height() const { return height_; }
    const std::uint32_t* pixels() const { return view_; }
    ImTextureID id() { return static_cast<ImTextureID>(this); }
    static SoftTexture* from_id(ImTextureID id) { return static_cast<SoftTexture*>(id); }

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<std::uint32_t> pixels_;
    const std::uint32_t* view_ = nullptr;
    std::uint32_t version_ = 0;
};

struct SoftTarget {
    std::uint32_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;  // in pixels
};

// Pixels [x0, x1) x [y0, y1) of a target.
struct SoftRect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
    bool operator==(const SoftRect&) const = default;
};

// Clears the target to `clear` (0xRRGGBB) and draws the draw data into it; with
// `only`, inside that rectangle alone, the other pixels left as they are.
// Every texture id in the data must be a SoftTexture (null draws untextured).
void render_soft(const ImDrawData& data, const SoftTarget& target, std::uint32_t clear, const SoftRect* only = nullptr);

// Where a frame may differ from the last one drawn into the same target: a
// picture is its triangles drawn in order, so when two frames share their first
// and last triangles, a pixel covered by none of the others (old or new) is the
// same in both. A meter that moves redraws the meter alone.
class SoftDamage {
public:
    // The rectangle to draw `data` into, on a target of this size cleared to
    // `clear`: all of it when the last frame is not known, empty when the
    // picture is the same.
    SoftRect next(const ImDrawData& data, int width, int height, std::uint32_t clear);
    // The next frame is drawn whole (the target's pixels are lost or unknown).
    void forget() { known_ = false; }

private:
    struct Triangle {
        std::uint64_t print;  // vertices, clip rectangle, texture and its version
        SoftRect box;         // pixels it may touch
    };
    std::vector<Triangle> last_, next_;
    bool known_ = false;
    int width_ = 0, height_ = 0;
    std::uint32_t clear_ = 0;
};

}  // namespace veltrana::ui
