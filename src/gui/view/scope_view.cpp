/*
 * Draws the scope window: the header with the frequency and stream switch, the span, the waterfall
 * settings, the radio scope and cluster sections, then the spectrum plot and the waterfall image.
 * Clicks and wheel steps over either plot become tuning. `draw_scope_view` first uploads the
 * waterfall pixels through a `TextureSink`. It then draws each plot, which returns a `PlotInput`
 * that is applied at once, and finally stores the hovered plot's pointer in `app.scope` for the
 * next frame's cursor lines. `WindowHostTextures` carries texture handles as 64-bit integers.
 * `scope_window_input` handles the wheel over the whole window and arrow-key tuning.
 */
#include "gui/view/scope_view.hpp"

#include "gui/view/vfo_panel.hpp"
#include "gui/view/view_helpers.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>

#include "gui/scope/palette.hpp"
#include "gui/scope/scope_tuning.hpp"
#include "gui/view/panel_logic.hpp"
#include "gui/view/scope_radio_controls.hpp"
#include "gui/view/theme.hpp"
#include "gui/view/toggle_button.hpp"
#include "platform/ui/fonts.hpp"
#include "platform/ui/window_host.hpp"

namespace veltrana::view {

namespace {

constexpr ImU32 kGreen = IM_COL32(0, 230, 118, 255);
constexpr ImU32 kLightBlue = IM_COL32(13, 71, 161, 255);
constexpr ImU32 kHeading = IM_COL32(220, 220, 220, 255);
constexpr ImU32 kCaption = IM_COL32(160, 160, 160, 255);
constexpr ImU32 kCursor = IM_COL32(255, 235, 59, 140);
constexpr ImU32 kReadout = IM_COL32(255, 235, 59, 255);
constexpr ImU32 kOrange = IM_COL32(255, 87, 34, 255);
constexpr ImU32 kPlotFill = IM_COL32(10, 12, 10, 255);
constexpr ImU32 kGrid = IM_COL32(25, 30, 25, 255);
constexpr ImU32 kSpectrumCentre = IM_COL32(255, 255, 255, 25);
constexpr ImU32 kWaterfallCentre = IM_COL32(0, 230, 118, 30);
constexpr float kSpectrumHeight = 80.0f;
constexpr float kMinWaterfallHeight = 150.0f;

// Handles go through uintptr_t, so a pointer-sized ImTextureID fits the 64-bit value and converts
// back unchanged.
ImTextureID to_texture(std::uint64_t id) { return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(id)); }
std::uint64_t from_texture(ImTextureID t) { return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(t)); }

// `update` always reports success, so `upload_waterfall` creates a new texture only when none
// exists or the size has changed.
class WindowHostTextures final : public TextureSink {
public:
    explicit WindowHostTextures(ui::WindowHost& host) : host_(host) {}
    std::uint64_t create(const std::uint8_t* rgba, int width, int height) override {
        return from_texture(host_.create_texture(rgba, width, height));
    }
    bool update(std::uint64_t texture, const std::uint8_t* rgba, int width, int height) override {
        host_.update_texture(to_texture(texture), rgba, width, height);
        return true;
    }
    void release(std::uint64_t texture) override { host_.release_texture(to_texture(texture)); }

private:
    ui::WindowHost& host_;
};

void space(float height) { ImGui::Dummy({0, height}); }

// The "▼" above the centre of a plot.
void centre_mark(ImDrawList* dl, float centre_x, float top, ImU32 colour) {
    constexpr float size = 9.0f;
    ImFont* mono = ui::font(ui::FontKind::Monospace, size);
    const char* mark = "▼";
    const float w = mono->CalcTextSizeA(size, FLT_MAX, 0.0f, mark).x;
    dl->AddText(mono, size, {centre_x - w * 0.5f, top + 4.0f}, colour, mark);
}

// One dash of `dash` length every `period`, with the last dash cut at `bottom`.
void dashed_vertical(ImDrawList* dl, float x, float top, float bottom, float dash, float period, ImU32 colour) {
    for (float y = top; y < bottom; y += period) dl->AddLine({x, y}, {x, std::min(y + dash, bottom)}, colour, 1.0f);
}

// Negative frequencies become 0 before tuning.
std::uint64_t as_frequency(std::int64_t hz) { return hz < 0 ? 0 : static_cast<std::uint64_t>(hz); }

