#pragma once
// How the native windows are drawn. Two ways: on the CPU into the window's
// surface (the default: no GL library loaded, which under a software GL saves
// most of the memory and CPU of the program), or with OpenGL, a GL context per
// window in one share group (textures valid in every window).
#include <imgui.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct SDL_Window;

namespace veltrana::ui {

enum class RenderPath { Software, OpenGL };

// VELTRANA_RENDERER: "opengl" (or "gl") for OpenGL, otherwise software.
RenderPath default_render_path();

// What a window would show: vertices, indices and commands of its draw data
// (0 for none). Presenting is the costly part under a software GL: a frame
// whose draw data is the same as the one on screen is not rendered again.
std::uint64_t draw_data_hash(const ImDrawData* draw_data);

// One native window's drawing, bound to its ImGui context.
class RenderTarget {
public:
    virtual ~RenderTarget() = default;
    // With the window's ImGui context current and its platform backend set up:
    // sets up the renderer side of ImGui.
    virtual void bind_imgui() = 0;
    // With the window's ImGui context current, before it goes.
    virtual void unbind_imgui() = 0;
    // Before the ImGui frame begins, its context current.
    virtual void begin_frame() = 0;
    // The drawing surface in pixels; left as they are (the size in points) when unknown.
    virtual void pixel_size(int& width, int& height) const = 0;
    // Draws the frame on `background` and shows it; its context current.
    virtual void present(ImDrawData* draw_data, const ImVec4& background) = 0;
    // The next frame is drawn and shown whole (the window was exposed or resized).
    virtual void invalidate() {}
};

class Renderer {
public:
    // SDL video must be started. Null on failure, with `failed` naming the SDL
    // call that failed (SDL_GetError tells why).
    static std::unique_ptr<Renderer> create(RenderPath path, std::string* failed);
    virtual ~Renderer() = default;

    virtual RenderPath path() const = 0;
    // Flags the native windows are created with.
    virtual std::uint32_t window_flags() const = 0;
    // One font texture for every window, never the backends' own; the atlas must
    // be built and outlive the renderer.
    virtual void set_fonts(ImFontAtlas& atlas) = 0;
    // Binds a new native window (no ImGui context yet); null when it cannot be drawn.
    virtual std::unique_ptr<RenderTarget> attach(SDL_Window* window) = 0;

    // RGBA8 textures, linear filtering, clamped edges; usable in every window.
    virtual ImTextureID create_texture(const std::uint8_t* rgba, int width, int height) = 0;
    virtual void update_texture(ImTextureID texture, const std::uint8_t* rgba, int width, int height) = 0;
    virtual void release_texture(ImTextureID texture) = 0;

    // What the window shows now, 0xRRGGBB per pixel, row by row (software only;
    // empty with zero sizes otherwise).
    virtual std::vector<std::uint32_t> snapshot(SDL_Window* window, int* width, int* height) const = 0;
};

std::unique_ptr<Renderer> make_software_renderer();
std::unique_ptr<Renderer> make_opengl_renderer(std::string* failed);

}  // namespace veltrana::ui
