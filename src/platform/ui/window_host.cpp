#include "window_host.hpp"

#include <SDL.h>
#include <imgui_impl_sdl2.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <optional>

#include "common/hash.hpp"
#include "content_window.hpp"
#include "event_wait.hpp"
#include "fonts.hpp"
#include "key_state.hpp"
#include "pointer_shape.hpp"
#include "repaint_queue.hpp"
#include "window_frame.hpp"
#include "x11_errors.hpp"

namespace veltrana::ui {
namespace {

using Clock = std::chrono::steady_clock;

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

FrameBorders borders_of(SDL_Window* window) {
    FrameBorders b;
    if (SDL_GetWindowBordersSize(window, &b.top, &b.left, nullptr, nullptr) != 0) b = {};
    return b;
}

// Moves the window so that its frame's top-left corner is at `outer`.
void place_outer(SDL_Window* window, FramePoint outer) {
    const FramePoint target = client_position(outer, borders_of(window));
    FramePoint now;
    SDL_GetWindowPosition(window, &now.x, &now.y);
    if (now != target) SDL_SetWindowPosition(window, target.x, target.y);
}

}  // namespace

struct WindowHost::Window {
    std::string id;
    SDL_Window* sdl = nullptr;
    std::unique_ptr<RenderTarget> target;
    ImGuiContext* ctx = nullptr;
    Uint32 sdl_id = 0;
    std::string title;
    ImVec2 min_size{0, 0};
    bool drawn = false;  // asked for in this frame
    bool close_requested = false;
    float wheel_y = 0;
    std::uint64_t shown_hash = 0;    // of the draw data on screen
    std::uint64_t tex_updates = 0;   // of the textures it draws, when it was last shown
    bool shown_known = false;        // shown_hash is of the picture on screen
    bool must_present = true;        // exposed, resized or new
    bool built = false;              // has had an ImGui frame
    bool space_pressed = false;      // this frame
    Uint64 frame_time = 0;           // performance counter at its last frame
    std::chrono::steady_clock::time_point build_started{};  // of its ImGui frame
    std::uint32_t buttons_down = 0;  // mouse buttons pressed in it, by its events
};

struct WindowHost::Impl {
    std::unique_ptr<Renderer> renderer;
    std::unique_ptr<RepaintQueue> repaint;
    PointerShape pointer;
    bool sdl_started = false;
    bool capturing = false;
};

WindowHost::WindowHost() : impl_(std::make_unique<Impl>()) {}

RenderPath WindowHost::render_path() const { return impl_->renderer->path(); }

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
    tolerate_refused_wakeups();
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER | SDL_INIT_EVENTS) != 0) return fail("SDL_Init");
    impl.sdl_started = true;
    std::string failed;
    impl.renderer = Renderer::create(path, &failed);
    if (!impl.renderer) return fail(failed);

    // The atlas may have been built on another thread while SDL started.
    if (fonts_ready) fonts_ready();
    if (!fonts.built()) {
        if (error) *error = "atlas de polices non construit";
        return nullptr;
    }
    impl.renderer->set_fonts(*fonts.atlas());
    impl.repaint = RepaintQueue::create();
    if (!impl.repaint) return fail("SDL_RegisterEvents");
    host->repainter_ = impl.repaint->repainter();
    host->fonts_ = &fonts;
    return host;
}

