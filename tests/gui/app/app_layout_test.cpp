// Where the windows go on the desktop the program finds: the default layout and
// "Recentrer" on small and large screens, and recorded places brought back onto
// the screens there are now.
#include <algorithm>
#include <string>
#include <vector>

#include "app_fixture.hpp"

namespace veltrana::testing {
namespace {

using app::ScreenArea;
using app::WindowId;

struct Frame {
    float left, top, right, bottom;
    bool overlaps(const Frame& o) const { return left < o.right && o.left < right && top < o.bottom && o.top < bottom; }
};

// The frame a window manager puts around it, at the size the window opens at.
Frame frame_of(const WindowGeometry& g, WindowId id) {
    const auto& t = app::window_traits(id);
    return {g.x, g.y, g.x + std::max(g.width, t.min_width) + app::kFrameWidth,
            g.y + std::max(g.height, t.min_height) + app::kFrameHeight};
}
Frame frame_of(const app::App& a, WindowId id) {
    const auto& w = a.window(id);
    return frame_of({w.size[0], w.size[1], w.position[0], w.position[1]}, id);
}

std::string name(WindowId id) { return std::string(app::window_traits(id).prefix); }

void expect_inside(const Frame& f, const ScreenArea& s, const std::string& what) {
    EXPECT_GE(f.left, s.x) << what;
    EXPECT_GE(f.top, s.y) << what;
    EXPECT_LE(f.right, s.x + s.width) << what;
    EXPECT_LE(f.bottom, s.y + s.height) << what;
}

constexpr std::array<WindowId, 6> kOperating = {WindowId::Vfo,   WindowId::Mid,   WindowId::Right,
                                                WindowId::Scope, WindowId::Keyer, WindowId::Clock};

TEST(DefaultLayout, EveryWindowInsideTheUsableAreaSideBySideWhereTheyFit) {
    const struct {
        ScreenArea area;
        std::size_t apart;  // how many of the operating windows, in order, must not overlap
    } cases[] = {
        {{0, 0, 1366, 768}, 3},
        {{0, 0, 1600, 900}, 3},
        {{0, 0, 1920, 1080}, 6},
        {{0, 27, 1366, 741}, 3},      // a panel at the top
        {{1920, 0, 1280, 1024}, 3},   // a main screen right of another
    };
    for (const auto& c : cases) {
        const std::string at = std::to_string(int(c.area.width)) + "x" + std::to_string(int(c.area.height)) + "+" +
                               std::to_string(int(c.area.x)) + "+" + std::to_string(int(c.area.y));
        const auto layout = app::default_layout(c.area);
        for (auto id : kStoredWindows) expect_inside(frame_of(layout[index_of(id)], id), c.area, name(id) + " " + at);
        for (std::size_t i = 0; i < c.apart; ++i)
            for (std::size_t j = i + 1; j < c.apart; ++j)
                EXPECT_FALSE(frame_of(layout[index_of(kOperating[i])], kOperating[i])
                                 .overlaps(frame_of(layout[index_of(kOperating[j])], kOperating[j])))
                    << name(kOperating[i]) << " over " << name(kOperating[j]) << " " << at;
        // Below the main bar.
        EXPECT_GE(layout[index_of(WindowId::Vfo)].y, c.area.y + 45) << at;
        // Never two windows at one point: each is seen and can be taken.
        for (auto a : kStoredWindows)
            for (auto b : kStoredWindows) {
                if (a >= b) continue;
                const auto &ga = layout[index_of(a)], &gb = layout[index_of(b)];
                EXPECT_FALSE(ga.x == gb.x && ga.y == gb.y) << name(a) << " and " << name(b) << " " << at;
            }
    }
}

TEST_F(AppFixture, FirstStartAndRecentrerPlaceEveryWindowOnTheSmallScreen) {
    const ScreenArea laptop{0, 0, 1366, 768};
    screens = {laptop};
    make_app();
    for (auto id : kStoredWindows) expect_inside(frame_of(*app, id), laptop, name(id) + " at start");

    for (auto& w : app->windows) w.position[0] = w.position[1] = 3000;
    app->reset_window_layout();
    for (auto id : kStoredWindows) expect_inside(frame_of(*app, id), laptop, name(id) + " after Recentrer");
    EXPECT_TRUE(app->window(WindowId::Keyer).visible);
    // The saved layout is the one placed.
    app.reset();
    make_app();
    EXPECT_EQ(app->window(WindowId::Keyer).position[0], app::default_layout(laptop)[index_of(WindowId::Keyer)].x);
}

TEST_F(AppFixture, ARecordedPlaceOffEveryScreenComesBackAndOneOnASecondScreenStays) {
    const ScreenArea main{0, 0, 1600, 900}, second{1600, 0, 1280, 1024};
    screens = {main, second};
    const struct {
        WindowGeometry recorded;
        WindowGeometry expected;
    } cases[] = {
        {{460, 548, 2000, 300}, {460, 548, 2000, 300}},   // on the second screen: left alone
        // Where a screen used to be: on the main one, at its nearest corner.
        {{460, 548, 3500, 2000}, {460, 548, 1600 - 460 - app::kFrameWidth, 900 - 548 - app::kFrameHeight}},
        // Across both, more on the second: wholly on the second.
        {{460, 548, 1400, 600}, {460, 548, 1600, 1024 - 548 - app::kFrameHeight}},
        {{460, 548, -800, -50}, {460, 548, 0, 0}},
        {{280, 420, 100, 100}, {280, 420, 100, 100}},     // below the minimum: kept, the minimum opens it
        {{3000, 2000, 50, 50}, {1600 - app::kFrameWidth, 900 - app::kFrameHeight, 0, 0}},  // too large: shrunk
    };
    for (const auto& c : cases) {
        auto& w = app->window(WindowId::Vfo);
        w.size[0] = c.recorded.width;
        w.size[1] = c.recorded.height;
        w.position[0] = c.recorded.x;
        w.position[1] = c.recorded.y;
        app->fit_on_screen(WindowId::Vfo);
        EXPECT_EQ((WindowGeometry{w.size[0], w.size[1], w.position[0], w.position[1]}), c.expected)
            << c.recorded.x << "," << c.recorded.y;
    }
}

TEST_F(AppFixture, WithoutScreenInformationTheLayoutIsThatOfAFullHdScreen) {
    const auto layout = app::default_layout(app::kFallbackScreen);
    for (auto id : kOperating) {
        EXPECT_EQ(app->window(id).position[0], layout[index_of(id)].x) << name(id);
        EXPECT_EQ(app->window(id).position[1], layout[index_of(id)].y) << name(id);
    }
}

}  // namespace
}  // namespace veltrana::testing
