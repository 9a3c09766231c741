#include "gui/app/window_layout.hpp"

#include <algorithm>

namespace veltrana::app {

namespace {

constexpr float kMargin = 10;       // from the screen's left edge
constexpr float kGap = 4;           // between two frames side by side
constexpr float kCascadeStep = 32;  // each cascaded window this much lower and to the right
constexpr int kCascadeSlots = 8;    // then the cascade starts again at the top, shifted a little

// The operating windows first, in the order they are placed; then the tool windows.
constexpr std::array<WindowId, 12> kPlacementOrder = {
    WindowId::Vfo,  WindowId::Mid,    WindowId::Right,    WindowId::Keyer,  WindowId::Scope, WindowId::Clock,
    WindowId::Menu, WindowId::CwKeyer, WindowId::Memories, WindowId::Config, WindowId::Csv,   WindowId::Wiki};
// Every stored window has a place of its own (the gains window opens where the menu puts it).
static_assert(kPlacementOrder.size() == kStoredWindowCount);

struct Rect {
    float left, top, right, bottom;
    bool overlaps(const Rect& o) const { return left < o.right && o.left < right && top < o.bottom && o.top < bottom; }
};

float clamp_into(float value, float low, float high) { return std::max(low, std::min(value, high)); }

}  // namespace

std::array<WindowGeometry, kWindowCount> default_layout(const ScreenArea& area) {
    std::array<WindowGeometry, kWindowCount> layout{};
    for (const auto& t : kWindows) {
        // The minimum wins over a smaller table size, as it does when the window opens.
        layout[index_of(t.id)] = {std::max(t.layout.width, t.min_width), std::max(t.layout.height, t.min_height),
                                  area.x + kMargin, area.y + kMainBarRoom};
    }
    const float left = area.x + kMargin, top = area.y + std::min(kMainBarRoom, area.height / 4);
    const float right = area.x + area.width, bottom = area.y + area.height;

    std::vector<Rect> placed;
    int cascaded = 0;
    for (const WindowId id : kPlacementOrder) {
        auto& g = layout[index_of(id)];
        const auto& t = window_traits(id);
        // Never larger than the area (the minimum still wins: a screen that small cannot hold it).
        g.width = std::max(t.min_width, std::min(g.width, right - left - kFrameWidth));
        g.height = std::max(t.min_height, std::min(g.height, bottom - top - kFrameHeight));
        const float w = g.width + kFrameWidth, h = g.height + kFrameHeight;

        // Side by side: the highest, then leftmost free place along the edges of those placed.
        std::vector<float> xs{left}, ys{top};
        for (const auto& r : placed) {
            xs.push_back(r.right + kGap);
            ys.push_back(r.bottom + kGap);
        }
        std::sort(xs.begin(), xs.end());
        std::sort(ys.begin(), ys.end());
        bool found = false;
        for (const float y : ys) {
            for (const float x : xs) {
                const Rect r{x, y, x + w, y + h};
                if (r.right > right || r.bottom > bottom) continue;
                if (std::any_of(placed.begin(), placed.end(), [&](const Rect& p) { return p.overlaps(r); })) continue;
                g.x = x;
                g.y = y;
                found = true;
                break;
            }
            if (found) break;
        }
        if (!found) {
            // Cascaded over the others, each at a place of its own, all inside.
            const int slot = cascaded % kCascadeSlots, round = cascaded / kCascadeSlots;
            ++cascaded;
            const float offset = kCascadeStep * static_cast<float>(slot + 1);
            const float shift = (kCascadeStep / 4) * static_cast<float>(round);
            // From the right edge: the VFO window, at the left, stays uncovered.
            g.x = clamp_into(right - w - offset - shift, left, right - w);
            g.y = clamp_into(top + offset, top, bottom - h);
        }
        placed.push_back({g.x, g.y, g.x + w, g.y + h});
    }
    return layout;
}

WindowGeometry fit_on_screen(const WindowGeometry& g, float min_width, float min_height,
                             const std::vector<ScreenArea>& screens) {
    const std::vector<ScreenArea> areas = screens.empty() ? std::vector<ScreenArea>{kFallbackScreen} : screens;
    const float width = std::max(g.width, min_width), height = std::max(g.height, min_height);
    const Rect frame{g.x, g.y, g.x + width + kFrameWidth, g.y + height + kFrameHeight};
    // The screen it overlaps most; the main one when it overlaps none.
    const ScreenArea* best = &areas.front();
    float best_overlap = 0;
    for (const auto& a : areas) {
        const float ow = std::min(frame.right, a.x + a.width) - std::max(frame.left, a.x);
        const float oh = std::min(frame.bottom, a.y + a.height) - std::max(frame.top, a.y);
        if (ow > 0 && oh > 0 && ow * oh > best_overlap) {
            best_overlap = ow * oh;
            best = &a;
        }
    }
    const ScreenArea& a = *best;
    WindowGeometry out = g;
    // Shrunk only when it does not fit (a size below the minimum stays: the minimum
    // applies when the window opens).
    if (width + kFrameWidth > a.width) out.width = std::max(min_width, a.width - kFrameWidth);
    if (height + kFrameHeight > a.height) out.height = std::max(min_height, a.height - kFrameHeight);
    const float frame_w = std::max(out.width, min_width) + kFrameWidth;
    const float frame_h = std::max(out.height, min_height) + kFrameHeight;
    out.x = clamp_into(g.x, a.x, a.x + a.width - frame_w);
    out.y = clamp_into(g.y, a.y, a.y + a.height - frame_h);
    return out;
}

}  // namespace veltrana::app