WindowHost::~WindowHost() {
    if (drawing_ != nullptr) end_window();
    for (auto& [id, w] : windows_) destroy(*w);
    windows_.clear();
    if (impl_->repaint) impl_->repaint->close();
    impl_->renderer.reset();
    impl_->pointer.release();
    // Stops the timer thread, after which no timer can touch the repaint queue.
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
    w.id = id;
    // Hidden until placed: its frame is known only once it exists, and SDL on
    // Windows puts the client area, not the frame, at the position it is given.
    w.sdl = SDL_CreateWindow(
        request.title.c_str(), x, y, std::max(1, width), std::max(1, height),
        impl_->renderer->window_flags() | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN);
    if (w.sdl == nullptr) return false;
    if (request.position) place_outer(w.sdl, {x, y});
    w.sdl_id = SDL_GetWindowID(w.sdl);
    impl_->repaint->waiter().attach(w.sdl);
    w.title = request.title;
    w.min_size = request.min_size;
    if (w.min_size.x > 0 || w.min_size.y > 0) {
        SDL_SetWindowMinimumSize(w.sdl, static_cast<int>(w.min_size.x), static_cast<int>(w.min_size.y));
    }
    w.target = impl_->renderer->attach(w.sdl);
    if (!w.target) {
        SDL_DestroyWindow(w.sdl);
        w.sdl = nullptr;
        return false;
    }
    w.ctx = ImGui::CreateContext(fonts_->atlas());
    ImGui::SetCurrentContext(w.ctx);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // geometry is persisted by the program itself
    io.LogFilename = nullptr;
    io.FontDefault = fonts_->default_font();
    ImGui_ImplSDL2_InitForOther(w.sdl);
    w.target->bind_imgui();
    SDL_ShowWindow(w.sdl);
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
        place_outer(w.sdl, {static_cast<int>(request.position->x), static_cast<int>(request.position->y)});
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
    w.target->pixel_size(pixels_w, pixels_h);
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
    if (pacer_.may_keep(id) && !w->must_present && w->built && w->ctx->InputEventsQueue.Size == 0 &&
        info != nullptr) {
        info->kept = true;
        return true;
    }
    w->built = true;
    w->build_started = Clock::now();
    ImGui::SetCurrentContext(w->ctx);
    w->target->begin_frame();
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
    // The pointer shape is one for all windows: the window under the pointer sets it.
    if (SDL_GetMouseFocus() == w->sdl) impl_->pointer.show(ImGui::GetMouseCursor(), ImGui::GetIO().MouseDrawCursor);
    // A texture given new pixels is drawn by the same commands: its count of
    // updates tells the pictures apart.
    std::uint64_t updates = 0;
    if (!texture_updates_.empty()) {
        const ImDrawData* dd = ImGui::GetDrawData();
        for (int n = 0; n < dd->CmdListsCount; ++n)
            for (const ImDrawCmd& cmd : dd->CmdLists[n]->CmdBuffer)
                if (auto it = texture_updates_.find(cmd.TextureId); it != texture_updates_.end())
                    updates = hash_bytes(&it->second, sizeof it->second, updates);
    }
    // A texture it draws took new pixels since the picture on screen (the scope's
    // waterfall at each sweep): the picture changes for certain, and hashing all of
    // the window's vertices would only say so again.
    const bool new_pixels = updates != 0 && updates != w->tex_updates;
    const std::uint64_t hash = new_pixels ? 0
                                          : hash_bytes(&updates, sizeof updates, draw_data_hash(ImGui::GetDrawData()));
    ++build_counts_[w->id];
    build_micros_[w->id] += static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - w->build_started).count());
    if (!w->must_present && !new_pixels && w->shown_known && hash == w->shown_hash) return;
    w->shown_hash = hash;
    w->tex_updates = updates;
    w->shown_known = !new_pixels;
    if (w->must_present) w->target->invalidate();
    w->must_present = false;
    ++present_counts_[w->id];
    const auto started = Clock::now();
    w->target->present(ImGui::GetDrawData(), ImGui::GetStyle().Colors[ImGuiCol_WindowBg]);
    present_micros_[w->id] +=
        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started).count());
}

std::vector<std::uint32_t> WindowHost::snapshot(std::string_view id, int* width, int* height) const {
    const Window* w = find(id);
    return impl_->renderer->snapshot(w != nullptr ? w->sdl : nullptr, width, height);
}

WindowInfo WindowHost::info_of(const Window& w) const {
    WindowInfo info;
    info.close_requested = w.close_requested;
    info.focused = SDL_GetKeyboardFocus() == w.sdl;
    info.hovered = SDL_GetMouseFocus() == w.sdl;
    FramePoint client;
    int width = 0, height = 0;
    SDL_GetWindowPosition(w.sdl, &client.x, &client.y);
    SDL_GetWindowSize(w.sdl, &width, &height);
    const FramePoint outer = outer_position(client, borders_of(w.sdl));
    info.outer_position = ImVec2(static_cast<float>(outer.x), static_cast<float>(outer.y));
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
        w.target->unbind_imgui();
        ImGui_ImplSDL2_Shutdown();
        ImGui::DestroyContext(w.ctx);
        w.ctx = nullptr;
    }
    w.target.reset();
    if (w.sdl != nullptr) {
        // A request from another thread may be inside SDL's wake-up, which reads
        // the window it wakes: it holds this lock for as long.
        std::unique_lock<std::mutex> lock;
        if (impl_->repaint) lock = impl_->repaint->hold();
        SDL_DestroyWindow(w.sdl);
    }
    w.sdl = nullptr;
}

ImTextureID WindowHost::create_texture(const std::uint8_t* rgba, int width, int height) {
    return impl_->renderer->create_texture(rgba, width, height);
}

void WindowHost::update_texture(ImTextureID texture, const std::uint8_t* rgba, int width, int height) {
    impl_->renderer->update_texture(texture, rgba, width, height);
    ++texture_updates_[texture];
}

void WindowHost::release_texture(ImTextureID texture) {
    texture_updates_.erase(texture);
    impl_->renderer->release_texture(texture);
}

bool WindowHost::open_url(const std::string& url) { return SDL_OpenURL(url.c_str()) == 0; }

