#include "window_host.hpp"

#include <SDL.h>
#include <SDL_opengl.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl2.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cfloat>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "content_window.hpp"
#include "event_wait.hpp"
#include "fonts.hpp"
#include "soft_renderer.hpp"
#include "x11_errors.hpp"

namespace veltrana::ui {
namespace {

constexpr const char* kGlslVersion = "#version 130";

// user.code of the repaint event: delayed requests always draw a frame.
constexpr Sint32 kImmediateRepaint = 0;
constexpr Sint32 kTimerRepaint = 1;

// Repaint requests from any thread become one registered SDL user event;
// delayed ones go through an SDL timer that pushes the same event.
struct RepaintState {
    std::mutex mutex;
    bool alive = true;
    Uint32 event_type = 0;
    std::optional<std::chrono::steady_clock::time_point> pending;  // earliest timer due
    // An immediate request already queued and not yet followed by an update: a
    // second one would wake the loop for nothing (the radio sends dozens a
    // second, and each wake-up costs the loop a pass).
    std::atomic<bool> immediate_queued{false};
    EventWaiter waiter;  // woken after every push
};

Uint32 fire_timer(Uint32, void* param) {
    auto* state = static_cast<RepaintState*>(param);
    std::lock_guard lock(state->mutex);
    if (state->alive) {
        SDL_Event e{};
        e.type = state->event_type;
        e.user.code = kTimerRepaint;
        if (SDL_PushEvent(&e) > 0) state->waiter.wake();
    }
    if (state->pending && *state->pending <= std::chrono::steady_clock::now()) state->pending.reset();
    return 0;
}

class SdlRepainter final : public Repainter {
public:
    explicit SdlRepainter(std::shared_ptr<RepaintState> state) : state_(std::move(state)) {}
    void request_repaint() override {
        if (state_->immediate_queued.exchange(true)) return;
        std::lock_guard lock(state_->mutex);
        if (!state_->alive) return;
        SDL_Event e{};
        e.type = state_->event_type;
        e.user.code = kImmediateRepaint;
        if (SDL_PushEvent(&e) > 0) {
            state_->waiter.wake();
        } else {
            state_->immediate_queued = false;  // a full queue: the next one tries again
        }
    }
    void request_repaint_after(std::chrono::milliseconds delay) override {
        if (delay.count() <= 0) return request_repaint();
        const auto due = std::chrono::steady_clock::now() + delay;
        std::lock_guard lock(state_->mutex);
        if (!state_->alive) return;
        // A timer due earlier already wakes the loop in time.
        if (state_->pending && *state_->pending <= due) return;
        state_->pending = due;
        // The state outlives every timer: the host keeps it until SDL_Quit has
        // stopped the timer thread.
        SDL_AddTimer(static_cast<Uint32>(delay.count()), fire_timer, state_.get());
    }

private:
    std::shared_ptr<RepaintState> state_;
};

std::optional<Uint32> window_id_of(const SDL_Event& e) {
    switch (e.type) {
        case SDL_WINDOWEVENT: return e.window.windowID;
        case SDL_KEYDOWN:
        case SDL_KEYUP: return e.key.windowID;
        case SDL_TEXTEDITING: return e.edit.windowID;
        case SDL_TEXTINPUT: return e.text.windowID;
        case SDL_MOUSEMOTION: return e.motion.windowID;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: return e.button.windowID;
        case SDL_MOUSEWHEEL: return e.wheel.windowID;
        case SDL_DROPFILE:
        case SDL_DROPTEXT:
        case SDL_DROPBEGIN:
        case SDL_DROPCOMPLETE: return e.drop.windowID;
        default: return std::nullopt;
    }
}

GLuint gl_name(ImTextureID t) { return static_cast<GLuint>(reinterpret_cast<intptr_t>(t)); }
ImTextureID texture_id(GLuint name) { return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(name)); }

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

}  // namespace

struct WindowHost::Window {
    std::string id;
    SDL_Window* sdl = nullptr;
    SDL_GLContext gl = nullptr;
    ImGuiContext* ctx = nullptr;
    Uint32 sdl_id = 0;
    std::string title;
    ImVec2 min_size{0, 0};
    bool drawn = false;  // asked for in this frame
    bool close_requested = false;
    float wheel_y = 0;
    // Presenting is the costly part under a software GL: a frame whose draw data is
    // the same as the one on screen is not rendered again.
    std::uint64_t shown_hash = 0;
    bool must_present = true;  // exposed, resized or new
    bool built = false;        // has had an ImGui frame
    bool space_pressed = false;      // this frame
    Uint64 frame_time = 0;           // performance counter at its last frame
    std::uint32_t buttons_down = 0;  // mouse buttons pressed in it, by its events
};

