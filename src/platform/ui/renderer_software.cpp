// Drawing on the CPU into each window's surface.
#include <SDL.h>

#include <algorithm>
#include <unordered_map>

#include "renderer.hpp"
#include "soft_renderer.hpp"

namespace veltrana::ui {
namespace {

// Draws one window into its SDL surface and tracks damage, so a frame redraws and pushes only the
// area that changed since the last frame in the same surface.
class SoftwareTarget final : public RenderTarget {
public:
    SoftwareTarget(SDL_Window* window, std::vector<std::uint32_t>& scratch) : window_(window), scratch_(scratch) {}

    void bind_imgui() override {
        ImGuiIO& io = ImGui::GetIO();
        io.BackendRendererName = "veltrana_software";
        // Declaring VtxOffset support lets ImGui draw meshes larger than 16-bit indices can
        // address, by splitting them with vertex offsets.
        io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    }
    void unbind_imgui() override {}
    void begin_frame() override {}

    void pixel_size(int& width, int& height) const override {
        if (SDL_Surface* surface = SDL_GetWindowSurface(window_); surface != nullptr) {
            width = surface->w;
            height = surface->h;
        }
    }

    void present(ImDrawData* draw_data, const ImVec4& bg) override {
        SDL_Surface* surface = SDL_GetWindowSurface(window_);
        if (surface == nullptr || surface->w <= 0 || surface->h <= 0) return;
        // Each channel is clamped to 0..1 and rounded: 0.5 gives 128 and 1.0 gives 255. The clear
        // colour is 0x00RRGGBB.
        const auto byte = [](float v) { return static_cast<std::uint32_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
        const std::uint32_t clear = (byte(bg.x) << 16) | (byte(bg.y) << 8) | byte(bg.z);
        const Uint32 format = surface->format->format;
        // Only 32-bit XRGB or ARGB surfaces are drawn into directly; any other format is drawn
        // into the scratch buffer and converted.
        const bool direct = format == SDL_PIXELFORMAT_RGB888 || format == SDL_PIXELFORMAT_ARGB8888;
        // A surface that needs locking and cannot be locked skips the frame.
        if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
        // The surface keeps the last frame: only what changed is drawn and shown
        // again (a new surface, or the scratch shared by all windows, is drawn whole).
        if (!direct || surface != surface_) damage_.forget();
        surface_ = surface;
        // An empty rectangle means the frame matches what the surface already holds, so nothing is
        // drawn or shown.
        const SoftRect changed = damage_.next(*draw_data, surface->w, surface->h, clear);
        if (changed.empty()) {
            if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
            return;
        }
        const bool whole = changed == SoftRect{0, 0, surface->w, surface->h};
        // Stride counts pixels, so the surface's byte pitch is divided by 4; the scratch buffer is
        // tightly packed at the surface width.
        SoftTarget target{nullptr, surface->w, surface->h, surface->w};
        if (direct) {
            target.pixels = static_cast<std::uint32_t*>(surface->pixels);
            target.stride = surface->pitch / 4;
        } else {
            scratch_.resize(static_cast<std::size_t>(surface->w) * surface->h);
            target.pixels = scratch_.data();
        }
        // The changed rectangle is passed only for a partial frame.
        render_soft(*draw_data, target, clear, whole ? nullptr : &changed);
        if (!direct) {
            // Converts the whole scratch image into the surface's own format.
            SDL_ConvertPixels(surface->w, surface->h, SDL_PIXELFORMAT_ARGB8888, target.pixels, surface->w * 4,
                              format, surface->pixels, surface->pitch);
        }
        if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
        // A partial frame pushes only the changed rectangle to the screen. x1 and y1 are
        // exclusive, so the width is x1 - x0.
        if (whole) {
            SDL_UpdateWindowSurface(window_);
        } else {
            const SDL_Rect r{changed.x0, changed.y0, changed.x1 - changed.x0, changed.y1 - changed.y0};
            SDL_UpdateWindowSurfaceRects(window_, &r, 1);
        }
    }

    // Forgetting the damage state makes the next present draw and show the window whole.
    void invalidate() override { damage_.forget(); }

private:
    SDL_Window* window_;
    std::vector<std::uint32_t>& scratch_;  // the renderer's, for a surface that is not 32-bit XRGB
    SoftDamage damage_;
    SDL_Surface* surface_ = nullptr;  // the one the last frame went into
};

// Owns every texture, the font's included, keyed by the SoftTexture's address; ImTextureID values
// are derived from those objects.
class SoftwareRenderer final : public Renderer {
public:
    ~SoftwareRenderer() override {
        // Clears the atlas's id so it does not name a texture freed with this renderer.
        if (atlas_ != nullptr) atlas_->SetTexID(ImTextureID{});
    }

