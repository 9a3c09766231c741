#pragma once
// The scope window: the header with the stream switch, the span row, the
// waterfall settings, the spectrum plot and the waterfall image, both of which
// tune on click and wheel; plus the window-level wheel and arrow-key rules.
#include <cstdint>
#include <memory>

#include "gui/app/app.hpp"

namespace veltrana::ui {
class WindowHost;
}

namespace veltrana::view {

// Where the waterfall image goes on the graphics side. An id of 0 means the
// texture could not be made; the image then stays due.
struct TextureSink {
    virtual ~TextureSink() = default;
    virtual std::uint64_t create(const std::uint8_t* rgba, int width, int height) = 0;
    // New pixels for a texture made at this size; false: not done (make a new one).
    virtual bool update(std::uint64_t, const std::uint8_t*, int, int) { return false; }
    virtual void release(std::uint64_t texture) = 0;
};

// Textures of the native windows' shared GL group; `host` must outlive it.
std::shared_ptr<TextureSink> window_host_textures(ui::WindowHost& host);

// Hands the image to `sink` when it changed and 33 ms (on the App's clock)
// have passed since the last upload: into the same texture while the size
// stays, else into a new one, the previous one released.
// A null sink uploads nothing.
void upload_waterfall(app::App& app, TextureSink* sink);

// The whole window content at the cursor; uploads first. With no texture yet
// the waterfall image (and its tuning) is left out.
void draw_scope_view(app::App& app, TextureSink* sink);

// Right after draw_scope_view, in the same window, only while the radio
// answers: the wheel anywhere over the window tunes by 100 Hz (1 kHz above a
// 50 kHz span), and with the window focused and no widget busy the arrow keys
// act as in the VFO window.
void scope_window_input(app::App& app, float raw_wheel_y, bool pointer_over_window, bool window_focused);
// The same, with the focus taken from the current ImGui window.
void scope_window_input(app::App& app, float raw_wheel_y, bool pointer_over_window);

// The controls' actions: each stamps the user's action and sends its command
// only while connected.
void toggle_scope_stream(app::App& app);
void choose_scope_span(app::App& app, std::uint32_t span_hz);

}  // namespace veltrana::view