struct WindowHost::Impl {
    RenderPath path = RenderPath::Software;
    SDL_Window* root = nullptr;  // hidden; its GL context anchors the share group
    SDL_GLContext root_gl = nullptr;
    GLuint font_texture = 0;
    // Software path: the textures, owned here; the font atlas's among them.
    std::unordered_map<SoftTexture*, std::unique_ptr<SoftTexture>> soft_textures;
    SoftTexture* soft_font = nullptr;
    std::vector<std::uint32_t> scratch;  // for a surface that is not 32-bit XRGB
    std::shared_ptr<RepaintState> repaint;
    bool sdl_started = false;
    bool capturing = false;
    std::array<SDL_Cursor*, ImGuiMouseCursor_COUNT> cursors{};
    SDL_Cursor* current_cursor = nullptr;
    bool cursor_shown = true;

    bool gl() const { return path == RenderPath::OpenGL; }

    void make_root_current() const { SDL_GL_MakeCurrent(root, root_gl); }
    void ensure_context() const {
        if (SDL_GL_GetCurrentContext() == nullptr) make_root_current();
    }
};

namespace {

// What a window would show: vertices, indices and commands of its draw data.
std::uint64_t draw_data_hash(const ImDrawData* dd) {
    std::uint64_t h = 1469598103934665603ull;
    const auto mix = [&h](const void* data, std::size_t size) {
        const auto* p = static_cast<const unsigned char*>(data);
        std::size_t i = 0;
        for (; i + 8 <= size; i += 8) {
            std::uint64_t word;
            std::memcpy(&word, p + i, 8);
            h = (h ^ word) * 0x100000001b3ull;
            h ^= h >> 29;
        }
        for (; i < size; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
    };
    if (dd == nullptr || !dd->Valid) return 0;
    mix(&dd->DisplaySize, sizeof dd->DisplaySize);
    mix(&dd->FramebufferScale, sizeof dd->FramebufferScale);
    for (int n = 0; n < dd->CmdListsCount; ++n) {
        const ImDrawList* list = dd->CmdLists[n];
        mix(list->VtxBuffer.Data, static_cast<std::size_t>(list->VtxBuffer.Size) * sizeof(ImDrawVert));
        mix(list->IdxBuffer.Data, static_cast<std::size_t>(list->IdxBuffer.Size) * sizeof(ImDrawIdx));
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            mix(&cmd.ClipRect, sizeof cmd.ClipRect);
            mix(&cmd.TextureId, sizeof cmd.TextureId);
            mix(&cmd.VtxOffset, sizeof cmd.VtxOffset);
            mix(&cmd.IdxOffset, sizeof cmd.IdxOffset);
            mix(&cmd.ElemCount, sizeof cmd.ElemCount);
            const bool callback = cmd.UserCallback != nullptr;
            mix(&callback, sizeof callback);
        }
    }
    return h;
}

}  // namespace

RenderPath default_render_path() {
    const char* v = std::getenv("VELTRANA_RENDERER");
    if (v != nullptr && (std::strcmp(v, "opengl") == 0 || std::strcmp(v, "gl") == 0)) return RenderPath::OpenGL;
    return RenderPath::Software;
}

WindowHost::WindowHost() : impl_(std::make_unique<Impl>()) {}

RenderPath WindowHost::render_path() const { return impl_->path; }