// "14.0740" into `out`, without a heap string.
void mhz_text(char* out, std::size_t size, std::int64_t hz, int decimals, const char* suffix) {
    // With 14,074,000 Hz, 4 decimals and " MHz", this gives "14.0740 MHz".
    std::snprintf(out, size, "%.*f%s", decimals, static_cast<double>(hz) / 1e6, suffix);
}

// What one plot saw of the pointer in this frame.
struct PlotInput {
    bool hovered = false;
    float hover_x = 0;
    int wheel_steps = 0;  // +1 up, -1 down
    bool clicked = false;
    float click_x = 0;
    std::optional<std::uint64_t> spot_hz;  // the click hit a spot's label
};

// An invisible button over [min, max) that senses clicks; the wheel over it is claimed
// so the window does not scroll while it tunes.
PlotInput plot_input(const char* id, ImVec2 min, ImVec2 size) {
    PlotInput in;
    // The invisible button also takes the plot's area in the layout, so the next items start below
    // the plot.
    const bool clicked = ImGui::InvisibleButton(id, size);
    const ImGuiIO& io = ImGui::GetIO();
    // Pointer positions become fractions of the width, clamped to 0 to 1.
    const auto fraction = [&](float x) { return std::clamp((x - min.x) / size.x, 0.0f, 1.0f); };
    if (ImGui::IsItemHovered()) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        ImGui::SetKeyOwner(ImGuiKey_MouseWheelY, ImGui::GetItemID());
        in.hovered = true;
        in.hover_x = fraction(io.MousePos.x);
        // Only the sign of the wheel counts: a fast scroll is still one step per frame.
        if (io.MouseWheel != 0.0f) in.wheel_steps = io.MouseWheel > 0.0f ? 1 : -1;
    }
    if (clicked) {
        in.clicked = true;
        in.click_x = fraction(io.MousePos.x);
    }
    return in;
}

// Click first, then the wheel, as the user did them in this frame.
void apply_plot_input(app::App& app, const PlotInput& in) {
    // In fixed mode the click lands on the edges' frequency, not around the centre.
    if (in.clicked) app.set_frequency(in.spot_hz ? *in.spot_hz : as_frequency(plot_frequency_at(app, in.click_x)));
    if (in.wheel_steps != 0)
        app.set_frequency(offset_frequency(app.radio.vfo().frequency, in.wheel_steps, app.settings.vfo_step));
}

void header_row(app::App& app) {
    // The right edge in window coordinates, used to push the switch against it.
    const float right = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
    label(11, themed(kCaption, rgb(90, 90, 95)), "FRÉQ VFO:");
    ImGui::SameLine();
    const std::string dotted = dotted_frequency(app.radio.vfo().frequency);
    char text[48];
    std::snprintf(text, sizeof text, "%s MHz", dotted.c_str());
    label(18, current_theme() == ThemeId::Light ? kLightBlue : kGreen, text);
    constexpr float switch_width = 150.0f;
    ImGui::SameLine();
    // When the frequency text already reaches past that point, the switch just follows it on the
    // same line.
    if (ImGui::GetCursorPosX() < right - switch_width) ImGui::SetCursorPosX(right - switch_width);
    const bool on = app.radio.scope_enabled;
    if (ToggleButton(on ? "DÉSACTIVER LE FLUX##scope_stream" : "ACTIVER LE FLUX##scope_stream", on, switch_width, 22))
        toggle_scope_stream(app);
}

void span_row(app::App& app) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Span :");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(110);
    const std::uint32_t current = app.radio.scope_span;
    if (ImGui::BeginCombo("##scope_span_inline_cb", scope::span_label(current).c_str())) {
        for (const auto& choice : scope::span_choices) {
            // Picking the current span does nothing: `choose_scope_span` returns early on an equal
            // span.
            if (selectable(choice.label, choice.span_hz == current)) choose_scope_span(app, choice.span_hz);
        }
        ImGui::EndCombo();
    }
}

