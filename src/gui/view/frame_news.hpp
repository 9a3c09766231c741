#pragma once
// Which windows a frame builds for what the App's update found: the scope window
// for sweeps, the meters' window for readings that change what it draws, no frame
// for readings drawn the same as the ones on screen; any other news, all windows.
#include <cstdint>

#include "gui/app/app.hpp"
#include "platform/ui/frame_pacer.hpp"

namespace veltrana::view {

class FrameNews {
public:
    // After each App::before_draw, with what it returned. Every update is seen
    // here, so the look kept is the one the last frame drew.
    ui::FrameChanges changes(const app::App& app, bool changed);

private:
    std::uint64_t meter_look_ = 0;
};

}  // namespace veltrana::view