std::unique_ptr<WindowHost> WindowHost::create(FontAtlas& fonts, std::string* error,
                                               const std::function<void()>& fonts_ready, RenderPath path) {
    auto fail = [&](std::string text) -> std::unique_ptr<WindowHost> {
        if (fonts_ready) fonts_ready();
        if (error) *error = std::move(text) + " : " + SDL_GetError();
        return nullptr;
    };
    // We handle every close ourselves, and a compositor must keep compositing.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    // Window surfaces stay plain memory: left to itself, SDL would back them
    // with a GL texture on X11 and load the GL library after all.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    std::unique_ptr<WindowHost> host(new WindowHost());
    Impl& impl = *host->impl_;
    impl.path = path;
    tolerate_refused_wakeups();
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER | SDL_INIT_EVENTS) != 0) return fail("SDL_Init");
    impl.sdl_started = true;
    if (impl.gl()) {
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 1);
        impl.root = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (impl.root == nullptr) return fail("SDL_CreateWindow");
        impl.root_gl = SDL_GL_CreateContext(impl.root);
        if (impl.root_gl == nullptr) return fail("SDL_GL_CreateContext");
        impl.make_root_current();
    }

    // The atlas may have been built on another thread while SDL started.
    if (fonts_ready) fonts_ready();
    if (!fonts.built()) {
        if (error) *error = "atlas de polices non construit";
        return nullptr;
    }
    // One font texture for every window, never the backends' own.
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    fonts.atlas()->GetTexDataAsRGBA32(&pixels, &w, &h);
    if (impl.gl()) {
        glGenTextures(1, &impl.font_texture);
        upload(impl.font_texture, pixels, w, h, true);
        fonts.atlas()->SetTexID(texture_id(impl.font_texture));
    } else {
        auto font = std::make_unique<SoftTexture>(
            SoftTexture::borrowed(reinterpret_cast<const std::uint32_t*>(pixels), w, h));
        impl.soft_font = font.get();
        fonts.atlas()->SetTexID(font->id());
        impl.soft_textures.emplace(font.get(), std::move(font));
        // The RGBA copy is the one drawn from; the alpha-only one is never read again.
        if (fonts.atlas()->TexPixelsAlpha8 != nullptr) {
            IM_FREE(fonts.atlas()->TexPixelsAlpha8);
            fonts.atlas()->TexPixelsAlpha8 = nullptr;
        }
    }
    impl.repaint = std::make_shared<RepaintState>();
    impl.repaint->event_type = SDL_RegisterEvents(1);
    if (impl.repaint->event_type == static_cast<Uint32>(-1)) return fail("SDL_RegisterEvents");
    host->repainter_ = std::make_shared<SdlRepainter>(impl.repaint);
    host->fonts_ = &fonts;
    return host;
}

WindowHost::~WindowHost() {
    if (drawing_ != nullptr) end_window();
    for (auto& [id, w] : windows_) destroy(*w);
    windows_.clear();
    if (impl_->repaint) {
        std::lock_guard lock(impl_->repaint->mutex);
        impl_->repaint->alive = false;
    }
    if (impl_->root_gl != nullptr) {
        impl_->make_root_current();
        if (impl_->font_texture != 0) glDeleteTextures(1, &impl_->font_texture);
        if (fonts_ != nullptr) fonts_->atlas()->SetTexID(ImTextureID{});
        SDL_GL_MakeCurrent(nullptr, nullptr);
        SDL_GL_DeleteContext(impl_->root_gl);
    }
    if (impl_->soft_font != nullptr && fonts_ != nullptr) fonts_->atlas()->SetTexID(ImTextureID{});
    impl_->soft_textures.clear();
    if (impl_->root != nullptr) SDL_DestroyWindow(impl_->root);
    for (SDL_Cursor* cursor : impl_->cursors) {
        if (cursor != nullptr) SDL_FreeCursor(cursor);
    }
    // Stops the timer thread, after which no timer can touch the repaint state.
    if (impl_->sdl_started) SDL_Quit();
}

WindowHost::Window* WindowHost::find(std::string_view id) {
    auto it = windows_.find(id);
    return it == windows_.end() ? nullptr : it->second.get();
}

const WindowHost::Window* WindowHost::find(std::string_view id) const {
    auto it = windows_.find(id);
    return it == windows_.end() ? nullptr : it->second.get();
}

WindowHost::Window* WindowHost::find_by_sdl_id(std::uint32_t sdl_id) {
    for (auto& [id, w] : windows_) {
        if (w->sdl_id == sdl_id) return w.get();
    }
    return nullptr;
}