    RenderPath path() const override { return RenderPath::Software; }
    // Window surfaces stay plain memory (see the host's hints).
    std::uint32_t window_flags() const override { return 0; }

    void set_fonts(ImFontAtlas& atlas) override {
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        atlas.GetTexDataAsRGBA32(&pixels, &w, &h);
        // The font texture is built from the atlas's RGBA pixels through SoftTexture::borrowed and
        // registered like any other texture, which is why release_texture must skip it.
        auto font = std::make_unique<SoftTexture>(
            SoftTexture::borrowed(reinterpret_cast<const std::uint32_t*>(pixels), w, h));
        font_ = font.get();
        atlas_ = &atlas;
        atlas.SetTexID(font->id());
        textures_.emplace(font.get(), std::move(font));
        // The RGBA copy is the one drawn from; the alpha-only one is never read again.
        if (atlas.TexPixelsAlpha8 != nullptr) {
            IM_FREE(atlas.TexPixelsAlpha8);
            atlas.TexPixelsAlpha8 = nullptr;
        }
    }

    std::unique_ptr<RenderTarget> attach(SDL_Window* window) override {
        return std::make_unique<SoftwareTarget>(window, scratch_);
    }

    // The new texture stays alive until release_texture or the renderer's destruction.
    ImTextureID create_texture(const std::uint8_t* rgba, int width, int height) override {
        auto tex = std::make_unique<SoftTexture>(rgba, width, height);
        SoftTexture* raw = tex.get();
        textures_.emplace(raw, std::move(tex));
        return raw->id();
    }
    void update_texture(ImTextureID texture, const std::uint8_t* rgba, int width, int height) override {
        // An id not created here is ignored.
        if (auto it = textures_.find(SoftTexture::from_id(texture)); it != textures_.end()) {
            it->second->assign(rgba, width, height);
        }
    }
    void release_texture(ImTextureID texture) override {
        SoftTexture* t = SoftTexture::from_id(texture);
        // The font is never released this way, and erasing an unknown pointer does nothing.
        if (t != font_) textures_.erase(t);
    }

    // Reads the window surface back as 0xRRGGBB. When there is no window or surface, both sizes
    // are 0 and the image is empty.
    std::vector<std::uint32_t> snapshot(SDL_Window* window, int* width, int* height) const override {
        std::vector<std::uint32_t> out;
        SDL_Surface* surface = window != nullptr ? SDL_GetWindowSurface(window) : nullptr;
        if (width) *width = surface != nullptr ? surface->w : 0;
        if (height) *height = surface != nullptr ? surface->h : 0;
        if (surface == nullptr) return out;
        out.resize(static_cast<std::size_t>(surface->w) * surface->h);
        if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return {};
        SDL_ConvertPixels(surface->w, surface->h, surface->format->format, surface->pixels, surface->pitch,
                          SDL_PIXELFORMAT_RGB888, out.data(), surface->w * 4);
        if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
        // The top byte left by the conversion is masked off, leaving only red, green and blue.
        for (auto& p : out) p &= 0xFFFFFFu;
        return out;
    }

private:
    // The textures, owned here; the font atlas's among them.
    std::unordered_map<SoftTexture*, std::unique_ptr<SoftTexture>> textures_;
    SoftTexture* font_ = nullptr;
    ImFontAtlas* atlas_ = nullptr;
    // One scratch buffer serves every window, which is why a target drawing through it forgets its
    // damage each frame.
    std::vector<std::uint32_t> scratch_;
};

}  // namespace

std::unique_ptr<Renderer> make_software_renderer() { return std::make_unique<SoftwareRenderer>(); }

}  // namespace veltrana::ui
