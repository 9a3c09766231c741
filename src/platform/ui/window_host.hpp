#pragma once
// Native windows for the floating desktop, immediate style: every frame the
// app asks for each window it shows; a window opens on its first request and
// is destroyed at the end of the first frame that does not ask for it. Each
// native window has its own ImGui context; all share one font atlas.
//
// The host keeps the windows and routes their events; the drawing is the
// renderer's (renderer.hpp), repaint requests the repaint queue's, and when to
// draw the frame pacer's.
#include <imgui.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/clock.hpp"
#include "common/repaint.hpp"
#include "frame_pacer.hpp"
#include "renderer.hpp"

union SDL_Event;

namespace veltrana::ui {

class FontAtlas;

struct WindowRequest {
    std::string title;
    std::optional<ImVec2> position;    // outer top-left corner; applied only when given
    std::optional<ImVec2> inner_size;  // applied only when given
    ImVec2 min_size{0, 0};             // inner size
};

// The native window as it stands in this frame (logical points).
struct WindowInfo {
    bool close_requested = false;  // its close button was pressed
    bool focused = false;          // it has the keyboard focus
    bool hovered = false;          // the pointer is over it
    ImVec2 outer_position{0, 0};
    ImVec2 inner_size{0, 0};
    float raw_wheel_y = 0;  // this frame's wheel movement, unsmoothed
    // Open, but kept as it is this frame: nothing it shows changed (see
    // `FrameChanges`). No ImGui frame was begun: draw nothing into it.
    bool kept = false;
    // The space bar went down in it this frame (its native key event, not a repeat).
    bool space_pressed = false;
};

class WindowHost {
public:
    // Starts SDL video (no joystick or game controller: they turn waiting into
    // polling) and, for OpenGL, the hidden window that anchors the share group.
    // `fonts` must be built and outlive the host. Null with `error` on failure.
    // `fonts_ready`, when given, is called once SDL and GL are up and must return
    // once the atlas is built, so the atlas can be built meanwhile on another thread.
    static std::unique_ptr<WindowHost> create(FontAtlas& fonts, std::string* error,
                                              const std::function<void()>& fonts_ready = {},
                                              RenderPath path = default_render_path());
    ~WindowHost();
    WindowHost(const WindowHost&) = delete;
    WindowHost& operator=(const WindowHost&) = delete;

    // Ends the window's ImGui frame and presents it when it goes out of scope.
    class Scope {
    public:
        Scope(Scope&& other) noexcept : host_(other.host_), info_(other.info_) { other.host_ = nullptr; }
        Scope& operator=(Scope&&) = delete;
        ~Scope() {
            if (host_ != nullptr) host_->end_window();
        }
        explicit operator bool() const { return host_ != nullptr; }
        const WindowInfo& info() const { return info_; }

    private:
        friend class WindowHost;
        Scope(WindowHost* host, WindowInfo info) : host_(host), info_(info) {}
        WindowHost* host_;
        WindowInfo info_;
    };

    // Opens or updates the window and makes its ImGui context current, inside
    // one full-size undecorated ImGui window: draw with ImGui until the scope ends.
    // A kept window (see `WindowInfo::kept`) gives an empty scope and stays open.
    Scope window(std::string_view id, const WindowRequest& request);
    // The same without the scope: false when the window cannot be drawn; true
    // with `kept` set (in `info`, which a caller that can be given a partial frame
    // must then pass) when it stays as it is.
    bool begin_window(std::string_view id, const WindowRequest& request, WindowInfo* info = nullptr);
    void end_window();

    // Queries of this frame; a window not open answers with defaults.
    WindowInfo info(std::string_view id) const;
    bool is_open(std::string_view id) const;
    // Raises the window in front of other programs and gives it the focus.
    void focus(std::string_view id);

    // Safe from any thread, also after the host is gone (then it does nothing).
    std::shared_ptr<Repainter> repainter() const { return repainter_; }

    // RGBA8 textures, linear filtering, clamped edges; usable in every window.
    ImTextureID create_texture(const std::uint8_t* rgba, int width, int height);
    void update_texture(ImTextureID texture, const std::uint8_t* rgba, int width, int height);
    void release_texture(ImTextureID texture);

    RenderPath render_path() const;
    // What the window shows now, 0xRRGGBB per pixel, row by row (software path
    // only; empty otherwise or when the window is not open).
    std::vector<std::uint32_t> snapshot(std::string_view id, int* width, int* height) const;

    // In the default browser.
    bool open_url(const std::string& url);

