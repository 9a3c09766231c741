/*
 * Draws the middle window's receive settings, the meters and the transmit row, reading and writing
 * `app.radio` directly each frame. Every control that changes a radio value follows the same
 * order: write the local mirror, stamp a user action, then hand the command to
 * `send_if_answering`, so the new state shows in the same frame. `choice_row` and `meter` are
 * local builders. `meter_look` hashes exactly what `draw_meter_block` draws, so any change to
 * which meters are shown, or how, must be made in both.
 */
#include "gui/view/reception_panel.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>

#include "comm/command_catalogue.hpp"
#include "common/hash.hpp"
#include "gui/view/gains_panel.hpp"
#include "gui/view/panel_logic.hpp"
#include "gui/view/toggle_button.hpp"
#include "gui/view/view_helpers.hpp"
#include "platform/ui/fonts.hpp"

namespace veltrana::view {

namespace {


// A row label of 54 points, then the cursor right of it on the same line.
void row_label(const char* text, float height) {
    // The text is centred vertically in `height`: in a 22-point row, a text 13 points high is
    // drawn 4.5 points down.
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const ImVec2 s = proportional(11)->CalcTextSizeA(11, FLT_MAX, 0, text);
    // No colour of its own: the theme's text colour, readable on the light theme too.
    ImGui::GetWindowDrawList()->AddText(proportional(11), 11, {p.x, p.y + (height - s.y) / 2},
                                        ImGui::GetColorU32(ImGuiCol_Text), text);
    // AddText does not advance the layout, so the Dummy reserves the 54-point cell; SameLine(0, 0)
    // then puts the next item flush against it.
    ImGui::Dummy({54, height});
    ImGui::SameLine(0, 0);
}

struct Choice {
    const char* text;
    std::uint8_t value;
};

// Three buttons for one field; returns the value clicked. A value above `highest`
// is one the model lacks: its button is disabled.
std::optional<std::uint8_t> choice_row(const char* row, const Choice (&choices)[3], std::uint8_t current,
                                       std::uint8_t highest = 0xFF, std::string_view model = {}) {
    // Each button's width is the width left after the 54-point label and two 6-point gaps, split
    // in three, less 2, and never under 10: with 300 available, (300 - 66) / 3 - 2 = 76.
    const float w = std::max(10.0f, (ImGui::GetContentRegionAvail().x - 54 - 12) / 3 - 2);
    row_label(row, 22);
    std::optional<std::uint8_t> clicked;
    for (int i = 0; i < 3; ++i) {
        if (i > 0) ImGui::SameLine(0, 6);
        // With the default `highest` of 0xFF, no uint8 value is above it, so no button is
        // disabled.
        const bool lacking = choices[i].value > highest;
        begin_unavailable(lacking);
        // A click counts only when the value is within the model's range, so a lacking choice
        // never comes back as a result.
        if (ToggleButton(choices[i].text, current == choices[i].value, w, 22) && !lacking) clicked = choices[i].value;
        end_unavailable(lacking, model);
    }
    // Empty when nothing was clicked this frame.
    return clicked;
}

// An item the test hooks can see, covering a drawn bar that takes no input.
void register_area(const char* id_text, ImVec2 min, ImVec2 max) {
    // ImGui internals are used so the drawn bar becomes a real item with an ID.
    ImGuiContext& g = *GImGui;
    const ImGuiID id = ImGui::GetID(id_text);
    const ImRect bb(min, max);
    // ItemSize also moves the layout cursor past the bar, which is how the bar's 14-point row is
    // reserved: nothing else in `meter` reserves it.
    ImGui::ItemSize(bb);
    // ItemAdd returns false when the area is clipped; the hook is then skipped.
    if (!ImGui::ItemAdd(bb, id)) return;
    IMGUI_TEST_ENGINE_ITEM_INFO(id, id_text, g.LastItemData.StatusFlags);
    (void)g;
}

// Draws a header line (label left, value text right-aligned), then a 14-point bar of segments
// under it.
void meter(MeterId id, std::uint8_t value) {
    const MeterScale& scale = meter_spec(id);
    const float width = ImGui::GetContentRegionAvail().x;
    auto* dl = ImGui::GetWindowDrawList();

    // Header: the label, and the value text at the right.
    const ImVec2 h = ImGui::GetCursorScreenPos();
    const std::string label_text(scale.label);
    const std::string value_text = meter_value_text(id, value);
    const float text_h = proportional(11)->CalcTextSizeA(11, FLT_MAX, 0, label_text.c_str()).y;
    const float value_w = proportional(11)->CalcTextSizeA(11, FLT_MAX, 0, value_text.c_str()).x;
    // The value text's colour is passed through `readable_on` against the theme's panel fill, so
    // it stays legible on a light theme.
    const ImU32 panel = theme_colours(current_theme()).panel_fill;
    dl->AddText(proportional(11), 11, h, themed(grey(220), rgb(50, 50, 55)), label_text.c_str());
    dl->AddText(proportional(11), 11, {h.x + width - value_w, h.y},
                readable_on(colour(meter_text_colour(id, value)), panel), value_text.c_str());
    ImGui::Dummy({width, text_h});

    // The bar of 24 segments.
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const ImVec2 q{p.x + width, p.y + 14};
    dl->AddRectFilled(p, q, IM_COL32(18, 18, 22, 255), 4.0f);
    dl->AddRect(p, q, IM_COL32(45, 45, 50, 255), 4.0f, 0, 1.0f);
    // The number of segments to light comes from the value and the meter's full scale.
    const int lit = lit_segments(value, scale.full_scale);
    // The 3 points are the 1.5-point padding at each end; with 24 segments, the 34.5 points are
    // their 23 gaps of 1.5. At a width of 300, each segment is (300 - 37.5) / 24 = 10.94 points.
    const float seg_w = (width - 3.0f - 34.5f) / kMeterSegments;
    for (int i = 0; i < kMeterSegments; ++i) {
        const float x = p.x + 1.5f + i * (seg_w + 1.5f);
        dl->AddRectFilled({x, p.y + 2}, {x + seg_w, q.y - 2}, colour(segment_colour(i, i < lit)));
    }
    // The label is part of the ID, so each meter shown gets its own test item.
    register_area(("##meter " + label_text).c_str(), p, q);
}

}  // namespace

// The mirror flips first; the command carries the new state.
void toggle_transmit(app::App& app) {
    auto& r = app.radio;
    r.transmitting = !r.transmitting;
    app.stamp_user_action();
    send_if_answering(app, comm::cmd::SetPtt{r.transmitting});
}

void draw_receive_block(app::App& app) {
    auto& r = app.radio;
    label(12, heading_blue(), "FILTRES & RÉCEPTION");
    ImGui::Dummy({0, 8});

    constexpr Choice filters[3] = {{"FIL1", 1}, {"FIL2", 2}, {"FIL3", 3}};
    // The filter goes through `app.set_filter`, while the preamplifier and AGC rows below write
    // `r.values` and send the command themselves.
    if (auto v = choice_row("Filtre:", filters, r.vfo().filter)) app.set_filter(*v);
    ImGui::Dummy({0, 6});
    constexpr Choice preamps[3] = {{"OFF", 0}, {"AMP1", 1}, {"AMP2", 2}};
    const auto& model = app.model();
    using V = comm::ValueId;
    // Choices above `model.preamp_steps` are disabled: with a value of 1, AMP2 cannot be chosen.
    if (auto v = choice_row("P.AMP:", preamps, r.values[V::Preamp], model.preamp_steps, model.settings_text)) {
        r.values[V::Preamp] = *v;
        app.stamp_user_action();
        send_if_answering(app, comm::cmd::SetValue{V::Preamp, *v});
    }
    ImGui::Dummy({0, 6});
    constexpr Choice agcs[3] = {{"FAST", 1}, {"MID", 2}, {"SLOW", 3}};
    if (auto v = choice_row("AGC:", agcs, r.values[V::Agc])) {
        r.values[V::Agc] = *v;
        app.stamp_user_action();
        send_if_answering(app, comm::cmd::SetValue{V::Agc, *v});
    }

    ImGui::Dummy({0, 8});
    ImGui::Separator();
    ImGui::Dummy({0, 8});

    // Two switches per row: half of the width less the 6-point gap, less 2, never under 10.
    const float w = std::max(10.0f, (ImGui::GetContentRegionAvail().x - 6) / 2 - 2);
    const auto on_off = [&](const char* text, V id) {
        const bool on = r.values[id] != 0;
        // A switch the model lacks is drawn disabled and its click is ignored.
        const bool lacking = !comm::model_has_value(model.model, id);
        begin_unavailable(lacking);
        const bool clicked = ToggleButton(text, on, w, 22);
        end_unavailable(lacking, model.settings_text);
        if (!clicked || lacking) return;
        // Any nonzero value reads as on and is written back as 0; off becomes 1.
        r.values[id] = on ? 0 : 1;
        app.stamp_user_action();
        send_if_answering(app, comm::cmd::SetValue{id, r.values[id]});
    };
    on_off("NOISE BLANKER", V::NoiseBlanker);
    ImGui::SameLine(0, 6);
    on_off("NOISE REDUCTION", V::NoiseReduction);
    // The model's own step: "ATT 20dB" on the IC-7300, "ATT 10dB" on the IC-9700.
    const std::string attenuator = "ATT " + std::to_string(model.attenuator_db ? model.attenuator_db : 20) + "dB";
    on_off(attenuator.c_str(), V::Attenuator);
    ImGui::SameLine(0, 6);
    on_off("TUNER INT.", V::Tuner);
}

// The hash is seeded with the transmit state, then fed each shown meter in draw order, so a change
// of mode or of any look changes the result.
std::uint64_t meter_look(const app::RadioState& r) {
    std::uint64_t h = r.transmitting ? 1 : 0;
    const auto add = [&](MeterId id, std::uint8_t value) {
        const std::string text = meter_value_text(id, value);
        const Rgb c = meter_text_colour(id, value);
        // Lit segments and colour stand in for the raw value, so two readings that light the same
        // segments with the same text and colour give the same hash; the meter's id keeps equal
        // looks on different meters apart.
        const int parts[] = {static_cast<int>(id), lit_segments(value, meter_spec(id).full_scale), c.r, c.g, c.b};
        h = hash_bytes(parts, sizeof parts, h);
        h = hash_bytes(text.data(), text.size(), h);
    };
    if (!r.transmitting) {
        add(MeterId::S, r.meters[comm::ValueId::MeterS]);
    } else {
        add(MeterId::Po, r.meters[comm::ValueId::MeterPo]);
        add(MeterId::Swr, r.meters[comm::ValueId::MeterSwr]);
        add(MeterId::Alc, r.meters[comm::ValueId::MeterAlc]);
        add(MeterId::Comp, r.meters[comm::ValueId::MeterComp]);
    }
    return h;
}

// While receiving, only the S-meter is drawn; while transmitting, the four transmit meters are
// drawn 6 points apart, in the same order `meter_look` hashes them.
void draw_meter_block(app::App& app) {
    const auto& r = app.radio;
    label(12, heading_blue(), "MÉTROLOGIE");
    ImGui::Dummy({0, 6});
    if (!r.transmitting) {
        meter(MeterId::S, r.meters[comm::ValueId::MeterS]);
        return;
    }
    using V = comm::ValueId;
    meter(MeterId::Po, r.meters[V::MeterPo]);
    ImGui::Dummy({0, 6});
    meter(MeterId::Swr, r.meters[V::MeterSwr]);
    ImGui::Dummy({0, 6});
    meter(MeterId::Alc, r.meters[V::MeterAlc]);
    ImGui::Dummy({0, 6});
    meter(MeterId::Comp, r.meters[V::MeterComp]);
}

void draw_mid_panel(app::App& app) {
    draw_receive_block(app);
    ImGui::Dummy({0, 10});
    draw_meter_block(app);
    ImGui::Dummy({0, 10});
    draw_gains_toggle(app);
}

void draw_transmit_block(app::App& app, float width) {
    auto& r = app.radio;
    if (width < 0) width = ImGui::GetContentRegionAvail().x;
    // "TX ACTIF" while transmitting; otherwise "RX ACTIF" while the radio is alive, else "RX
    // VEILLE".
    const char* tx_text = r.transmitting ? "TX ACTIF" : (r.radio_alive ? "RX ACTIF" : "RX VEILLE");
    // The transmit button takes the width left after the 70-point lock button and the 6-point gap.
    if (ToggleButton(tx_text, r.transmitting, std::max(10.0f, width - 70 - 6), 32)) toggle_transmit(app);
    ImGui::SameLine(0, 6);
    // The "\n" puts each label on two lines in the 32-point-high button.
    if (ToggleButton(r.tx_lock ? "LOCK\nON" : "LOCK\nOFF", r.tx_lock, 70, 32)) {
        // Chooses the space bar's behaviour: toggle when on, push-to-talk when off.
        r.tx_lock = !r.tx_lock;
        app.stamp_user_action();
    }
}

}  // namespace veltrana::view
