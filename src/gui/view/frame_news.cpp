/*
 * Turns what the App's update reported into the windows a frame rebuilds, tracking the meters'
 * drawn look from call to call.
 */
#include "gui/view/frame_news.hpp"

#include <string>
#include <vector>

#include "gui/view/reception_panel.hpp"

namespace veltrana::view {

ui::FrameChanges FrameNews::changes(const app::App& app, bool changed) {
    // The look is stored even on calls that return early, so the next comparison is always against
    // the last frame's look.
    const std::uint64_t look = meter_look(app.radio);
    const bool look_changed = look != meter_look_;
    meter_look_ = look;
    if (!changed) return false;
    if (!app.only_sweeps_and_meters_changed()) return true;
    std::vector<std::string> windows;
    if (app.sweeps_changed()) windows.emplace_back(app::window_traits(app::WindowId::Scope).prefix);
    if (app.meters_changed() && look_changed && app.window(app::WindowId::Mid).visible)
        windows.emplace_back(app::window_traits(app::WindowId::Mid).prefix);
    return ui::FrameChanges::only(std::move(windows));
}

}  // namespace veltrana::view