void waterfall_settings(app::App& app) {
    auto& m = app.scope;
    if (!collapsing_header("⚙ Réglages Cascade & Couleurs")) return;
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Palette :");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(150);
    bool changed = false;
    if (ImGui::BeginCombo("##palette_inline_cb", scope::palette_name(m.waterfall_palette))) {
        for (std::uint8_t i = 0; i < scope::palette_count; ++i) {
            // An out-of-range palette index shows as the last palette.
            const bool shown = std::min<std::uint8_t>(m.waterfall_palette, scope::palette_count - 1) == i;
            if (selectable(scope::palette_name(i), shown) && m.waterfall_palette != i) {
                m.waterfall_palette = i;
                changed = true;
            }
        }
        ImGui::EndCombo();
    }
    space(4);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Seuil de Bruit :");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(100);
    changed |= ImGui::SliderFloat("dB##scope_offset", &m.waterfall_offset, 0.0f, 150.0f, "%.1f",
                                  ImGuiSliderFlags_AlwaysClamp);
    ImGui::SameLine(0, 6);
    ImGui::TextUnformatted("Contraste :");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(100);
    changed |= ImGui::SliderFloat("x##scope_gain", &m.waterfall_gain, 0.5f, 5.0f, "%.2f",
                                  ImGuiSliderFlags_AlwaysClamp);
    // The waterfall is regenerated only when the palette, the offset or the gain actually changed
    // this frame.
    if (changed) scope::regenerate_waterfall(m);
}

// The trace drawn by pixel columns, not by bins: in each column a translucent fill
// from the trace down, and the line as a vertical run over the trace's lowest to
// highest point in that column, widened by half the line's width on each side. These are axis-aligned rectangles,
// which the software renderer fills directly, where a 1.5 px anti-aliased segment per
// bin was six thin triangles; it looks the same at the plot's size.
void draw_trace(ImDrawList* dl, const scope::ScopeRow& spectrum, ImVec2 min, ImVec2 size) {
    const std::size_t n = spectrum.size();
    // Fewer than two points cannot make a line.
    if (n < 2) return;
    constexpr float half_width = 0.75f;
    const float bottom = min.y + size.y;
    const float step = size.x / static_cast<float>(n);
    // Screen y grows downwards, so below `lo` is the column's highest point on screen and `hi` its
    // lowest.
    const auto y_at = [&](std::size_t i) { return bottom - scope::trace_height_fraction(spectrum[i]) * size.y; };
    // The trace's height at x, between points i and i + 1.
    const auto height_at = [&](std::size_t i, float x) {
        const float t = std::clamp((x - (min.x + static_cast<float>(i) * step)) / step, 0.0f, 1.0f);
        return y_at(i) + (y_at(i + 1) - y_at(i)) * t;
    };
    // Reserved one by one: a reserve for the most a column can take grows the
    // window's vertex buffer for good.
    const auto rect = [&](float x0, float y0, float x1, float y1, scope::Rgba c, int alpha) {
        // Empty rectangles and fully transparent ones are skipped.
        if (!(y1 > y0) || alpha <= 0) return;
        dl->PrimReserve(6, 4);
        dl->PrimRect({x0, y0}, {x1, y1}, IM_COL32(c.r, c.g, c.b, std::min(alpha, 255)));
    };
    // Columns are whole pixels, counted from the pixel that holds the plot's left edge.
    const float first = std::floor(min.x);
    const float last = min.x + static_cast<float>(n - 1) * step;  // the last point
    // For example, with min.x 10.3, 5 points and a width of 400: the step is 80, the last point
    // sits at 330.3, and ceil(330.3 - 10) gives 321 columns.
    const int columns = std::max(0, static_cast<int>(std::ceil(last - first)));
    std::size_t seg = 0;  // the segment under the column's left edge
    for (int c = 0; c < columns; ++c) {
        // Each column is clipped to between the plot's left edge and the last point; the first one
        // starts at 10.3, not at 10.
        const float x0 = std::max(first + static_cast<float>(c), min.x);
        const float x1 = std::min(first + static_cast<float>(c + 1), last);
        if (!(x1 > x0)) continue;
        while (seg + 2 < n && min.x + static_cast<float>(seg + 1) * step <= x0) ++seg;
        float lo = height_at(seg, x0), hi = lo;
        std::size_t i = seg;
        // The points inside the column, then its right edge.
        for (; i + 2 < n && min.x + static_cast<float>(i + 1) * step < x1; ++i) {
            lo = std::min(lo, y_at(i + 1));
            hi = std::max(hi, y_at(i + 1));
        }
        const float right = height_at(i, x1);
        lo = std::min(lo, right);
        hi = std::max(hi, right);
        // Colour of the segment under the column's centre.
        std::size_t mid = seg;
        const float centre = (x0 + x1) * 0.5f;
        while (mid + 2 < n && min.x + static_cast<float>(mid + 1) * step <= centre) ++mid;
        const float px0 = first + static_cast<float>(c), px1 = px0 + 1.0f;
        const scope::Rgba colour = scope::trace_colour(scope::trace_pair_level(spectrum[mid], spectrum[mid + 1]));
        // The fill runs from the trace's height at the column's centre down to the bottom, at
        // alpha 40.
        rect(px0, height_at(mid, centre), px1, bottom, colour, 40);
        // The line's vertical extent is widened by half its width at each end.
        const float top = lo - half_width, low = hi + half_width;
        float top_row = std::floor(top), low_row = std::floor(low);
        // The end pixels: blended by how much of them the line covers where that is
        // about half; nearly covered ones are drawn in full and barely touched ones left
        // out, which looks the same and saves a rectangle.
        const float top_cover = top_row + 1.0f - top, low_cover = low - low_row;
        const auto partial = [](float cover) { return cover >= 1.0f / 3.0f && cover <= 2.0f / 3.0f; };
        if (partial(top_cover))
            rect(px0, top_row, px1, top_row + 1.0f, colour, static_cast<int>(top_cover * 255.0f + 0.5f));
        if (partial(low_cover))
            rect(px0, low_row, px1, low_row + 1.0f, colour, static_cast<int>(low_cover * 255.0f + 0.5f));
        // For example, a top at 50.4 covers 0.6 of pixel 50, which is blended at alpha 153 and the
        // run starts at 51. A top at 50.2 (cover 0.8) moves the run's start to 50. A top at 50.9
        // (cover 0.1) leaves pixel 50 out.
        if (top_cover > 2.0f / 3.0f) top_row -= 1.0f;
        // At the bottom, low 60.5 covers half of row 60, which is blended at 128. A cover of 0.9
        // extends the run to include row 60.
        if (low_cover > 2.0f / 3.0f) low_row += 1.0f;
        rect(px0, top_row + 1.0f, px1, low_row, colour, 255);
    }
}

