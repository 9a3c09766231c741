#pragma once
// The floating desktop: the main bar, then every visible floating window in its
// fixed order, with the recorded geometry, the resize trace and focus raising.
#include <array>
#include <functional>

#include "gui/app/app.hpp"
#include "gui/view/desktop_host.hpp"

namespace veltrana::view {

using ContentFn = std::function<void(app::App&, const NativeWindowInfo&)>;

struct DesktopContents {
    // The main bar's right edge: the connection buttons.
    std::function<void(app::App&)> connection_buttons;
    std::array<ContentFn, app::kWindowCount> windows;  // by WindowId; empty draws nothing
};

inline constexpr std::string_view kMainWindowKey = "root";

class Desktop {
public:
    Desktop(app::App& app, DesktopHost& host, DesktopContents contents);

    // Draws one frame of every window. Returns false once the main window was closed
    // (the floating windows' geometry is then recorded) and the App closed for
    // the exit; a first failed exit save keeps the windows, with its notice.
    bool draw_frame();
    // The next frame acts as if the main window's close button had been pressed.
    // A forced close (the session ends) keeps no window for a failed save.
    void request_close(bool forced = false) {
        close_requested_ = true;
        close_forced_ = close_forced_ || forced;
    }

private:
    void draw_main_bar(const NativeWindowInfo& root);
    void draw_floating(app::WindowId id, bool main_closing);
    void raise_windows();

    app::App& app_;
    DesktopHost& host_;
    DesktopContents contents_;
    float buttons_width_ = 320.0f;
    bool close_requested_ = false;
    bool close_forced_ = false;
    bool root_placed_ = false;  // measured each frame, used the next
    int root_lines_ = 0;        // the notice lines it grew by (memories.db's, the connection's)
    bool link_notice_below_ = false;  // the connection notice did not fit in the bar
    ImVec2 root_size_{};
    bool keyer_first_frame_ = true;  // the call launcher's saved visibility applies once
};

// "Resize VFO -> L: 463.0, H: 548.0"
std::string resize_line(std::string_view label, float width, float height);

// The port named in the main bar in demo mode.
inline constexpr std::string_view kBuiltInSimulatorText = "simulateur intégré";

// The main bar's connection state: LED, text and its colour.
struct StatusLine {
    bool led_on;
    std::string text;
    ImU32 colour;
};
StatusLine status_line(const app::App& app);

// Draws the status LED at the cursor (14 x 14).
void status_led(bool on);

}  // namespace veltrana::view
