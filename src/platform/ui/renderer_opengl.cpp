// Drawing with OpenGL: a context per window, all in the share group of a hidden
// root window's context, so a texture is valid in every window.
#include <SDL.h>
#include <SDL_opengl.h>
#include <imgui_impl_opengl3.h>

#include "renderer.hpp"

namespace veltrana::ui {
namespace {

// GLSL 1.30 is the shader language of OpenGL 3.0, the context version that start requests.
constexpr const char* kGlslVersion = "#version 130";

// GL texture names travel inside ImTextureID as integers widened through intptr_t; gl_name and
// texture_id undo each other.
GLuint gl_name(ImTextureID t) { return static_cast<GLuint>(reinterpret_cast<intptr_t>(t)); }
ImTextureID texture_id(GLuint name) { return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(name)); }

// Restores the previously bound 2D texture, so an upload leaves the caller's binding as it was,
// and reads rows tightly packed. With `allocate` it sets linear filtering and clamped edges and
// allocates storage. Without it, the call overwrites existing storage, which must already be at
// least w by h.
void upload(GLuint name, const std::uint8_t* rgba, int w, int h, bool allocate) {
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (allocate) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    } else {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    }
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
}

class OpenGLRenderer;

// Each method makes this window's context current first, because another window's context or the
// root's may be current.
class OpenGLTarget final : public RenderTarget {
public:
    OpenGLTarget(OpenGLRenderer& renderer, SDL_Window* window, SDL_GLContext gl)
        : renderer_(renderer), window_(window), gl_(gl) {}
    ~OpenGLTarget() override;

    void bind_imgui() override;
    void unbind_imgui() override {
        SDL_GL_MakeCurrent(window_, gl_);
        ImGui_ImplOpenGL3_Shutdown();  // its own font texture is already gone
    }
    void begin_frame() override {
        SDL_GL_MakeCurrent(window_, gl_);
        ImGui_ImplOpenGL3_NewFrame();
    }
    void pixel_size(int& width, int& height) const override { SDL_GL_GetDrawableSize(window_, &width, &height); }
    void present(ImDrawData* draw_data, const ImVec4& bg) override {
        SDL_GL_MakeCurrent(window_, gl_);
        // The viewport is in framebuffer pixels: 800 by 600 points at scale 2 gives 1600 by 1200.
        glViewport(0, 0, static_cast<int>(draw_data->DisplaySize.x * draw_data->FramebufferScale.x),
                   static_cast<int>(draw_data->DisplaySize.y * draw_data->FramebufferScale.y));
        // Alpha is forced to 1 whatever the background's w.
        glClearColor(bg.x, bg.y, bg.z, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(draw_data);
        SDL_GL_SwapWindow(window_);
    }

private:
    OpenGLRenderer& renderer_;
    SDL_Window* window_;
    SDL_GLContext gl_;
};

class OpenGLRenderer final : public Renderer {
public:
    // The attributes apply to contexts created afterwards. Sharing with the current context makes
    // each window's context, created while the root is current, join the root's share group. On
    // failure the object is still destroyed normally, which frees whatever was made.
    bool start(std::string* failed) {
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 1);
        root_ = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (root_ == nullptr) {
            if (failed) *failed = "SDL_CreateWindow";
            return false;
        }
        root_gl_ = SDL_GL_CreateContext(root_);
        if (root_gl_ == nullptr) {
            if (failed) *failed = "SDL_GL_CreateContext";
            return false;
        }
        make_root_current();
        return true;
    }

    // The font texture is deleted with the root current, and the atlas's id is cleared so it no
    // longer names a deleted texture.
    ~OpenGLRenderer() override {
        if (root_gl_ != nullptr) {
            make_root_current();
            if (font_texture_ != 0) glDeleteTextures(1, &font_texture_);
            if (atlas_ != nullptr) atlas_->SetTexID(ImTextureID{});
            SDL_GL_MakeCurrent(nullptr, nullptr);
            SDL_GL_DeleteContext(root_gl_);
        }
        if (root_ != nullptr) SDL_DestroyWindow(root_);
    }