bool WindowHost::open_window(const std::string& id, const WindowRequest& request, Window& w) {
    const ImVec2 size = request.inner_size.value_or(ImVec2(400, 300));
    const int width = static_cast<int>(std::max(size.x, request.min_size.x));
    const int height = static_cast<int>(std::max(size.y, request.min_size.y));
    const int x = request.position ? static_cast<int>(request.position->x) : static_cast<int>(SDL_WINDOWPOS_UNDEFINED);
    const int y = request.position ? static_cast<int>(request.position->y) : static_cast<int>(SDL_WINDOWPOS_UNDEFINED);
    const bool gl = impl_->gl();
    if (gl) impl_->make_root_current();  // the new GL context shares with the current one
    w.id = id;
    w.sdl = SDL_CreateWindow(request.title.c_str(), x, y, std::max(1, width), std::max(1, height),
                             (gl ? SDL_WINDOW_OPENGL : 0) | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (w.sdl == nullptr) return false;
    w.sdl_id = SDL_GetWindowID(w.sdl);
    impl_->repaint->waiter.attach(w.sdl);
    w.title = request.title;
    w.min_size = request.min_size;
    if (w.min_size.x > 0 || w.min_size.y > 0) {
        SDL_SetWindowMinimumSize(w.sdl, static_cast<int>(w.min_size.x), static_cast<int>(w.min_size.y));
    }
    if (!gl) {
        w.ctx = ImGui::CreateContext(fonts_->atlas());
        ImGui::SetCurrentContext(w.ctx);
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        io.FontDefault = fonts_->default_font();
        ImGui_ImplSDL2_InitForOther(w.sdl);
        io.BackendRendererName = "veltrana_software";
        io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
        return true;
    }
    w.gl = SDL_GL_CreateContext(w.sdl);
    if (w.gl == nullptr) {
        SDL_DestroyWindow(w.sdl);
        w.sdl = nullptr;
        return false;
    }
    SDL_GL_MakeCurrent(w.sdl, w.gl);
    SDL_GL_SetSwapInterval(0);

    w.ctx = ImGui::CreateContext(fonts_->atlas());
    ImGui::SetCurrentContext(w.ctx);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // geometry is persisted by the program itself
    io.LogFilename = nullptr;
    io.FontDefault = fonts_->default_font();
    ImGui_ImplSDL2_InitForOpenGL(w.sdl, w.gl);
    ImGui_ImplOpenGL3_Init(kGlslVersion);
    // The backend uploads its own font texture and points the shared atlas at
    // it; drop that copy and keep the shared one, which no window deletes.
    ImGui_ImplOpenGL3_CreateDeviceObjects();
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    fonts_->atlas()->SetTexID(texture_id(impl_->font_texture));
    return true;
}

void WindowHost::apply_request(Window& w, const WindowRequest& request) {
    if (request.title != w.title) {
        SDL_SetWindowTitle(w.sdl, request.title.c_str());
        w.title = request.title;
    }
    if (request.min_size.x != w.min_size.x || request.min_size.y != w.min_size.y) {
        SDL_SetWindowMinimumSize(w.sdl, static_cast<int>(request.min_size.x), static_cast<int>(request.min_size.y));
        w.min_size = request.min_size;
    }
    if (request.inner_size) {
        int cw = 0, ch = 0;
        SDL_GetWindowSize(w.sdl, &cw, &ch);
        const int nw = static_cast<int>(std::max(request.inner_size->x, w.min_size.x));
        const int nh = static_cast<int>(std::max(request.inner_size->y, w.min_size.y));
        if (nw != cw || nh != ch) SDL_SetWindowSize(w.sdl, nw, nh);
    }
    if (request.position) {
        int top = 0, left = 0;
        if (SDL_GetWindowBordersSize(w.sdl, &top, &left, nullptr, nullptr) != 0) top = left = 0;
        int cx = 0, cy = 0;
        SDL_GetWindowPosition(w.sdl, &cx, &cy);
        const int nx = static_cast<int>(request.position->x) + left;
        const int ny = static_cast<int>(request.position->y) + top;
        if (nx != cx || ny != cy) SDL_SetWindowPosition(w.sdl, nx, ny);
    }
}

// What the SDL backend's per-frame step does, less its pointer fallback: while
// the window has the keyboard focus, that step queues the pointer position read
// from the display server behind the events of the frame. On X11 SDL answers it
// from a cache that its raw-motion events refresh, so it can be older than the
// motion just routed: the press that follows is then taken where the pointer was
// before (a click on a button lands on the previous one, or nowhere), and a hover
// outlives the pointer leaving. Here the pointer comes from its events alone
// (`route`).
void WindowHost::new_platform_frame(Window& w) {
    ImGuiIO& io = ImGui::GetIO();
    int width = 0, height = 0;
    SDL_GetWindowSize(w.sdl, &width, &height);
    if ((SDL_GetWindowFlags(w.sdl) & SDL_WINDOW_MINIMIZED) != 0) width = height = 0;
    io.DisplaySize = ImVec2(static_cast<float>(width), static_cast<float>(height));
    // The drawing surface is in pixels; the window size in points.
    int pixels_w = width, pixels_h = height;
    if (impl_->gl()) {
        SDL_GL_GetDrawableSize(w.sdl, &pixels_w, &pixels_h);
    } else if (SDL_Surface* surface = SDL_GetWindowSurface(w.sdl); surface != nullptr) {
        pixels_w = surface->w;
        pixels_h = surface->h;
    }
    if (width > 0 && height > 0) {
        io.DisplayFramebufferScale = ImVec2(static_cast<float>(pixels_w) / static_cast<float>(width),
                                            static_cast<float>(pixels_h) / static_cast<float>(height));
    }
    static const Uint64 frequency = SDL_GetPerformanceFrequency();
    Uint64 now = SDL_GetPerformanceCounter();
    if (now <= w.frame_time) now = w.frame_time + 1;
    io.DeltaTime = w.frame_time > 0 ? static_cast<float>(static_cast<double>(now - w.frame_time) / static_cast<double>(frequency))
                                    : 1.0f / 60.0f;
    w.frame_time = now;
}

// A drag that leaves its window keeps its motion only while the mouse is
// captured. The capture is one for all windows, set here once per frame (the
// backend set it on and off as each window began its frame). SDL captures for
// the window with the keyboard focus: a press in another one (no window manager
// gave it the focus yet) keeps the display's own grab, inside the window.
void WindowHost::update_mouse_capture() {
    // No button down at all: a release that reached no window (it was closed
    // meanwhile) ends its press too.
    const bool any_down = SDL_GetMouseState(nullptr, nullptr) != 0;
    Window* holder = nullptr;
    for (auto& [id, w] : windows_) {
        if (!any_down) w->buttons_down = 0;
        if (w->buttons_down != 0) holder = w.get();
    }
    const bool capture = holder != nullptr && SDL_GetKeyboardFocus() == holder->sdl;
    if (capture == impl_->capturing) return;
    impl_->capturing = capture;
    SDL_CaptureMouse(capture ? SDL_TRUE : SDL_FALSE);
}

void WindowHost::update_mouse_cursor(Window& w) {
    // The pointer shape is one for all windows: the window under the pointer sets it.
    if (SDL_GetMouseFocus() != w.sdl) return;
    const ImGuiMouseCursor wanted = ImGui::GetMouseCursor();
    if (ImGui::GetIO().MouseDrawCursor || wanted == ImGuiMouseCursor_None) {
        if (impl_->cursor_shown) SDL_ShowCursor(SDL_FALSE);
        impl_->cursor_shown = false;
        return;
    }
    static constexpr SDL_SystemCursor kSystem[ImGuiMouseCursor_COUNT] = {
        SDL_SYSTEM_CURSOR_ARROW,    SDL_SYSTEM_CURSOR_IBEAM,    SDL_SYSTEM_CURSOR_SIZEALL,
        SDL_SYSTEM_CURSOR_SIZENS,   SDL_SYSTEM_CURSOR_SIZEWE,   SDL_SYSTEM_CURSOR_SIZENESW,
        SDL_SYSTEM_CURSOR_SIZENWSE, SDL_SYSTEM_CURSOR_HAND,     SDL_SYSTEM_CURSOR_NO};
    const int index = wanted >= 0 && wanted < ImGuiMouseCursor_COUNT ? wanted : ImGuiMouseCursor_Arrow;
    SDL_Cursor*& cursor = impl_->cursors[static_cast<std::size_t>(index)];
    if (cursor == nullptr) cursor = SDL_CreateSystemCursor(kSystem[index]);
    if (cursor != nullptr && cursor != impl_->current_cursor) {
        SDL_SetCursor(cursor);
        impl_->current_cursor = cursor;
    }
    if (!impl_->cursor_shown) SDL_ShowCursor(SDL_TRUE);
    impl_->cursor_shown = true;
}

WindowHost::Scope WindowHost::window(std::string_view id, const WindowRequest& request) {
    WindowInfo info;
    if (!begin_window(id, request, &info) || info.kept) return Scope(nullptr, info);
    return Scope(this, info);
}

bool WindowHost::begin_window(std::string_view id, const WindowRequest& request, WindowInfo* info) {
    if (drawing_ != nullptr) end_window();
    Window* w = find(id);
    if (w == nullptr) {
        auto fresh = std::make_unique<Window>();
        if (!open_window(std::string(id), request, *fresh)) return false;
        w = fresh.get();
        windows_.emplace(std::string(id), std::move(fresh));
    } else if (!w->drawn) {
        apply_request(*w, request);
    }
    w->drawn = true;
    if (info != nullptr) *info = info_of(*w);
    // Kept: its picture is on screen and nothing it shows changed.
    if (!only_window_.empty() && id != only_window_ && !w->must_present && w->built &&
        w->ctx->InputEventsQueue.Size == 0 && info != nullptr) {
        info->kept = true;
        return true;
    }
    w->built = true;
    ImGui::SetCurrentContext(w->ctx);
    if (impl_->gl()) {
        SDL_GL_MakeCurrent(w->sdl, w->gl);
        ImGui_ImplOpenGL3_NewFrame();
    }
    new_platform_frame(*w);
    ImGui::NewFrame();
    begin_content_window();
    drawing_ = w;
    return true;
}

void WindowHost::end_window() {
    Window* w = drawing_;
    if (w == nullptr) return;
    drawing_ = nullptr;
    ImGui::SetCurrentContext(w->ctx);
    end_content_window();
    ImGui::Render();
    update_mouse_cursor(*w);
    const std::uint64_t hash = draw_data_hash(ImGui::GetDrawData());
    if (!w->must_present && hash == w->shown_hash) return;
    w->shown_hash = hash;
    w->must_present = false;
    ++present_counts_[w->id];
    const auto started = std::chrono::steady_clock::now();
    struct Timed {
        std::uint64_t& total;
        std::chrono::steady_clock::time_point start;
        ~Timed() {
            total += static_cast<std::uint64_t>(
                std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count());
        }
    } timed{present_micros_[w->id], started};
    if (!impl_->gl()) {
        present_software(*w);
        return;
    }
    SDL_GL_MakeCurrent(w->sdl, w->gl);
    const ImGuiIO& io = ImGui::GetIO();
    glViewport(0, 0, static_cast<int>(io.DisplaySize.x * io.DisplayFramebufferScale.x),
               static_cast<int>(io.DisplaySize.y * io.DisplayFramebufferScale.y));
    const ImVec4 bg = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
    glClearColor(bg.x, bg.y, bg.z, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    SDL_GL_SwapWindow(w->sdl);
}

void WindowHost::present_software(Window& w) {
    SDL_Surface* surface = SDL_GetWindowSurface(w.sdl);
    if (surface == nullptr || surface->w <= 0 || surface->h <= 0) return;
    const ImVec4 bg = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
    const auto byte = [](float v) { return static_cast<std::uint32_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
    const std::uint32_t clear = (byte(bg.x) << 16) | (byte(bg.y) << 8) | byte(bg.z);
    const Uint32 format = surface->format->format;
    const bool direct = format == SDL_PIXELFORMAT_RGB888 || format == SDL_PIXELFORMAT_ARGB8888;
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
    SoftTarget target{nullptr, surface->w, surface->h, surface->w};
    if (direct) {
        target.pixels = static_cast<std::uint32_t*>(surface->pixels);
        target.stride = surface->pitch / 4;
    } else {
        impl_->scratch.resize(static_cast<std::size_t>(surface->w) * surface->h);
        target.pixels = impl_->scratch.data();
    }
    render_soft(*ImGui::GetDrawData(), target, clear);
    if (!direct) {
        SDL_ConvertPixels(surface->w, surface->h, SDL_PIXELFORMAT_ARGB8888, target.pixels, surface->w * 4, format,
                          surface->pixels, surface->pitch);
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    SDL_UpdateWindowSurface(w.sdl);
}

std::vector<std::uint32_t> WindowHost::snapshot(std::string_view id, int* width, int* height) const {
    std::vector<std::uint32_t> out;
    const Window* w = find(id);
    SDL_Surface* surface = (w != nullptr && !impl_->gl()) ? SDL_GetWindowSurface(w->sdl) : nullptr;
    if (width) *width = surface != nullptr ? surface->w : 0;
    if (height) *height = surface != nullptr ? surface->h : 0;
    if (surface == nullptr) return out;
    out.resize(static_cast<std::size_t>(surface->w) * surface->h);
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return {};
    SDL_ConvertPixels(surface->w, surface->h, surface->format->format, surface->pixels, surface->pitch,
                      SDL_PIXELFORMAT_RGB888, out.data(), surface->w * 4);
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    for (auto& p : out) p &= 0xFFFFFFu;
    return out;
}

WindowInfo WindowHost::info_of(const Window& w) const {
    WindowInfo info;
    info.close_requested = w.close_requested;
    info.focused = SDL_GetKeyboardFocus() == w.sdl;
    info.hovered = SDL_GetMouseFocus() == w.sdl;
    int x = 0, y = 0, width = 0, height = 0, top = 0, left = 0;
    SDL_GetWindowPosition(w.sdl, &x, &y);
    if (SDL_GetWindowBordersSize(w.sdl, &top, &left, nullptr, nullptr) != 0) top = left = 0;
    SDL_GetWindowSize(w.sdl, &width, &height);
    info.outer_position = ImVec2(static_cast<float>(x - left), static_cast<float>(y - top));
    info.inner_size = ImVec2(static_cast<float>(width), static_cast<float>(height));
    info.raw_wheel_y = w.wheel_y;
    info.space_pressed = w.space_pressed;
    return info;
}

WindowInfo WindowHost::info(std::string_view id) const {
    const Window* w = find(id);
    return w != nullptr ? info_of(*w) : WindowInfo{};
}

bool WindowHost::is_open(std::string_view id) const { return find(id) != nullptr; }

void WindowHost::focus(std::string_view id) {
    if (Window* w = find(id)) SDL_RaiseWindow(w->sdl);
}

void WindowHost::destroy(Window& w) {
    if (w.ctx != nullptr) {
        ImGui::SetCurrentContext(w.ctx);
        if (impl_->gl()) {
            SDL_GL_MakeCurrent(w.sdl, w.gl);
            ImGui_ImplOpenGL3_Shutdown();  // its own font texture is already gone
        }
        ImGui_ImplSDL2_Shutdown();
        ImGui::DestroyContext(w.ctx);
        w.ctx = nullptr;
    }
    if (impl_->gl()) impl_->make_root_current();
    if (w.gl != nullptr) SDL_GL_DeleteContext(w.gl);
    if (w.sdl != nullptr) {
        // A request from another thread may be inside SDL's wake-up, which reads
        // the window it wakes: it holds this lock for as long.
        std::unique_lock<std::mutex> lock;
        if (impl_->repaint) lock = std::unique_lock(impl_->repaint->mutex);
        SDL_DestroyWindow(w.sdl);
    }
    w.gl = nullptr;
    w.sdl = nullptr;
}

ImTextureID WindowHost::create_texture(const std::uint8_t* rgba, int width, int height) {
    if (!impl_->gl()) {
        auto tex = std::make_unique<SoftTexture>(rgba, width, height);
        SoftTexture* raw = tex.get();
        impl_->soft_textures.emplace(raw, std::move(tex));
        return raw->id();
    }
    impl_->ensure_context();
    GLuint name = 0;
    glGenTextures(1, &name);
    upload(name, rgba, width, height, true);
    return texture_id(name);
}

void WindowHost::update_texture(ImTextureID texture, const std::uint8_t* rgba, int width, int height) {
    if (!impl_->gl()) {
        if (auto it = impl_->soft_textures.find(SoftTexture::from_id(texture)); it != impl_->soft_textures.end()) {
            it->second->assign(rgba, width, height);
        }
        return;
    }
    impl_->ensure_context();
    upload(gl_name(texture), rgba, width, height, false);
}

void WindowHost::release_texture(ImTextureID texture) {
    if (!impl_->gl()) {
        SoftTexture* t = SoftTexture::from_id(texture);
        if (t != impl_->soft_font) impl_->soft_textures.erase(t);
        return;
    }
    impl_->ensure_context();
    GLuint name = gl_name(texture);
    if (name != 0 && name != impl_->font_texture) glDeleteTextures(1, &name);
}

bool WindowHost::open_url(const std::string& url) { return SDL_OpenURL(url.c_str()) == 0; }

bool WindowHost::route(const SDL_Event& event) {
    if (event.type == impl_->repaint->event_type) {  // only wakes the loop
        if (event.user.code == kTimerRepaint) timer_woke_ = true;
        return false;
    }
    if (event.type == SDL_QUIT) {
        quit_requested_ = true;
        app_events_.push_back(event);
        return true;
    }
    const auto sdl_id = window_id_of(event);
    const bool space = (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) &&
                       event.key.keysym.scancode == SDL_SCANCODE_SPACE;
    // The release counts wherever it lands: the focus may have moved since the press.
    if (space && event.type == SDL_KEYUP) space_released_ = true;
    if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
        keyboard_focus_ = event.window.windowID;
    } else if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_FOCUS_LOST &&
               keyboard_focus_ == event.window.windowID) {
        keyboard_focus_ = 0;
    }
    Window* w = sdl_id ? find_by_sdl_id(*sdl_id) : nullptr;
    if (w == nullptr) {
        if (!sdl_id) app_events_.push_back(event);
        return !sdl_id;  // else a window already destroyed
    }
    if (event.type == SDL_WINDOWEVENT) {
        switch (event.window.event) {
            case SDL_WINDOWEVENT_CLOSE: w->close_requested = true; break;
            case SDL_WINDOWEVENT_EXPOSED:
            case SDL_WINDOWEVENT_SHOWN:
            case SDL_WINDOWEVENT_RESTORED:
            case SDL_WINDOWEVENT_RESIZED:
            case SDL_WINDOWEVENT_SIZE_CHANGED: w->must_present = true; break;
            default: break;
        }
    }
    if (event.type == SDL_MOUSEWHEEL) w->wheel_y += event.wheel.preciseY;
    if (space && event.type == SDL_KEYDOWN && event.key.repeat == 0) w->space_pressed = true;
    ImGui::SetCurrentContext(w->ctx);
    ImGui_ImplSDL2_ProcessEvent(&event);
    if (event.type == SDL_MOUSEBUTTONDOWN || event.type == SDL_MOUSEBUTTONUP) {
        const std::uint32_t bit = 1u << std::min<unsigned>(event.button.button, 31u);
        w->buttons_down = event.type == SDL_MOUSEBUTTONDOWN ? (w->buttons_down | bit) : (w->buttons_down & ~bit);
    }
    // The pointer left: no item stays hovered. During a drag the window keeps
    // the pointer (SDL reports the leave once the button is up).
    if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_LEAVE && w->buttons_down == 0) {
        ImGui::GetIO().AddMousePosEvent(-FLT_MAX, -FLT_MAX);
    }
    return true;
}

void WindowHost::finish_frame(bool had_input) {
    if (drawing_ != nullptr) end_window();
    bool input_pending = false;
    for (auto it = windows_.begin(); it != windows_.end();) {
        Window& w = *it->second;
        if (!w.drawn) {
            destroy(w);
            it = windows_.erase(it);
            continue;
        }
        input_pending = input_pending || w.ctx->InputEventsQueue.Size > 0;
        w.drawn = false;
        w.close_requested = false;
        w.space_pressed = false;
        w.wheel_y = 0;
        ++it;
    }
    app_events_.clear();
    quit_requested_ = false;
    space_released_ = false;
    if (input_pending || had_input) {
        extra_frames_ = 2;
    } else if (extra_frames_ > 0) {
        --extra_frames_;
    }
    ++frame_count_;
}

bool WindowHost::step(const FrameFn& frame, int max_wait_ms) {
    SDL_Event event;
    bool got = false;
    bool resting = false;  // the frame after the pointer came to rest is due
    if (extra_frames_ > 0) {
        got = SDL_PollEvent(&event) != 0;
    } else {
        int wait = max_wait_ms;
        if (rest_frame_at_) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*rest_frame_at_ - std::chrono::steady_clock::now());
            wait = std::clamp(static_cast<int>(left.count()), 0, max_wait_ms);
        }
        // Pushed events (repaint requests) are paced, as below; waiting them out
        // here saves waking up once for the request and again when it is due.
        got = impl_->repaint->waiter.wait(&event, wait, last_update_ + kRepaintPacing) != 0;
        resting = rest_frame_at_ && std::chrono::steady_clock::now() >= *rest_frame_at_;
        if (!got && !resting) return true;  // nothing happened: no frame
    }
    // Routes `event`, then the rest of the queue, which the wait (or poll) that
    // gave `event` has just filled: the display is not read again for it.
    const auto drain = [&] {
        bool input = route(event);
        while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0)
            input = route(event) || input;
        return input;
    };
    bool had_input = false;
    const bool had_focus = keyboard_focus_ != 0;
    if (got) had_input = drain();
    // Repaint requests alone (radio events arrive every few milliseconds) are paced
    // to one update per 33 ms; input still draws at once.
    if (!had_input && extra_frames_ == 0) {
        const auto due = last_update_ + kRepaintPacing;
        for (auto now = std::chrono::steady_clock::now(); !had_input && now < due;
             now = std::chrono::steady_clock::now()) {
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(due - now).count() + 1;
            if (impl_->repaint->waiter.wait(&event, static_cast<int>(wait), due) == 0) break;
            had_input = drain();
        }
    }
    // The focus went to another program (within one pass, a move between two of
    // our windows comes as a loss and a gain).
    if (had_focus && keyboard_focus_ == 0) space_released_ = true;
    if (resting) rest_frame_at_.reset();
    const bool owed =
        had_input || resting || extra_frames_ > 0 || timer_woke_ || quit_requested_ || !app_events_.empty() ||
        space_released_;
    timer_woke_ = false;
    // From here on a request needs a wake-up of its own: this update may have
    // missed what it announces.
    impl_->repaint->immediate_queued = false;
    last_update_ = std::chrono::steady_clock::now();
    const FrameChanges changes = update_ ? update_() : FrameChanges(true);
    if (!owed && !changes.any) return true;
    if (!owed) only_window_ = changes.only_window;
    update_mouse_capture();
    const bool keep_going = frame(*this);
    only_window_.clear();
    finish_frame(had_input);
    if (had_input) rest_frame_at_ = std::chrono::steady_clock::now() + kRestFrameDelay;
    return keep_going;
}

void WindowHost::run(const FrameFn& frame) {
    while (step(frame, 500)) {
    }
}

}  // namespace veltrana::ui
