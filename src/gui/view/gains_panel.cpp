/*
 * Draws the gains window as a fixed column of level sliders, each bound to a value in the radio
 * state. A moved slider stamps a user action and, when connected, sends that value at once. The
 * hand-drawn slider reads the pointer only while its invisible button is held, and the helpers
 * from panel_logic convert it to a byte. A separate toggle shows or hides the window.
 */
#include "gui/view/gains_panel.hpp"

#include <imgui.h>

#include <array>
#include <cmath>
#include <string>

#include "comm/command_catalogue.hpp"
#include "gui/view/theme.hpp"
#include "gui/view/toggle_button.hpp"
#include "gui/view/view_helpers.hpp"
#include "platform/ui/fonts.hpp"

namespace veltrana::view {

namespace {

constexpr Rgb kBlue{13, 71, 161};
constexpr Rgb kRed{183, 28, 28};

// The sliders, in their order on screen; what is sent, the gating and the stored
// field come from the value's row in the table.
struct SliderRow {
    const char* label;
    comm::ValueId value;
    Rgb colour;
};

// Built once on first call; its order is the on-screen order of the sliders.
const std::array<SliderRow, 11>& slider_rows() {
    using V = comm::ValueId;
    static const std::array<SliderRow, 11> rows = {{
        {"Volume / AF Gain", V::AfGain, kBlue},
        {"Gain Réception RF", V::RfGain, kBlue},
        {"Squelch", V::Squelch, kBlue},
        {"Niveau Noise Blanker (NB)", V::NbLevel, kBlue},
        {"Niveau Noise Reduction (NR)", V::NrLevel, kBlue},
        {"Gain Microphone", V::MicGain, kBlue},
        {"Niveau Compresseur", V::CompLevel, kBlue},
        {"Niveau Moniteur", V::MonitorLevel, kBlue},
        {"Puissance Émission RF", V::RfPower, kRed},
        {"Volume Carte Son USB (RX)", V::UsbRxLevel, kBlue},
        {"Modulation Carte Son USB (TX)", V::UsbTxLevel, kRed},
    }};
    return rows;
}

}  // namespace

bool level_slider(std::string_view label, std::uint8_t& value, Rgb slider_colour) {
    const std::string text(label);
    const float width = ImGui::GetContentRegionAvail().x;
    auto* dl = ImGui::GetWindowDrawList();
    ImFont* font = proportional(11);

    const ImVec2 h = ImGui::GetCursorScreenPos();
    // level_percent rounds: 128 shows "50 %".
    const std::string percent = std::to_string(level_percent(value)) + " %";
    const ImVec2 percent_size = font->CalcTextSizeA(11, FLT_MAX, 0, percent.c_str());
    // The value in the slider's own hue, lightened on the dark themes where the
    // deep blue and red would sink into the panel.
    const ImU32 panel = theme_colours(current_theme()).panel_fill;
    dl->AddText(font, 11, h, themed(grey(220), rgb(50, 50, 55)), text.c_str());
    // Right-aligned: the text ends exactly at the region's right edge.
    dl->AddText(font, 11, {h.x + width - percent_size.x, h.y}, readable_on(colour(slider_colour), panel),
                percent.c_str());
    // Reserves the header line's height, so the bar starts below the two texts.
    ImGui::Dummy({width, percent_size.y});

    // The "##" prefix hides the label, so the label alone gives each bar its id.
    const std::string id = "##" + text;
    ImGui::InvisibleButton(id.c_str(), {width, 14});
    const ImVec2 p = ImGui::GetItemRectMin(), q = ImGui::GetItemRectMax();
    bool changed = false;
    // Only while pressed; zero width would make the division below meaningless.
    if (ImGui::IsItemActive() && width > 0) {
        // The pointer halfway across gives 0.5, and lround(127.5) gives 128; positions left or
        // right of the bar clamp to 0 or 255.
        const std::uint8_t next = level_from_fraction((ImGui::GetIO().MousePos.x - p.x) / width);
        if (next != value) {
            value = next;
            changed = true;
        }
    }

    dl->AddRectFilled(p, q, IM_COL32(15, 15, 18, 255), 3.0f);
    dl->AddRect(p, q, IM_COL32(45, 45, 50, 255), 3.0f, 0, 1.0f);
    // The fill's right end and the handle's centre: 255 reaches the full width.
    const float x = p.x + width * (static_cast<float>(value) / 255.0f);
    // No fill at 0, so an empty bar shows only its background.
    if (value > 0) dl->AddRectFilled(p, {x, q.y}, colour(slider_colour), 3.0f);
    // The handle is 6 px wide and sticks out 1 px above and below the bar.
    dl->AddRectFilled({x - 3, p.y - 1}, {x + 3, q.y + 1}, IM_COL32(230, 230, 235, 255), 2.0f);
    return changed;
}

void draw_gains_panel(app::App& app) {
    auto& r = app.radio;
    bool first = true;
    for (const auto& row : slider_rows()) {
        // An 8-point gap between sliders, but none above the first.
        if (!first) ImGui::Dummy({0, 8});
        first = false;
        auto& field = r.values[row.value];
        // A value the selected model lacks is still drawn, marked unavailable, and is never sent.
        const bool lacking = !comm::model_has_value(app.settings.selected_radio, row.value);
        begin_unavailable(lacking);
        const bool moved = level_slider(row.label, field, row.colour);
        end_unavailable(lacking, app.model().settings_text);
        if (!moved || lacking) continue;
        // Every accepted move counts as a user action, whether or not it is sent.
        app.stamp_user_action();
        // Unlike the buttons, a slider does not wait for the radio's first answer.
        if (r.connected) app.send(comm::cmd::SetValue{row.value, field});
    }
    ImGui::Dummy({0, 12});
    // "Fermer" only hides the window; the values stay as set.
    if (ToggleButton("Fermer", false, 90, 22)) app.window(app::WindowId::Gains).visible = false;
}

void draw_gains_toggle(app::App& app) {
    auto& gains = app.window(app::WindowId::Gains);
    if (ToggleButton("REGLAGES GAINS & PUISSANCE", gains.visible, ImGui::GetContentRegionAvail().x, 26))
        gains.visible = !gains.visible;
}

}  // namespace veltrana::view