    RenderPath path() const override { return RenderPath::OpenGL; }
    std::uint32_t window_flags() const override { return SDL_WINDOW_OPENGL; }

    // Uses whatever context is current; the texture is then visible to every context in the share
    // group.
    void set_fonts(ImFontAtlas& atlas) override {
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        atlas.GetTexDataAsRGBA32(&pixels, &w, &h);
        glGenTextures(1, &font_texture_);
        upload(font_texture_, pixels, w, h, true);
        atlas_ = &atlas;
        atlas.SetTexID(texture_id(font_texture_));
    }

    std::unique_ptr<RenderTarget> attach(SDL_Window* window) override {
        make_root_current();  // the new GL context shares with the current one
        SDL_GLContext gl = SDL_GL_CreateContext(window);
        if (gl == nullptr) return nullptr;
        SDL_GL_MakeCurrent(window, gl);
        // Swap interval 0 for this context, so swapping does not wait for the display's refresh.
        SDL_GL_SetSwapInterval(0);
        return std::make_unique<OpenGLTarget>(*this, window, gl);
    }

    ImTextureID create_texture(const std::uint8_t* rgba, int width, int height) override {
        // Texture calls may come with no context current; the root's is used then.
        ensure_context();
        GLuint name = 0;
        glGenTextures(1, &name);
        upload(name, rgba, width, height, true);
        return texture_id(name);
    }
    void update_texture(ImTextureID texture, const std::uint8_t* rgba, int width, int height) override {
        ensure_context();
        upload(gl_name(texture), rgba, width, height, false);
    }
    void release_texture(ImTextureID texture) override {
        ensure_context();
        GLuint name = gl_name(texture);
        // Name 0 and the shared font texture are never deleted here; the font goes with the
        // renderer.
        if (name != 0 && name != font_texture_) glDeleteTextures(1, &name);
    }

    // Nothing is read back on this path: the image is empty and both sizes are 0.
    std::vector<std::uint32_t> snapshot(SDL_Window*, int* width, int* height) const override {
        if (width) *width = 0;
        if (height) *height = 0;
        return {};
    }

    void make_root_current() const { SDL_GL_MakeCurrent(root_, root_gl_); }
    // Requires set_fonts to have run, since atlas_ is dereferenced.
    void use_shared_font() const { atlas_->SetTexID(texture_id(font_texture_)); }

private:
    void ensure_context() const {
        if (SDL_GL_GetCurrentContext() == nullptr) make_root_current();
    }

    SDL_Window* root_ = nullptr;  // hidden; its GL context anchors the share group
    SDL_GLContext root_gl_ = nullptr;
    GLuint font_texture_ = 0;
    ImFontAtlas* atlas_ = nullptr;
};

void OpenGLTarget::bind_imgui() {
    // Unlike the other methods, this one does not make its own context current; it relies on the
    // caller's.
    ImGui_ImplOpenGL3_Init(kGlslVersion);
    // The backend uploads its own font texture and points the shared atlas at
    // it; drop that copy and keep the shared one, which no window deletes.
    ImGui_ImplOpenGL3_CreateDeviceObjects();
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    renderer_.use_shared_font();
}

OpenGLTarget::~OpenGLTarget() {
    // The root is made current before deleting, so a valid context stays current afterwards.
    renderer_.make_root_current();
    SDL_GL_DeleteContext(gl_);
}

}  // namespace

std::unique_ptr<Renderer> make_opengl_renderer(std::string* failed) {
    auto renderer = std::make_unique<OpenGLRenderer>();
    // A failed start returns null; the destructor frees any root window or context already made.
    if (!renderer->start(failed)) return nullptr;
    return renderer;
}

}  // namespace veltrana::ui
