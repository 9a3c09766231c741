#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "common/clock.hpp"
#include "gui/scope/palette.hpp"
#include "gui/scope/scope_controls.hpp"

// The user-interface side of the radio's spectrum scope: the smoothed trace,
// the bounded history of raw sweeps, the waterfall image and the cursor.
// GUI thread only.
namespace veltrana::scope {

using ScopeRow = std::vector<std::uint8_t>;
using ScopeHistory = std::deque<ScopeRow>;  // newest first

inline constexpr std::size_t default_width = 475;
inline constexpr std::size_t default_rows = 100;
// Sizes beyond these can only come from a hand-edited settings table; the
// image is never allocated from them.
inline constexpr std::size_t max_width = 16384;
inline constexpr std::size_t max_rows = 4096;

inline constexpr Duration upload_interval = std::chrono::milliseconds(33);

struct ScopeModel {
    std::uint64_t texture_id = 0;  // 0: no texture yet; the view owns the real one
    std::size_t texture_width = 0, texture_height = 0;  // the size it was made at
    ScopeRow spectrum = ScopeRow(default_width, 0);
    std::vector<Rgba> pixels = std::vector<Rgba>(default_width * default_rows, opaque_black);
    std::size_t width = default_width;
    std::size_t rows = default_rows;
    ScopeHistory history;
    bool cursor_active = false;
    float cursor_x = 0.0f;
    SteadyTime last_upload{};
    float waterfall_offset = 25.0f;
    float waterfall_gain = 1.0f;
    bool texture_dirty = true;
    std::uint8_t waterfall_palette = 0;
    // The colour of each sample byte, for the offset, gain and palette it was made for.
    struct Colours {
        std::array<Rgba, 256> of{};
        float offset = -1.0f, gain = -1.0f;
        int palette = -1;
    } colours;
    RadioScopeControls controls;
    TraceExtras extras;
};

struct ScopeSettings {
    std::size_t width = default_width;
    std::size_t rows = default_rows;
    float offset = 25.0f;
    float gain = 1.0f;
    std::uint8_t palette = 0;
};

// A width or row count of 0 or above the limits falls back to the default.
ScopeSettings clamp_scope_size(ScopeSettings settings);

// The model as built at start: sizes clamped, black image, zero trace, the
// loaded history, then one regeneration so the first frame shows it.
ScopeModel make_scope_model(const ScopeSettings& settings, ScopeHistory history, SteadyTime now);

// One sweep from the radio: resize on a new width, smooth the trace, keep the
// history bounded and bring the image up to date (the rows move down one, the
// new one is drawn on top). An empty sweep changes nothing.
void push_sweep(ScopeModel& model, std::span<const std::uint8_t> sweep);

// Rebuilds every pixel from the history, threshold, contrast and palette.
void regenerate_waterfall(ScopeModel& model);

// The image is handed to the graphics side at most once per 33 ms; with no
// texture yet it is due at once.
bool upload_due(const ScopeModel& model, SteadyTime now);
// Records an upload; the caller releases the texture it replaced.
void mark_uploaded(ScopeModel& model, SteadyTime now, std::uint64_t texture_id);

}  // namespace veltrana::scope
