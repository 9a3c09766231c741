/*
 * Provides the scope window's controls for the radio's own scope, the DX cluster form, and the
 * layers drawn over the spectrum and waterfall plots. The two setters first check `model_accepts`;
 * a rejected command changes nothing. Otherwise they update the mirror in `app.scope.controls`,
 * stamp a user action and send. Every drawing function places frequencies with the same
 * `PlotWindow` from `current_plot_window`, so marks line up across both plots. `draw_spot_labels`
 * also hit-tests the click it is given and returns the frequency of the label that was hit.
 */
#include "gui/view/scope_radio_controls.hpp"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "comm/command_catalogue.hpp"
#include "gui/scope/scope_tuning.hpp"
#include "gui/view/theme.hpp"
#include "gui/view/view_helpers.hpp"
#include "platform/ui/fonts.hpp"

#include "imgui_stdlib.h"

namespace veltrana::view {

namespace {

constexpr ImU32 kPassband = IM_COL32(100, 181, 246, 45);
constexpr ImU32 kPassbandEdge = IM_COL32(100, 181, 246, 160);
constexpr ImU32 kTransmit = IM_COL32(244, 67, 54, 220);
constexpr ImU32 kPeak = IM_COL32(255, 152, 0, 170);
constexpr ImU32 kScale = IM_COL32(150, 160, 150, 200);
constexpr ImU32 kScaleTag = IM_COL32(10, 12, 10, 255);
constexpr ImU32 kMarker = IM_COL32(255, 235, 59, 255);
constexpr ImU32 kSpotTag = IM_COL32(12, 16, 12, 255);

using C = comm::ScopeControl;

// The frequency is capped at INT64_MAX / 2 before the signed cast, so a very large unsigned value
// cannot become negative.
float fraction_of(const scope::PlotWindow& w, std::uint64_t hz) {
    return scope::window_fraction(w, static_cast<std::int64_t>(std::min<std::uint64_t>(hz, INT64_MAX / 2)));
}

ImFont* mono(float size) { return ui::font(ui::FontKind::Monospace, size); }

// Returns true only when an item other than `current` is picked, and writes it to `chosen`.
bool combo(const char* id, float width, const char* const* names, int count, int current, int& chosen) {
    ImGui::SetNextItemWidth(width);
    bool changed = false;
    // An out-of-range `current` still shows a name: with current 5 and count 4, names[3] is shown.
    // Picking names[3] then reports 3, because 3 differs from 5.
    const int shown = std::clamp(current, 0, count - 1);
    if (ImGui::BeginCombo(id, names[shown])) {
        for (int i = 0; i < count; ++i) {
            if (ImGui::Selectable(names[i], i == shown) && i != current) {
                chosen = i;
                changed = true;
            }
        }
        ImGui::EndCombo();
    }
    return changed;
}

}  // namespace

// Built from the scope controls, the selected model, the VFO frequency and the span, so a change
// to any of these moves every overlay in the next frame.
scope::PlotWindow current_plot_window(const app::App& app) {
    return scope::plot_window(app.scope.controls, app.settings.selected_radio, app.radio.vfo().frequency,
                              app.radio.scope_span);
}

// In fixed mode the fraction maps between the edges; otherwise it maps around the VFO frequency
// across the span.
std::int64_t plot_frequency_at(const app::App& app, float x) {
    const auto window = current_plot_window(app);
    if (window.fixed) return scope::window_frequency_at(x, window);
    return scope::frequency_at(x, app.radio.vfo().frequency, app.radio.scope_span);
}

void set_scope_control(app::App& app, comm::ScopeControl control, std::int16_t value) {
    // The command is also built as the matching event, so the mirror is updated as if the radio
    // had reported the new value.
    const comm::RadioEvent as_report = comm::ev::ScopeControl{control, value};
    const comm::RadioCommand command = comm::cmd::SetScopeControl{control, value};
    if (!comm::model_accepts(app.settings.selected_radio, command)) return;
    scope::apply_scope_event(app.scope.controls, as_report);
    app.stamp_user_action();
    send_if_answering(app, command);
    // Another edge set, or the other receiver's scope: its edges are read again.
    if (control == C::Edge || control == C::Receiver) app.scope.controls.read_edge = 0;
}

// Edges are stored per (frequency range, edge set); the range comes from the model and the current
// VFO frequency.
void set_scope_fixed_edges(app::App& app, std::uint64_t low_hz, std::uint64_t high_hz) {
    auto& c = app.scope.controls;
    const auto range = comm::scope_edge_range(app.settings.selected_radio, app.radio.vfo().frequency);
    const comm::cmd::SetScopeFixedEdges command{range, c.edge, low_hz, high_hz};
    if (!comm::model_accepts(app.settings.selected_radio, command)) return;
    // The mirror takes the new edges before the radio confirms them.
    c.edges[{range, c.edge}] = scope::FixedEdges{low_hz, high_hz};
    c.sweep_window.reset();  // until the radio's next sweep shows the new edges
    app.stamp_user_action();
    send_if_answering(app, command);
}

// On a model without a scope, the whole group of radio controls is drawn disabled; the program's
// own trace options after the group stay usable.
void draw_scope_radio_controls(app::App& app) {
    if (!collapsing_header("Commandes du scope de la radio")) return;
    const auto model = app.settings.selected_radio;
    const auto& row = comm::model_info(model);
    const bool lacking = !comm::has_scope(model);
    auto& c = app.scope.controls;

    begin_unavailable(lacking);
    ImGui::BeginGroup();
    static constexpr std::array<const char*, 4> kModes{"Centre", "Fixe", "Défilement centre", "Défilement fixe"};
    static constexpr std::array<const char*, 4> kEdges{"Bord 1", "Bord 2", "Bord 3", "Bord 4"};
    static constexpr std::array<const char*, 3> kSpeeds{"Rapide", "Moyenne", "Lente"};
    static constexpr std::array<const char*, 2> kVbw{"Étroite", "Large"};
    // A single output for every combo; it is read only when that combo returns true.
    int chosen = 0;
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Mode :");
    ImGui::SameLine();
    if (combo("##scope_mode_cb", 150, kModes.data(), 4, c.mode, chosen))
        set_scope_control(app, C::Mode, static_cast<std::int16_t>(chosen));
    ImGui::SameLine(0, 12);
    ImGui::TextUnformatted("Bords :");
    ImGui::SameLine();
    // Edge sets are numbered from 1 in the mirror and from 0 in the combo, hence `c.edge - 1`
    // going in and `chosen + 1` coming out. Only the model's `edge_sets` names are offered.
    if (combo("##scope_edge_cb", 90, kEdges.data(), row.scope_controls.edge_sets, c.edge - 1, chosen))
        set_scope_control(app, C::Edge, static_cast<std::int16_t>(chosen + 1));
    ImGui::SameLine(0, 12);
    ImGui::TextUnformatted("Vitesse :");
    ImGui::SameLine();
    if (combo("##scope_speed_cb", 100, kSpeeds.data(), 3, c.speed, chosen))
        set_scope_control(app, C::Speed, static_cast<std::int16_t>(chosen));

    // The edges of this range and edge set, in kHz, as the radio reported them.
    const auto range = comm::scope_edge_range(model, app.radio.vfo().frequency);
    const auto known = c.edges.find({range, c.edge});
    // The typed kHz values live in ImGui's state storage under this window's IDs, so they persist
    // between frames without a field in the app. `shown_key` records which range and edge set they
    // were loaded from.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID low_key = ImGui::GetID("scope_edge_low"), high_key = ImGui::GetID("scope_edge_high");
    const ImGuiID shown_key = ImGui::GetID("scope_edge_shown");
    // For example, range 2 with edge set 3 gives slot 19; slots stay distinct while the edge
    // number is below 8.
    const int slot = range * 8 + c.edge;
    // The fields are reloaded only when the slot changes and its edges are known, so typing is not
    // overwritten each frame. While the edges are unknown, the slot is not recorded and the load
    // happens once they arrive.
    if (storage->GetInt(shown_key, -1) != slot && known != c.edges.end()) {
        // Hz become whole kHz by truncation: 14,074,500 Hz shows as 14074.
        storage->SetInt(low_key, static_cast<int>(known->second.low_hz / 1000));
        storage->SetInt(high_key, static_cast<int>(known->second.high_hz / 1000));
        storage->SetInt(shown_key, slot);
    }
    int low_khz = storage->GetInt(low_key, 0), high_khz = storage->GetInt(high_key, 0);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Bord bas :");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(110);
    // Steps of 0 remove the +/- buttons; an edit only touches storage, and nothing is sent until
    // Apply.
    if (ImGui::InputInt("kHz##scope_edge_low", &low_khz, 0, 0)) storage->SetInt(low_key, low_khz);
    ImGui::SameLine(0, 8);
    ImGui::TextUnformatted("haut :");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(110);
    if (ImGui::InputInt("kHz##scope_edge_high", &high_khz, 0, 0)) storage->SetInt(high_key, high_khz);
    ImGui::SameLine(0, 8);
    // Sent only for a positive, increasing pair: 14000 and 14350 become 14,000,000 and 14,350,000
    // Hz.
    if (ImGui::Button("Appliquer les bords") && low_khz > 0 && high_khz > low_khz)
        set_scope_fixed_edges(app, static_cast<std::uint64_t>(low_khz) * 1000, static_cast<std::uint64_t>(high_khz) * 1000);

    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Référence :");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(110);
    // `ref_level` is in tenths of a dB: -105 is -10.5 dB.
    float ref = static_cast<float>(c.ref_level) / 10.0f;
    // The level beside the slider, not on it: over the grab's fill it could not be read.
    if (ImGui::SliderFloat("##scope_ref", &ref, row.scope_controls.ref_lowest / 10.0f,
                           row.scope_controls.ref_highest / 10.0f, "", ImGuiSliderFlags_AlwaysClamp)) {
        // Rounded to half-dB steps: 3.27 dB gives 6.54, rounded to 7, times 5, which is 35 tenths
        // (3.5 dB).
        const auto tenths = static_cast<std::int16_t>(std::lround(ref * 2.0f) * 5);
        // Only a change is sent, so a drag that stays within one half-dB step sends nothing more.
        if (tenths != c.ref_level) set_scope_control(app, C::RefLevel, tenths);
    }
    ImGui::SameLine();
    // This shows the mirror's value, not the slider's raw position.
    ImGui::Text("%+.1f dB", static_cast<float>(c.ref_level) / 10.0f);
    ImGui::SameLine(0, 12);
    ImGui::TextUnformatted("VBW :");
    ImGui::SameLine();
    if (combo("##scope_vbw_cb", 90, kVbw.data(), 2, c.vbw_wide ? 1 : 0, chosen))
        set_scope_control(app, C::Vbw, static_cast<std::int16_t>(chosen));
    // Copies, so the checkboxes never write the mirror themselves; it changes only through
    // `set_scope_control` and its model check.
    bool hold = c.hold, during_tx = c.during_tx;
    if (ImGui::Checkbox("Maintien (HOLD)", &hold)) set_scope_control(app, C::Hold, hold ? 1 : 0);
    ImGui::SameLine(0, 12);
    if (ImGui::Checkbox("Scope en émission", &during_tx)) set_scope_control(app, C::DuringTx, during_tx ? 1 : 0);
    // Receiver choice and dual scope appear only for models whose row has `main_sub` set.
    if (row.scope_controls.main_sub) {
        ImGui::SameLine(0, 12);
        // RadioButton returns true on a click even on the selected one, so clicking the current
        // receiver sends it again, which also clears `read_edge`.
        if (ImGui::RadioButton("Principal", !c.sub)) set_scope_control(app, C::Receiver, 0);
        ImGui::SameLine();
        if (ImGui::RadioButton("Secondaire", c.sub)) set_scope_control(app, C::Receiver, 1);
        ImGui::SameLine(0, 12);
        bool dual = c.dual;
        if (ImGui::Checkbox("Double scope", &dual)) set_scope_control(app, C::Dual, dual ? 1 : 0);
    }
    ImGui::EndGroup();
    end_unavailable(lacking, row.settings_text);

    // The program's own trace options.
    auto& x = app.scope.extras;
    // These write `app.scope.extras` directly; nothing is sent to the radio.
    ImGui::Checkbox("Crêtes maintenues", &x.peak_hold);
    ImGui::SameLine();
    if (ImGui::SmallButton("Effacer les crêtes")) scope::reset_peaks(x);
    ImGui::SameLine(0, 12);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Moyenne :");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(120);
    int averaging = x.averaging;
    // The slider spans 0 to `scope::kMaxAveraging`, and 0 and 1 both show "arrêt".
    if (ImGui::SliderInt("balayages##scope_avg", &averaging, 0, scope::kMaxAveraging,
                         averaging <= 1 ? "arrêt" : "%d", ImGuiSliderFlags_AlwaysClamp))
        x.averaging = static_cast<std::uint8_t>(averaging);
}

void draw_cluster_settings(app::App& app) {
    if (!collapsing_header("DX Cluster")) return;
    auto& s = app.settings;
    auto& form = app.spots.form;
    // The form is filled from the settings once. Edits then stay in the form until Apply, so the
    // settings do not change while the user types.
    if (!form.loaded) {
        form = {true, s.cluster_host, s.cluster_port, s.cluster_callsign};
    }
    ImGui::Checkbox("Activer le DX Cluster", &s.cluster_enabled);
    ImGui::SameLine(0, 12);
    const auto& status = app.spots.status;
    char count[64];
    std::snprintf(count, sizeof count, "%zu spots", app.spots.list.all().size());
    // The green and the grey keep their hue, darkened where the panel is light.
    const ImU32 state_colour =
        readable_on(status.connected ? rgb(0, 255, 0) : rgb(161, 161, 161), theme_colours(current_theme()).panel_fill);
    // With no status text yet, the line reads "Connexion..." when the cluster is enabled and
    // "Arrêté" when it is not, followed by the spot count.
    ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(state_colour), "%s%s%s",
                       status.text.empty() ? (s.cluster_enabled ? "Connexion..." : "Arrêté") : status.text.c_str(),
                       " — ", count);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Serveur :");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(170);
    ImGui::InputTextWithHint("##cluster_host", "dxc.exemple.org", &form.host);
    ImGui::SameLine();
    ImGui::TextUnformatted("Port :");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(70);
    ImGui::InputInt("##cluster_port", &form.port, 0, 0);
    ImGui::SameLine();
    ImGui::TextUnformatted("Indicatif :");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(90);
    ImGui::InputTextWithHint("##cluster_callsign", "F4ABC", &form.callsign);
    ImGui::SameLine();
    if (ImGui::Button("Appliquer##cluster")) {
        s.cluster_host = form.host;
        // An out-of-range port is not taken, and the form is reset to the stored port: typing
        // 70000 and applying shows the previous port again.
        if (form.port >= 1 && form.port <= 65535) s.cluster_port = static_cast<std::uint16_t>(form.port);
        form.port = s.cluster_port;
        s.cluster_callsign = form.callsign;
    }
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Durée max :");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(120);
    int age = static_cast<int>(s.cluster_max_age_minutes);
    // Ages are limited to 1 to 180 minutes.
    if (ImGui::SliderInt("min##cluster_age", &age, 1, 180, "%d", ImGuiSliderFlags_AlwaysClamp))
        s.cluster_max_age_minutes = static_cast<std::uint32_t>(age);
    ImGui::SameLine(0, 12);
    ImGui::Checkbox("Bande courante seulement", &s.cluster_band_only);
    ImGui::SameLine(0, 12);
    static constexpr std::array<const char*, 4> kModes{"Tous", "CW", "SSB", "Numérique"};
    int chosen = 0;
    ImGui::TextUnformatted("Mode :");
    ImGui::SameLine();
    // The index goes straight into `cluster_mode`: 0 is all modes, then CW, SSB and digital.
    if (combo("##cluster_mode_cb", 110, kModes.data(), 4, s.cluster_mode, chosen))
        s.cluster_mode = static_cast<std::uint8_t>(chosen);
}