// Centre mode: the middle; fixed mode: where the operating frequency sits between the edges.
float operating_fraction(const app::App& app) {
    const auto window = current_plot_window(app);
    if (!window.fixed) return 0.5f;
    return std::clamp(scope::window_fraction(window, static_cast<std::int64_t>(app.radio.vfo().frequency)), 0.0f, 1.0f);
}

PlotInput spectrum_plot(app::App& app) {
    const auto& m = app.scope;
    const auto& r = app.radio;
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 size{std::max(ImGui::GetContentRegionAvail().x, 1.0f), kSpectrumHeight};
    // Input is taken before drawing, from this frame's pointer.
    PlotInput in = plot_input("##spectrum_plot", min, size);
    const ImVec2 max{min.x + size.x, min.y + size.y};
    ImDrawList* dl = ImGui::GetWindowDrawList();

    // The drawing order sets the layers: fill and grid, then the passband and transmit marks, the
    // centre mark and cursor, the trace, the peaks, the scale, the marker, the spot labels and the
    // readout.
    dl->AddRectFilled(min, max, kPlotFill, 4.0f);
    for (int i = 1; i < 10; ++i) {
        const float x = min.x + size.x * static_cast<float>(i) / 10.0f;
        dl->AddLine({x, min.y}, {x, max.y}, kGrid, 1.0f);
    }
    for (int i = 1; i < 4; ++i) {
        const float y = min.y + size.y * static_cast<float>(i) / 4.0f;
        dl->AddLine({min.x, y}, {max.x, y}, kGrid, 1.0f);
    }
    draw_plot_overlays(dl, app, min, size);
    // The operating frequency's mark: the middle, or its place between the fixed edges.
    const float operating = operating_fraction(app);
    const float centre = min.x + size.x * operating;
    dashed_vertical(dl, centre, min.y, max.y, 3.0f, 6.0f, kSpectrumCentre);
    centre_mark(dl, centre, min.y, kGreen);

    // `cursor_x` and `cursor_active` were stored by the previous frame; without a hover, the
    // cursor sits on the operating frequency.
    const float cursor_fraction = m.cursor_active ? m.cursor_x : operating;
    const float cursor = min.x + cursor_fraction * size.x;
    dl->AddLine({cursor, min.y}, {cursor, max.y}, kCursor, 1.0f);

    draw_trace(dl, m.extras.shown.empty() ? m.spectrum : m.extras.shown, min, size);
    draw_peak_trace(dl, app, min, size);
    draw_db_scale(dl, app, min, size);
    if (m.cursor_active) draw_marker(dl, app, min, size, m.cursor_x);
    // The pointer position is passed only on a click, so labels are hit-tested only then.
    in.spot_hz = draw_spot_labels(dl, app, min, size, in.clicked ? std::optional(ImGui::GetIO().MousePos) : std::nullopt);

    char readout[48];
    // The number of decimals depends on the span.
    mhz_text(readout, sizeof readout, plot_frequency_at(app, cursor_fraction), scope::readout_decimals(r.scope_span),
             " MHz");
    constexpr float font_size = 10.0f;
    ImFont* mono = ui::font(ui::FontKind::Monospace, font_size);
    const float text_w = mono->CalcTextSizeA(font_size, FLT_MAX, 0.0f, readout).x;
    // Past three quarters of the width, the readout goes to the cursor's left.
    const bool flip = cursor - min.x > size.x * 0.75f;
    dl->AddText(mono, font_size, {flip ? cursor - 6.0f - text_w : cursor + 6.0f, min.y + 6.0f}, kReadout, readout);
    return in;
}