bool WindowHost::route(const SDL_Event& event) {
    if (impl_->repaint->is_request(event)) {  // only wakes the loop
        if (impl_->repaint->is_timer(event)) timer_woke_ = true;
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
    // The release counts wherever it lands: the focus may have moved since the
    // press. A held press is settled after the pass (settle_space): SDL also lets
    // every key up when the focus leaves one of the windows.
    if (space && event.type == SDL_KEYUP) {
        space_outside_ = false;
        if (space_held_) {
            space_up_pending_ = true;
        } else {
            space_released_ = true;
        }
    }
    if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
        keyboard_focus_ = event.window.windowID;
        focus_came();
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
    // The key's own repeats go to the window with the focus, and SDL, having let
    // the key up at the focus change, takes the first one there for a press: a
    // key held already, here or in another program, gives none.
    if (space && event.type == SDL_KEYDOWN && event.key.repeat == 0 && !space_held_ && !space_outside_) {
        w->space_pressed = true;
        space_held_ = true;
    }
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
    pacer_.frame_drawn(had_input, input_pending, Clock::now());
    ++frame_count_;
}

bool WindowHost::step(const FrameFn& frame, int max_wait_ms) {
    SDL_Event event;
    bool got = false;
    bool resting = false;  // the frame after the pointer came to rest is due
    EventWaiter& waiter = impl_->repaint->waiter();
    if (pacer_.owes_frames()) {
        got = SDL_PollEvent(&event) != 0;
    } else {
        // Pushed events (repaint requests) are paced, as below; waiting them out
        // here saves waking up once for the request and again when it is due.
        got = waiter.wait(&event, pacer_.wait_ms(max_wait_ms, Clock::now()), pacer_.repaint_due()) != 0;
        resting = pacer_.rest_due(Clock::now());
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
    // Repaint requests alone are paced; input still draws at once.
    if (!had_input && !pacer_.owes_frames()) {
        const auto due = pacer_.repaint_due();
        for (auto now = Clock::now(); !had_input && now < due; now = Clock::now()) {
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(due - now).count() + 1;
            if (waiter.wait(&event, static_cast<int>(wait), due) == 0) break;
            had_input = drain();
        }
    }
    settle_space(had_focus);
    if (resting) pacer_.rest_frame_taken();
    const bool owed = had_input || resting || pacer_.owes_frames() || timer_woke_ || quit_requested_ ||
                      !app_events_.empty() || space_released_;
    timer_woke_ = false;
    impl_->repaint->rearm();
    pacer_.updated(Clock::now());
    const FrameChanges changes = update_ ? update_() : FrameChanges(true);
    if (!pacer_.begin_frame(owed, changes)) return true;
    update_mouse_capture();
    const bool keep_going = frame(*this);
    finish_frame(had_input);
    return keep_going;
}

std::optional<bool> WindowHost::space_down_now() const {
    if (space_query_) return space_query_();
    return windows_.empty() ? std::nullopt : space_bar_down(windows_.begin()->second->sdl);
}

void WindowHost::focus_came() {
    const std::optional<bool> down = space_down_now();
    if (space_held_) {
        // Back, or on to another of our windows: the press goes on while the key
        // is down (SDL's own key-up at the focus change is no release). Where the
        // keyboard cannot be asked, SDL's key events decide.
        if (down && *down) {
            space_up_pending_ = false;
            focus_left_at_.reset();
        } else if (down) {
            release_space();
        }
    } else {
        // Held down in another program: no press until it has come up.
        space_outside_ = down.value_or(false);
    }
}

void WindowHost::settle_space(bool had_focus) {
    if (!space_held_) {
        // The focus went to another program (within one pass, a move between two
        // of our windows comes as a loss and a gain).
        if (had_focus && keyboard_focus_ == 0) space_released_ = true;
        return;
    }
    if (keyboard_focus_ != 0 || (!had_focus && !focus_left_at_)) {
        // Still ours, or back (or never had, as on a display without a window
        // manager): a key-up not taken back by a focus-in is the release.
        focus_left_at_.reset();
        if (space_up_pending_) release_space();
        return;
    }
    // The focus left the program: a move between two of its windows leaves it
    // without one for a few tens of milliseconds; longer is a focus gone
    // elsewhere, and so is a key that has come up meanwhile.
    if (const auto down = space_down_now(); down && !*down) {
        release_space();
        return;
    }
    const veltrana::SteadyTime now = clock_ ? clock_->now() : Clock::now();
    if (!focus_left_at_) {
        focus_left_at_ = now;
        repainter_->request_repaint_after(kFocusMoveGrace + std::chrono::milliseconds(1));
    } else if (now - *focus_left_at_ >= kFocusMoveGrace) {
        release_space();
    }
}

void WindowHost::release_space() {
    space_held_ = false;
    space_up_pending_ = false;
    focus_left_at_.reset();
    space_released_ = true;
}

void WindowHost::run(const FrameFn& frame) {
    while (step(frame, 500)) {
    }
}

}  // namespace veltrana::ui