void draw_plot_overlays(ImDrawList* dl, const app::App& app, ImVec2 min, ImVec2 size) {
    const auto window = current_plot_window(app);
    const auto& vfo = app.radio.vfo();
    const ImVec2 max{min.x + size.x, min.y + size.y};
    // Everything here is clipped to the plot, so marks outside the window do not spill over.
    dl->PushClipRect(min, max, true);
    // The receive passband from the mode and the filter.
    const auto band = scope::receive_passband(vfo.mode, vfo.filter);
    // Capped like `fraction_of`, which leaves room for the passband offsets added below.
    const auto f = static_cast<std::int64_t>(std::min<std::uint64_t>(vfo.frequency, INT64_MAX / 2));
    const float x0 = min.x + scope::window_fraction(window, f + band.low) * size.x;
    const float x1 = min.x + scope::window_fraction(window, f + band.high) * size.x;
    // At least one point wide, so a passband narrower than a pixel still shows.
    dl->AddRectFilled({x0, min.y}, {std::max(x1, x0 + 1.0f), max.y}, kPassband);
    dl->AddLine({x0, min.y}, {x0, max.y}, kPassbandEdge, 1.0f);
    dl->AddLine({x1, min.y}, {x1, max.y}, kPassbandEdge, 1.0f);
    // In split, where the radio transmits: the other VFO.
    if (app.radio.split_active) {
        // In split, the transmit frequency is that of the VFO that is not active.
        const float tx = min.x + fraction_of(window, app.radio.vfo(!app.radio.active_vfo).frequency) * size.x;
        // A dash of 3 points every 6, stopped at the plot's bottom.
        for (float y = min.y; y < max.y; y += 6.0f) dl->AddLine({tx, y}, {tx, std::min(y + 3.0f, max.y)}, kTransmit, 1.5f);
        dl->AddText(mono(9), 9, {tx + 3.0f, max.y - 12.0f}, kTransmit, "TX");
    }
    dl->PopClipRect();
}