PlotInput waterfall_image(app::App& app) {
    const auto& m = app.scope;
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    // The image takes the height left less 30 points, but never less than 150.
    const ImVec2 size{std::max(avail.x, 1.0f), std::max(avail.y - 30.0f, kMinWaterfallHeight)};
    PlotInput in = plot_input("##waterfall_image", min, size);
    const ImVec2 max{min.x + size.x, min.y + size.y};
    ImDrawList* dl = ImGui::GetWindowDrawList();

    // The texture from the latest upload, stretched over the plot.
    dl->AddImage(to_texture(m.texture_id), min, max);
    draw_plot_overlays(dl, app, min, size);
    in.spot_hz = draw_spot_labels(dl, app, min, size, in.clicked ? std::optional(ImGui::GetIO().MousePos) : std::nullopt);
    const float centre = min.x + size.x * operating_fraction(app);
    centre_mark(dl, centre, min.y, kOrange);
    dashed_vertical(dl, centre, min.y, max.y, 4.0f, 8.0f, kWaterfallCentre);
    const float cursor = m.cursor_active ? min.x + m.cursor_x * size.x : centre;
    dl->AddLine({cursor, min.y}, {cursor, max.y}, kCursor, 1.0f);
    return in;
}

}  // namespace

// The sink keeps a reference to `host`, so the host must outlive it.
std::shared_ptr<TextureSink> window_host_textures(ui::WindowHost& host) {
    return std::make_shared<WindowHostTextures>(host);
}

void upload_waterfall(app::App& app, TextureSink* sink) {
    auto& m = app.scope;
    // Nothing is uploaded without a sink.
    const SteadyTime now = app.now();
    if (sink == nullptr) return;
    if (!scope::upload_due(m, now)) {
        // A sweep that came too soon after the last upload is shown when it is due,
        // even if nothing else asks for a frame by then.
        if (m.texture_dirty) {
            // The wait is rounded up to whole milliseconds and is at least 1: with 10.2 ms left, a
            // repaint is asked for after 11 ms.
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(m.last_upload + scope::upload_interval - now);
            app.repaint().request_repaint_after(std::max(wait, std::chrono::milliseconds(1)));
        }
        return;
    }
    const auto* rgba = reinterpret_cast<const std::uint8_t*>(m.pixels.data());
    const int width = static_cast<int>(m.width), height = static_cast<int>(m.rows);
    // The texture is updated in place only when one exists with the same width and row count;
    // otherwise a new one is created.
    if (m.texture_id != 0 && m.texture_width == m.width && m.texture_height == m.rows &&
        sink->update(m.texture_id, rgba, width, height)) {
        scope::mark_uploaded(m, now, m.texture_id);
        return;
    }
    const std::uint64_t texture = sink->create(rgba, width, height);
    // If creation fails, the old texture stays, and since nothing is marked uploaded, a later
    // frame tries again.
    if (texture == 0) return;
    // The old texture is released only once its replacement exists.
    if (m.texture_id != 0) sink->release(m.texture_id);
    scope::mark_uploaded(m, now, texture);
    m.texture_width = m.width;
    m.texture_height = m.rows;
}

