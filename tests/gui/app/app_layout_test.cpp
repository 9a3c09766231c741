// The default layout of the operating windows on a 1920 x 1080 desktop: at
// first start and after "Recentrer", none covers another at its minimum size.
#include <algorithm>
#include <string>
#include <vector>

#include "app_fixture.hpp"

namespace veltrana::testing {
namespace {

using app::WindowId;

// A window's frame on the desktop: its recorded place and size, at least the
// minimum, with room for a window manager's title bar and borders.
struct Frame {
    float left, top, right, bottom;
};
constexpr float kTitleBar = 40, kBorder = 8;
// The main bar: 900 x 45 at (0, 0), framed the same way.
constexpr float kBarBottom = 45 + kTitleBar + kBorder;

Frame frame_of(const app::App& a, WindowId id) {
    const auto& w = a.window(id);
    const auto& traits = app::window_traits(id);
    const float width = std::max(w.size[0], traits.min_width);
    const float height = std::max(w.size[1], traits.min_height);
    return {w.position[0] - kBorder, w.position[1] - kTitleBar, w.position[0] + width + kBorder,
            w.position[1] + height + kBorder};
}

void expect_operating_windows_apart(const app::App& a) {
    const std::vector<std::pair<WindowId, const char*>> windows = {
        {WindowId::Vfo, "vfo"},     {WindowId::Mid, "mid"},     {WindowId::Right, "right"},
        {WindowId::Scope, "scope"}, {WindowId::Keyer, "keyer"}, {WindowId::Clock, "clock"}};
    for (std::size_t i = 0; i < windows.size(); ++i) {
        const Frame f = frame_of(a, windows[i].first);
        const std::string name = windows[i].second;
        EXPECT_GE(f.left, 0) << name;
        EXPECT_LE(f.right, 1920) << name;
        EXPECT_GE(f.top, kBarBottom) << name << " under the main bar";
        EXPECT_LE(f.bottom, 1080) << name;
        for (std::size_t j = i + 1; j < windows.size(); ++j) {
            const Frame g = frame_of(a, windows[j].first);
            const bool apart = f.right <= g.left || g.right <= f.left || f.bottom <= g.top || g.bottom <= f.top;
            EXPECT_TRUE(apart) << name << " overlaps " << windows[j].second;
        }
    }
}

TEST_F(AppFixture, DefaultLayoutKeepsTheOperatingWindowsApart) {
    expect_operating_windows_apart(*app);
    EXPECT_EQ(app->window(WindowId::Vfo).position[0], 10.0f);
    EXPECT_EQ(app->window(WindowId::Vfo).position[1], 140.0f);

    for (auto& w : app->windows) w.position[0] = w.position[1] = 300;
    app->reset_window_layout();
    expect_operating_windows_apart(*app);
    EXPECT_EQ(app->window(WindowId::Scope).position[0], 1160.0f);
    EXPECT_EQ(app->window(WindowId::Scope).position[1], 610.0f);
}

}  // namespace
}  // namespace veltrana::testing