// The dB scale on the grid's lines, with the reference level: over the trace, each
// on a tag of the plot's own fill, so that a strong signal does not hide them.
void draw_db_scale(ImDrawList* dl, const app::App& app, ImVec2 min, ImVec2 size) {
    const ImVec2 max{min.x + size.x, min.y + size.y};
    dl->PushClipRect(min, max, true);
    const auto tagged = [&](ImVec2 at, const char* text) {
        const float w = mono(9)->CalcTextSizeA(9, FLT_MAX, 0.0f, text).x;
        dl->AddRectFilled({at.x - 2.0f, at.y - 1.0f}, {at.x + w + 2.0f, at.y + 11.0f}, kScaleTag, 2.0f);
        dl->AddText(mono(9), 9, at, kScale, text);
        return w;
    };
    const auto ref = app.scope.controls.ref_level;
    char text[32];
    // Labels sit on the three inner horizontal grid lines, at samples 120, 80 and 40, converted to
    // dB against the reference level.
    for (int i = 1; i < 4; ++i) {
        const float y = min.y + size.y * static_cast<float>(i) / 4.0f;
        const int sample = static_cast<int>(160.0f * (1.0f - static_cast<float>(i) / 4.0f));
        std::snprintf(text, sizeof text, "%.0f dB", scope::sample_db(sample, ref));
        tagged({min.x + 3.0f, y - 10.0f}, text);
    }
    // For example, tenths -105 print as "Réf -10.5 dB".
    std::snprintf(text, sizeof text, "Réf %+.1f dB", static_cast<double>(ref) / 10.0);
    const float w = mono(9)->CalcTextSizeA(9, FLT_MAX, 0.0f, text).x;
    // Right-aligned, 4 points in from the plot's edge.
    tagged({max.x - w - 4.0f, min.y + 3.0f}, text);
    dl->PopClipRect();
}