void toggle_scope_stream(app::App& app) {
    auto& r = app.radio;
    r.scope_enabled = !r.scope_enabled;
    app.stamp_user_action();
    // Unlike the receive panel's controls, this sends only while `connected`, through `app.send`.
    if (r.connected) app.send(comm::cmd::SetScope{r.scope_enabled});
}

void choose_scope_span(app::App& app, std::uint32_t span_hz) {
    auto& r = app.radio;
    // An unchanged span sends nothing and leaves the mode mirror alone.
    if (r.scope_span == span_hz) return;
    r.scope_span = span_hz;
    app.stamp_user_action();
    if (r.connected) app.send(comm::cmd::SetScopeSpan{span_hz});
    // The span command puts the radio in centre mode first: the mirror follows.
    scope::apply_scope_event(app.scope.controls,
                             comm::ev::ScopeControl{comm::ScopeControl::Mode, comm::kScopeCentre});
}

void draw_scope_view(app::App& app, TextureSink* sink) {
    // The upload comes first, so the image drawn later in this frame uses the newest pixels.
    upload_waterfall(app, sink);
    auto& m = app.scope;
    const auto& r = app.radio;

    header_row(app);
    space(4);
    span_row(app);
    space(4);
    waterfall_settings(app);
    space(4);
    draw_scope_radio_controls(app);
    space(4);
    draw_cluster_settings(app);
    space(6);
    const ImU32 heading_colour = themed(kHeading, rgb(50, 50, 55));
    label(11, heading_colour, "Spectre FFT en Temps Réel");
    const PlotInput spectrum = spectrum_plot(app);
    // Spectrum input is applied before the waterfall is drawn, so a click on the spectrum tunes
    // before the rest of the frame reads the frequency.
    apply_plot_input(app, spectrum);
    space(6);

    if (m.cursor_active) {
        char frequency[32];
        mhz_text(frequency, sizeof frequency, plot_frequency_at(app, m.cursor_x), scope::readout_decimals(r.scope_span),
                 "");
        char heading[128];
        std::snprintf(heading, sizeof heading,
                      "Historique Cascade (Waterfall) - Curseur : %s MHz (Cliquer pour accorder)", frequency);
        label(11, heading_colour, heading);
    } else {
        label(11, heading_colour, "Historique Cascade (Waterfall) - Cliquer pour accorder");
    }

    PlotInput waterfall;
    // Until a texture exists, no image is drawn, and `waterfall` stays unhovered with no input.
    if (m.texture_id != 0) {
        waterfall = waterfall_image(app);
        apply_plot_input(app, waterfall);
    }

    // Read by the next frame's cursor lines and readouts.
    const PlotInput& hover = waterfall.hovered ? waterfall : spectrum;
    m.cursor_active = hover.hovered;
    m.cursor_x = hover.hover_x;
}

void scope_window_input(app::App& app, float raw_wheel_y, bool pointer_over_window, bool window_focused) {
    const auto& r = app.radio;
    // Nothing happens while the radio is not alive.
    if (!r.radio_alive) return;
    if (pointer_over_window) {
        // While the pointer is over the window, another frame is asked for within 150 ms.
        app.repaint().request_repaint_after(std::chrono::milliseconds(150));
        if (raw_wheel_y != 0.0f) {
            // A wheel step tunes by 100 Hz at spans up to 50 kHz and by 1 kHz above that: a 100
            // kHz span moves 1000 Hz per step.
            const std::int64_t step = r.scope_span <= 50'000 ? 100 : 1'000;
            app.set_frequency(
                offset_frequency(r.vfo().frequency, raw_wheel_y > 0.0f ? 1 : -1, static_cast<std::uint64_t>(step)));
        }
    }
    const bool widget_busy = ImGui::GetIO().WantTextInput || ImGui::IsAnyItemActive();
    // Arrow keys tune only when the window has focus and no text field or widget is in use, so
    // typing in the edge fields does not retune.
    if (window_focused && !widget_busy) arrow_key_tuning(app);
}

void scope_window_input(app::App& app, float raw_wheel_y, bool pointer_over_window) {
    // Focus counts for the window and any of its child windows.
    scope_window_input(app, raw_wheel_y, pointer_over_window,
                       ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows));
}

}  // namespace veltrana::view