    // The frame function returns false to quit. Between frames the loop sleeps
    // until an event, a repaint request or a due timer; while input is pending
    // it keeps drawing, plus two frames.
    using FrameFn = std::function<bool(WindowHost&)>;
    void run(const FrameFn& frame);
    // Runs before every frame. When it finds nothing new and the loop woke only
    // for immediate repaint requests (no input, no due timer, no frame still owed
    // after input), the frame is skipped: a data source that reports unchanged
    // values many times a second then costs no drawing. When it names the only
    // window with news, on such a wake, the other windows are kept. Without it
    // every wake draws every window.
    using UpdateFn = std::function<FrameChanges()>;
    void set_update(UpdateFn update) { update_ = std::move(update); }
    // One turn of that loop, waiting at most `max_wait_ms` for a reason to draw;
    // returns false when the frame function asked to quit.
    bool step(const FrameFn& frame, int max_wait_ms);

    // The space bar came up this frame, in whichever window (or none, or one
    // since closed), or the program lost the keyboard focus: no window of it has
    // it any more. A key held then gives no release to any window.
    // A press counts only when the key went down while the program had the focus:
    // a key already held at a focus-in (its repeats, which SDL takes for a new
    // press there) gives none. A press held while the focus moves from one of its
    // windows to another is not released by the move: the program without the
    // focus for kFocusMoveGrace is a release, and so is the key found up.
    bool space_released() const { return space_released_; }
    static constexpr std::chrono::milliseconds kFocusMoveGrace{150};
    // The clock of that grace; null: the system's. Must outlive the host.
    void set_clock(const veltrana::Clock* clock) { clock_ = clock; }
    // Whether the space bar is down on the keyboard now (nullopt: cannot say);
    // null: the display is asked. Tests that make up key events set it.
    void set_space_query(std::function<std::optional<bool>()> query) { space_query_ = std::move(query); }

    // Events of this frame that belong to no window (SDL_QUIT, device changes…).
    const std::vector<SDL_Event>& app_events() const { return app_events_; }
    bool quit_requested() const { return quit_requested_; }
    int open_window_count() const { return static_cast<int>(windows_.size()); }
    std::uint64_t frame_count() const { return frame_count_; }
    // How often each window (by id) was rendered and presented, windows since
    // closed included: frames whose draw data did not change are not counted.
    const std::map<std::string, std::uint64_t, std::less<>>& present_counts() const { return present_counts_; }
    // Time spent rendering and presenting each window, in microseconds.
    const std::map<std::string, std::uint64_t, std::less<>>& present_micros() const { return present_micros_; }
    // How often each window had an ImGui frame, and the time of those frames (the
    // draw data's hash included, its rendering not), in microseconds.
    const std::map<std::string, std::uint64_t, std::less<>>& build_counts() const { return build_counts_; }
    const std::map<std::string, std::uint64_t, std::less<>>& build_micros() const { return build_micros_; }

private:
    struct Window;
    struct Impl;
    WindowHost();
    // Returns whether the event was input (anything but a repaint request).
    bool route(const SDL_Event& event);
    Window* find(std::string_view id);
    const Window* find(std::string_view id) const;
    Window* find_by_sdl_id(std::uint32_t sdl_id);
    bool open_window(const std::string& id, const WindowRequest& request, Window& out);
    void apply_request(Window& w, const WindowRequest& request);
    void destroy(Window& w);
    WindowInfo info_of(const Window& w) const;
    void new_platform_frame(Window& w);
    void update_mouse_capture();
    void finish_frame(bool had_input);
    // After the events of a pass: whether a held space bar was released.
    void settle_space(bool had_focus);
    void focus_came();
    std::optional<bool> space_down_now() const;
    void release_space();

    std::unique_ptr<Impl> impl_;
    FontAtlas* fonts_ = nullptr;
    std::map<std::string, std::unique_ptr<Window>, std::less<>> windows_;
    Window* drawing_ = nullptr;
    std::shared_ptr<Repainter> repainter_;
    std::vector<SDL_Event> app_events_;
    bool quit_requested_ = false;
    bool space_released_ = false;
    std::uint32_t keyboard_focus_ = 0;  // SDL id of our window with the keyboard focus, 0: none
    bool space_held_ = false;           // a press that counts, not released yet
    bool space_up_pending_ = false;     // a key-up of the held press, unless a focus-in takes it back
    bool space_outside_ = false;        // down already when the focus came: no press until it comes up
    std::optional<veltrana::SteadyTime> focus_left_at_;  // the program lost the focus with the press held
    const veltrana::Clock* clock_ = nullptr;
    std::function<std::optional<bool>()> space_query_;
    bool timer_woke_ = false;  // a delayed repaint request came due
    UpdateFn update_;
    FramePacer pacer_;
    std::uint64_t frame_count_ = 0;
    std::map<std::string, std::uint64_t, std::less<>> present_counts_;
    std::map<std::string, std::uint64_t, std::less<>> present_micros_;
    std::map<std::string, std::uint64_t, std::less<>> build_counts_;
    std::unordered_map<ImTextureID, std::uint64_t> texture_updates_;  // updates of each texture since made
    std::map<std::string, std::uint64_t, std::less<>> build_micros_;
};

}  // namespace veltrana::ui