// Nothing is drawn unless peak hold is on and at least two peaks are held. Point i sits at i / n
// of the width, the same spacing `draw_trace` uses.
void draw_peak_trace(ImDrawList* dl, const app::App& app, ImVec2 min, ImVec2 size) {
    const auto& x = app.scope.extras;
    const std::size_t n = x.peak.size();
    if (!x.peak_hold || n < 2) return;
    const float bottom = min.y + size.y;
    ImVec2 previous{};
    for (std::size_t i = 0; i < n; ++i) {
        const ImVec2 p{min.x + static_cast<float>(i) * size.x / static_cast<float>(n),
                       bottom - scope::trace_height_fraction(x.peak[i]) * size.y};
        if (i > 0) dl->AddLine(previous, p, kPeak, 1.0f);
        previous = p;
    }
}

void draw_marker(ImDrawList* dl, const app::App& app, ImVec2 min, ImVec2 size, float pointer_fraction) {
    const auto& m = app.scope;
    // `extras.shown` is used when it has samples, else the raw spectrum, the same choice
    // `spectrum_plot` makes for its trace.
    const auto& trace = m.extras.shown.empty() ? m.spectrum : m.extras.shown;
    if (trace.empty()) return;
    const std::size_t n = trace.size();
    // The bin under the pointer, capped at the last one: a fraction of 1.0 with 475 bins gives
    // index 474.
    const auto i = std::min(n - 1, static_cast<std::size_t>(pointer_fraction * static_cast<float>(n)));
    const ImVec2 p{min.x + pointer_fraction * size.x,
                   min.y + size.y - scope::trace_height_fraction(trace[i]) * size.y};
    dl->AddCircle(p, 3.5f, kMarker, 12, 1.5f);
    char text[64];
    std::snprintf(text, sizeof text, "%.4f MHz  %.1f dB",
                  static_cast<double>(plot_frequency_at(app, pointer_fraction)) / 1e6,
                  static_cast<double>(scope::sample_db(trace[i], m.controls.ref_level)));
    const float w = mono(10)->CalcTextSizeA(10, FLT_MAX, 0.0f, text).x;
    // Past three quarters of the width, the text goes to the marker's left so it stays inside the
    // plot; it is also kept at least 20 points below the top.
    const bool flip = pointer_fraction > 0.75f;
    dl->AddText(mono(10), 10, {flip ? p.x - 8.0f - w : p.x + 8.0f, std::max(min.y + 20.0f, p.y - 14.0f)}, kMarker, text);
}

