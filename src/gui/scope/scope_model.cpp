/*
 * Maintains the scope's smoothed trace, its bounded history of raw sweeps and the RGBA waterfall
 * image built from that history, and paces texture uploads. push_sweep feeds each sweep into the
 * trace and the history. draw_newest_row then shifts the image down one row and paints the new row
 * on top, or falls back to regenerate_waterfall whenever the colour settings, the width or the
 * image size changed. Both painters look colours up in a 256-entry table that refresh_colours
 * caches on the model. texture_dirty ties the drawing to upload_due and mark_uploaded.
 */
#include "gui/scope/scope_model.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace veltrana::scope {

namespace {

// A level depends on the byte alone: one table for the settings gives the same
// pixels as computing each of them. True when it was made again.
bool refresh_colours(ScopeModel& model) {
    // The cache starts with palette -1, which a uint8_t palette never equals, so the first call
    // always builds the table.
    auto& c = model.colours;
    if (c.offset == model.waterfall_offset && c.gain == model.waterfall_gain && c.palette == model.waterfall_palette)
        return false;
    for (unsigned s = 0; s < c.of.size(); ++s) {
        c.of[s] = palette_colour(model.waterfall_palette, sample_level(static_cast<std::uint8_t>(s),
                                                                       model.waterfall_offset, model.waterfall_gain));
    }
    c.offset = model.waterfall_offset;
    c.gain = model.waterfall_gain;
    c.palette = model.waterfall_palette;
    return true;
}

// The newest row, with the older ones moved down one: the same pixels as
// regenerating them all, for one row's work.
void draw_newest_row(ScopeModel& model) {
    const std::size_t width = model.width;
    // refresh_colours runs first, so a new table is built even when the sizes agree. Its true
    // result forces a full repaint, so that the old rows take the new colours. The zero-rows check
    // comes before the memmove, whose row count rows - 1 would otherwise wrap.
    if (refresh_colours(model) || model.pixels.size() != width * model.rows || model.history.empty() ||
        model.history.front().size() != width || model.rows == 0) {
        regenerate_waterfall(model);
        return;
    }
    Rgba* pixels = model.pixels.data();
    // memmove is needed because source and destination overlap: rows 0..rows-2 move to 1..rows-1,
    // and the bottom row is dropped.
    std::memmove(pixels + width, pixels, width * (model.rows - 1) * sizeof(Rgba));
    const ScopeRow& row = model.history.front();
    for (std::size_t i = 0; i < width; ++i) pixels[i] = model.colours.of[row[i]];
    model.texture_dirty = true;
}

}  // namespace

ScopeSettings clamp_scope_size(ScopeSettings settings) {
    // Example: a width of 0 or 20000 becomes 475, while 1024 is kept.
    if (settings.width == 0 || settings.width > max_width) settings.width = default_width;
    if (settings.rows == 0 || settings.rows > max_rows) settings.rows = default_rows;
    return settings;
}

ScopeModel make_scope_model(const ScopeSettings& requested, ScopeHistory history, SteadyTime now) {
    const ScopeSettings settings = clamp_scope_size(requested);
    ScopeModel model;
    model.width = settings.width;
    model.rows = settings.rows;
    model.spectrum.assign(settings.width, 0);
    model.pixels.assign(settings.width * settings.rows, opaque_black);
    model.history = std::move(history);
    model.last_upload = now;
    model.waterfall_offset = settings.offset;
    model.waterfall_gain = settings.gain;
    model.waterfall_palette = settings.palette;
    // Paints the loaded history at once; the refresh_colours call inside builds the table for the
    // settings just copied in.
    regenerate_waterfall(model);
    return model;
}

void push_sweep(ScopeModel& model, std::span<const std::uint8_t> sweep) {
    const std::size_t n = sweep.size();
    if (n == 0) return;

    // A new width blanks the image and drops the history, whose rows no longer line up with the
    // bins. The spectrum is then replaced below, because its size now differs.
    if (n != model.width) {
        model.pixels.assign(n * model.rows, opaque_black);
        model.width = n;
        model.history.clear();
    }

    if (n == model.spectrum.size()) {
        for (std::size_t i = 0; i < n; ++i) {
            // Each bin moves a quarter of the way toward the new sweep. Example: 100 followed by
            // 110 gives 102.5, which rounds to 103.
            const float mixed = 0.75f * static_cast<float>(model.spectrum[i]) +
                                0.25f * static_cast<float>(sweep[i]);
            // std::round rounds halves away from zero, as the trace needs.
            const float rounded = std::round(mixed);
            model.spectrum[i] = static_cast<std::uint8_t>(rounded < 0.0f     ? 0.0f
                                                          : rounded > 255.0f ? 255.0f
                                                                             : rounded);
        }
    } else {
        model.spectrum.assign(sweep.begin(), sweep.end());
    }

    // One in, at most one out: a history loaded longer than `rows` keeps its length.
    const bool full = model.history.size() >= model.rows;
    // The row is copied out of the span, so the history owns its bytes.
    model.history.emplace_front(sweep.begin(), sweep.end());
    if (full) model.history.pop_back();

    draw_newest_row(model);
}

// Rows past the end of the history, or rows of another width, are painted black. resize only sets
// the size, because every pixel is written below.
void regenerate_waterfall(ScopeModel& model) {
    refresh_colours(model);
    const auto& table = model.colours.of;

    const std::size_t width = model.width;
    model.pixels.resize(width * model.rows, opaque_black);
    for (std::size_t r = 0; r < model.rows; ++r) {
        Rgba* out = model.pixels.data() + r * width;
        if (r < model.history.size() && model.history[r].size() == width) {
            const ScopeRow& row = model.history[r];
            for (std::size_t i = 0; i < width; ++i) out[i] = table[row[i]];
        } else {
            std::fill(out, out + width, opaque_black);
        }
    }
    model.texture_dirty = true;
}

bool upload_due(const ScopeModel& model, SteadyTime now) {
    if (!model.texture_dirty) return false;
    // With no texture yet, a dirty image uploads immediately; otherwise it waits until
    // upload_interval has passed since the last upload.
    if (model.texture_id == 0) return true;
    return now - model.last_upload >= upload_interval;
}

void mark_uploaded(ScopeModel& model, SteadyTime now, std::uint64_t texture_id) {
    model.texture_id = texture_id;
    model.texture_dirty = false;
    model.last_upload = now;
}

}  // namespace veltrana::scope