// Spots outside the window are skipped. The visible ones take four staggered rows 11 points apart,
// starting 16 points below the top, so the fifth visible spot reuses the first row.
std::optional<std::uint64_t> draw_spot_labels(ImDrawList* dl, const app::App& app, ImVec2 min, ImVec2 size,
                                              std::optional<ImVec2> click) {
    const auto window = current_plot_window(app);
    const auto shown = app.spots.list.shown(app.spots.filter(app.settings), app.radio.vfo().frequency);
    if (shown.empty()) return std::nullopt;
    const ImVec2 max{min.x + size.x, min.y + size.y};
    const auto now = app.cluster_clock().now();
    const auto age = app::spot_max_age(app.settings);
    std::optional<std::uint64_t> hit;
    dl->PushClipRect(min, max, true);
    ImFont* font = mono(9);
    const float line_height = 11.0f;
    int row = 0;
    for (const app::Spot* spot : shown) {
        const float f = fraction_of(window, spot->frequency_hz);
        if (f < 0.0f || f > 1.0f) continue;
        const float x = min.x + f * size.x;
        // The spot's age-based opacity becomes an alpha from 0 to 255; the line to its label is
        // drawn at half of that.
        const auto alpha = static_cast<int>(255.0f * app::spot_opacity(*spot, now, age));
        const float y = min.y + 16.0f + static_cast<float>(row % 4) * 11.0f;
        ++row;
        const char* call = spot->dx_call.c_str();
        const char* call_end = call + spot->dx_call.size();
        const float text_w = font->CalcTextSizeA(9, FLT_MAX, 0.0f, call, call_end).x;
        dl->AddLine({x, min.y}, {x, y}, IM_COL32(0, 255, 0, alpha / 2), 1.0f);
        // An opaque tag: the call reads the same over the darkest and the brightest
        // waterfall, in every theme; an old spot's green fades towards the tag,
        // no further than it stays readable.
        dl->AddRectFilled({x - 1.0f, y - 1.0f}, {x + text_w + 3.0f, y + line_height}, kSpotTag);
        const ImU32 faded = premultiplied_over(kSpotTag, 0, static_cast<std::uint8_t>(alpha), 0,
                                               static_cast<std::uint8_t>(alpha));
        dl->AddText(font, 9, {x + 1.0f, y}, readable_on(faded, kSpotTag), call, call_end);
        // The first label hit wins, and the hit box is the tag with one extra point on the left.
        if (click && !hit && click->x >= x - 2.0f && click->x <= x + text_w + 3.0f && click->y >= y - 1.0f &&
            click->y <= y + line_height)
            hit = spot->frequency_hz;
    }
    dl->PopClipRect();
    return hit;
}

}  // namespace veltrana::view
