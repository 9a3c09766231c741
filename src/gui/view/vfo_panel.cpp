/*
 * Draws the VFO window's content each frame and turns its clicks, drags, typed digits, wheel and
 * keys into calls on app::App. draw_vfo_panel lays out, from top to bottom, the two VFO rows, the
 * frequency readout (or the typed-frequency entry in its place), the knob, the VFO and mode
 * buttons, and the transmit block. Each part draws straight on the window's draw list and then
 * reserves its space with a Dummy. VfoPanelState carries what must outlive a frame: the knob's
 * angle and remainder, the open entry and its error, and whether the pointer is over the display.
 * vfo_window_input must run after draw_vfo_panel in the same frame, because it acts on the hover
 * flag that draw_vfo_panel has just set.
 */
#include "gui/view/vfo_panel.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>

#include "gui/view/panel_logic.hpp"
#include "gui/view/reception_panel.hpp"
#include "gui/view/toggle_button.hpp"
#include "gui/view/view_helpers.hpp"
#include "imgui_stdlib.h"
#include "platform/ui/fonts.hpp"

namespace veltrana::view {

namespace {

// The panel never grows wider than this, however wide the window is; see draw_vfo_panel.
constexpr float kMaxWidth = 400.0f;
constexpr ImU32 kGreen = IM_COL32(0, 230, 118, 255);
constexpr ImU32 kDigitGreen = IM_COL32(120, 255, 180, 255);
constexpr ImU32 kYellow = IM_COL32(255, 235, 59, 255);
constexpr ImU32 kBlinkDark = IM_COL32(30, 45, 35, 255);

// Measures unwrapped text in the proportional font at the given pixel size, so the layout matches
// what draw_text draws.
ImVec2 text_size(float size, const char* text) {
    return proportional(size)->CalcTextSizeA(size, FLT_MAX, 0.0f, text);
}

void draw_text(ImDrawList* dl, float size, ImVec2 at, ImU32 colour, const char* text) {
    dl->AddText(proportional(size), size, at, colour, text);
}

// One row per VFO; `vfo_b` false is VFO A. The active VFO's row is brighter, with a green border
// and dot, and reads "actif". The other row gets an "Activer" button that makes its VFO the active
// one.
void vfo_row(app::App& app, bool vfo_b, float width) {
    const auto& r = app.radio;
    const bool active = r.active_vfo == vfo_b;
    const auto& vfo = r.vfo(vfo_b);
    constexpr float height = 46.0f;

    auto* dl = ImGui::GetWindowDrawList();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const ImVec2 q{p.x + width, p.y + height};
    dl->AddRectFilled(p, q, active ? IM_COL32(33, 33, 38, 255) : IM_COL32(18, 18, 22, 255), 6.0f);
    dl->AddRect(p, q, active ? kGreen : IM_COL32(45, 45, 50, 255), 6.0f, 0, 1.0f);
    dl->AddCircleFilled({p.x + 12, p.y + height / 2}, 3.5f, active ? kGreen : IM_COL32(80, 80, 85, 255));

    draw_text(dl, 12, {p.x + 22, p.y + 6}, active ? grey(255) : grey(160), vfo_b ? "VFO B" : "VFO A");
    const std::string hz = dotted_frequency(vfo.frequency) + " MHz";
    draw_text(dl, 13, {p.x + 22, p.y + 24}, grey(255), hz.c_str());
    const std::string detail = vfo_detail_text(vfo.mode, vfo.filter);
    // The mode and filter text starts 8 px past the end of the frequency text, so its x follows
    // the measured width of `hz`.
    draw_text(dl, 10, {p.x + 22 + text_size(13, hz.c_str()).x + 8, p.y + 27}, grey(160), detail.c_str());

    if (active) {
        const ImVec2 s = text_size(10, "actif");
        draw_text(dl, 10, {q.x - 10 - s.x, p.y + (height - s.y) / 2}, kGreen, "actif");
    } else {
        constexpr float bw = 64.0f, bh = 22.0f;
        // The button is placed absolutely: right-aligned 8 px inside the row and centred
        // vertically.
        ImGui::SetCursorScreenPos({q.x - 8 - bw, p.y + (height - bh) / 2});
        if (ToggleButton("Activer", false, bw, bh)) app.select_vfo(vfo_b);
    }
    // Back to the row's corner, so the Dummy reserves the whole 46 px row and the layout goes on
    // below it, wherever the button left the cursor.
    ImGui::SetCursorScreenPos(p);
    ImGui::Dummy({width, height});
}

// "14.074", "7.0745": MHz with at least 3 decimals, as the entry reads it back.
std::string mhz_text(std::uint64_t hz) {
    // Writes the whole MHz and a six-digit, zero-padded Hz remainder, then drops trailing zeros
    // down to three decimals. For example, 14074000 gives "14.074000" and then "14.074", while
    // 7074500 stops at "7.0745".
    char buf[32];
    std::snprintf(buf, sizeof buf, "%llu.%06llu", static_cast<unsigned long long>(hz / 1'000'000),
                  static_cast<unsigned long long>(hz % 1'000'000));
    std::string text = buf;
    while (text.size() > text.find('.') + 4 && text.back() == '0') text.pop_back();
    return text;
}

// Digits and one separator only; the first frame leaves the cursor after what was typed.
int typed_frequency_callback(ImGuiInputTextCallbackData* data) {
    // The state pointer is the user data that typed_frequency_entry passes to InputTextWithHint.
    auto* state = static_cast<VfoPanelState*>(data->UserData);
    if (data->EventFlag == ImGuiInputTextFlags_CallbackCharFilter) {
        const auto c = data->EventChar;
        // Returning 1 discards the character, so only digits, '.' and ',' reach the buffer.
        return (c >= '0' && c <= '9') || c == '.' || c == ',' ? 0 : 1;
    }
    // Runs only on the entry's first frame. The flag is cleared here so that later frames keep the
    // user's cursor. Clearing the selection means typed characters are appended after the
    // prefilled text rather than replacing a selection.
    if (data->EventFlag == ImGuiInputTextFlags_CallbackAlways && state->typed_frequency_starting) {
        state->typed_frequency_starting = false;
        data->ClearSelection();
        data->CursorPos = data->BufTextLen;
    }
    return 0;
}

// Digits typed while no field has the keyboard open the entry with them.
void open_entry_on_typing(VfoPanelState& state) {
    // Does nothing while the entry is already open or another field takes text, so those
    // characters go to that field instead.
    if (state.typed_frequency || ImGui::GetIO().WantTextInput) return;
    const auto& queue = ImGui::GetIO().InputQueueCharacters;
    // Only a leading digit opens the entry; a leading '.' or a letter does not.
    if (queue.empty() || queue[0] < '0' || queue[0] > '9') return;
    std::string typed;
    // Copies the rest of this frame's queue with the same filter the entry's callback applies, so
    // "7,07x" becomes "7,07".
    for (const ImWchar c : queue)
        if ((c >= '0' && c <= '9') || c == '.' || c == ',') typed.push_back(static_cast<char>(c));
    state.typed_frequency = typed;
    // Makes the entry take the keyboard in its first frame and put its cursor after these
    // characters.
    state.typed_frequency_starting = true;
    state.typed_frequency_error.clear();
}

// The entry in the readout's place.
void typed_frequency_entry(app::App& app, VfoPanelState& state, float width, float height) {
    // Draws a yellow-bordered frame the size of the readout, with the text field centred inside
    // it. Precondition: `state.typed_frequency` holds a value, because it is dereferenced for the
    // field.
    auto* dl = ImGui::GetWindowDrawList();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    dl->AddRectFilled(p, {p.x + width, p.y + height}, IM_COL32(5, 12, 8, 255), 6.0f);
    dl->AddRect(p, {p.x + width, p.y + height}, IM_COL32(255, 235, 59, 255), 6.0f, 0, 3.0f);
    constexpr float size = 28.0f;
    // The field uses the readout's 28 px font, so its frame height, and with it the vertical
    // centring, follows that size.
    ImGui::PushFont(proportional(size));
    const float field_h = ImGui::GetFrameHeight();
    ImGui::SetCursorScreenPos({p.x + 10, p.y + (height - field_h) / 2});
    ImGui::SetNextItemWidth(width - 20);
    // Asks for keyboard focus only on the entry's first frame, or after a rejected Return has set
    // the flag again.
    if (state.typed_frequency_starting) ImGui::SetKeyboardFocusHere();
    const bool entered = ImGui::InputTextWithHint("##typed_frequency", "MHz", &*state.typed_frequency,
                                                  ImGuiInputTextFlags_EnterReturnsTrue |
                                                      ImGuiInputTextFlags_CallbackCharFilter |
                                                      ImGuiInputTextFlags_CallbackAlways,
                                                  typed_frequency_callback, &state);
    // While the first-frame flag is still set, a deactivation is not taken as leaving the entry.
    const bool left = ImGui::IsItemDeactivated() && !state.typed_frequency_starting;
    ImGui::PopFont();
    ImGui::SetCursorScreenPos(p);
    ImGui::Dummy({width, height});

    if (entered) {
        // Return tunes only a frequency that parses and that the selected radio can tune.
        // Otherwise the entry stays open, with the reason shown under it.
        const auto hz = parse_typed_frequency(*state.typed_frequency);
        const auto& model = app.model();
        if (!hz) {
            state.typed_frequency_error = "⚠️ Fréquence illisible : en MHz (7.074) ou en kHz (7074)";
        } else if (!comm::can_tune(app.settings.selected_radio, *hz)) {
            state.typed_frequency_error = "⚠️ " + dotted_frequency(*hz) + " MHz : hors des gammes de l'" +
                                          std::string(model.settings_text);
        } else {
            // On success the entry closes, and the readout comes back from the next frame.
            app.set_frequency(*hz);
            state.typed_frequency.reset();
            state.typed_frequency_error.clear();
            return;
        }
        state.typed_frequency_starting = true;  // the keyboard stays in the entry
        return;
    }
    if (left || ImGui::IsKeyPressed(ImGuiKey_Escape)) {
        // Escape, or a click elsewhere: nothing is tuned.
        state.typed_frequency.reset();
        state.typed_frequency_error.clear();
    }
}

void frequency_readout(app::App& app, VfoPanelState& state, float width) {
    // The digits from frequency_digits are laid out one by one, so each one can be clicked.
    const std::uint64_t frequency = app.radio.vfo().frequency;
    const std::string digits = frequency_digits(frequency);
    const int count = static_cast<int>(digits.size());
    constexpr float digit_size = 36.0f, unit_size = 22.0f, pad = 10.0f;
    // Widths are measured per glyph, so the layout assumes every digit is as wide as "0".
    const float digit_w = text_size(digit_size, "0").x;
    const float dot_w = text_size(digit_size, ".").x;
    const float line_h = text_size(digit_size, "0").y;
    const float unit_w = text_size(unit_size, " MHz").x;
    // The entry uses this same height, so switching between readout and entry does not move what
    // lies below.
    const float height = line_h + 2 * pad;

    // While an entry is open, it takes the readout's place with an error or hint line under it,
    // and no part of the readout is drawn.
    if (state.typed_frequency) {
        typed_frequency_entry(app, state, width, height);
        if (!state.typed_frequency_error.empty()) {
            label(11, IM_COL32(255, 120, 100, 255), state.typed_frequency_error.c_str());
        } else {
            label(11, grey(160), "Entrée : régler · Échap : annuler");
        }
        return;
    }

    // Counts the group separators so that the total width, used to centre the digits and the unit,
    // includes them.
    int dots = 0;
    for (int i = 0; i < count; ++i) dots += dot_before(i, count) ? 1 : 0;
    const float total = count * digit_w + dots * dot_w + unit_w;

    auto* dl = ImGui::GetWindowDrawList();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    dl->AddRectFilled(p, {p.x + width, p.y + height}, IM_COL32(5, 12, 8, 255), 6.0f);
    dl->AddRect(p, {p.x + width, p.y + height}, IM_COL32(40, 40, 45, 255), 6.0f, 0, 3.0f);

    // The digit that matches the current step is yellow. While the pointer was over the display in
    // the last frame, it alternates with a dark colour on the time-based blink.
    const auto highlight = highlighted_digit(app.settings.vfo_step, count);
    ImU32 highlight_colour = kYellow;
    if (state.frequency_display_hovered && !blink_shows_highlight(ImGui::GetTime())) highlight_colour = kBlinkDark;

    // Centred in the panel, but never closer than the padding to the left edge when the text is
    // wider than the panel.
    float x = p.x + std::max(pad, (width - total) / 2);
    const float y = p.y + pad;
    for (int i = 0; i < count; ++i) {
        if (dot_before(i, count)) {
            draw_text(dl, digit_size, {x, y}, kDigitGreen, ".");
            x += dot_w;
        }
        char id[24];
        std::snprintf(id, sizeof id, "##digit%d", i);
        ImGui::SetCursorScreenPos({x, y});
        // Each digit is an invisible button of its own size; a click makes that digit's place
        // value the tuning step.
        if (ImGui::InvisibleButton(id, {digit_w, line_h})) {
            app.settings.vfo_step = place_value(i, count);
            app.stamp_user_action();
        }
        const char ch[2] = {digits[i], '\0'};
        draw_text(dl, digit_size, {x, y}, highlight && *highlight == i ? highlight_colour : kDigitGreen, ch);
        x += digit_w;
    }
    // The unit is smaller than the digits and is lowered by three quarters of the height
    // difference, toward the digits' baseline.
    draw_text(dl, unit_size, {x, y + (line_h - text_size(unit_size, " MHz").y) * 0.75f}, IM_COL32(80, 180, 120, 255),
              " MHz");
    // Back to the box's corner, so the Dummy reserves the whole box and the step label goes below
    // it.
    ImGui::SetCursorScreenPos(p);
    ImGui::Dummy({width, height});
    // A double-click on the readout opens the entry with the frequency in it.
    if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left) &&
        ImGui::IsMouseHoveringRect(p, {p.x + width, p.y + height})) {
        // The entry opens filled with the current frequency as mhz_text writes it, so 14074000 Hz
        // shows as "14.074". It appears from the next frame, since the readout is already drawn in
        // this one.
        state.typed_frequency = mhz_text(frequency);
        state.typed_frequency_starting = true;
        state.typed_frequency_error.clear();
    }

    const std::string step = "TUNING STEP: " + std::string(step_name(app.settings.vfo_step));
    label(11, themed(grey(160), rgb(90, 90, 95)), step.c_str());
}

// A drag on the knob tunes it. While the knob is held, each frame's mouse movement (right and up
// count as positive) goes to turn_knob along with the angle and remainder kept in the state. Whole
// steps that come back move the frequency by that many tuning steps.
void knob(app::App& app, VfoPanelState& state, float width) {
    constexpr float kw = 120.0f, kh = 100.0f;
    const ImVec2 start = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos({start.x + std::max(0.0f, (width - kw) / 2), start.y});
    ImGui::InvisibleButton("##knob", {kw, kh});
    if (ImGui::IsItemActive()) {
        const ImVec2 delta = ImGui::GetIO().MouseDelta;
        const auto turn = turn_knob(state.knob_angle, state.knob_accumulator, delta.x - delta.y);
        state.knob_angle = turn.angle;
        state.knob_accumulator = turn.accumulator;
        if (turn.steps != 0)
            app.set_frequency(offset_frequency(app.radio.vfo().frequency, turn.steps, app.settings.vfo_step));
    }
    // The drawing follows the button's rectangle, so the knob stays centred in the panel.
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    const ImVec2 c{(a.x + b.x) / 2, (a.y + b.y) / 2};
    auto* dl = ImGui::GetWindowDrawList();
    dl->AddCircleFilled(c, 44.0f, IM_COL32(22, 22, 26, 255), 64);
    dl->AddCircle(c, 44.0f, IM_COL32(30, 30, 35, 255), 64, 1.5f);
    dl->AddCircle(c, 40.0f, IM_COL32(55, 55, 58, 255), 64, 1.0f);
    // The marker sits 33 px from the centre at the kept angle, so it turns with the drag.
    const ImVec2 marker{c.x + 33.0f * std::cos(state.knob_angle), c.y + 33.0f * std::sin(state.knob_angle)};
    dl->AddCircleFilled(marker, 4.0f, kGreen);
    dl->AddCircleFilled(c, 7.0f, IM_COL32(55, 55, 58, 255));
    // The Dummy spans the full width from the left edge, so the buttons that follow start below
    // the knob at the margin.
    ImGui::SetCursorScreenPos(start);
    ImGui::Dummy({width, kh});
}

}  // namespace

void draw_vfo_panel(app::App& app, VfoPanelState& state) {
    // Capped at kMaxWidth, so a wide window still keeps the panel at 400 px.
    const float width = std::min(ImGui::GetContentRegionAvail().x, kMaxWidth);
    // Top-left corner of the area whose hover enables wheel and arrow-key tuning and the step
    // blink; its bottom is taken after the mode buttons.
    const ImVec2 display_min = ImGui::GetCursorScreenPos();

    label(13, themed(grey(220), rgb(50, 50, 55)), "ETAT DOUBLE VFO");
    vfo_row(app, false, width);
    ImGui::Dummy({0, 2});
    vfo_row(app, true, width);
    ImGui::Dummy({0, 4});
    // Runs before the readout, so digits typed this frame open the entry in this same frame.
    open_entry_on_typing(state);
    frequency_readout(app, state, width);
    knob(app, state, width);

    // Three buttons per row plus two 6 px gaps fill the width exactly; at 400 px, each button is
    // 129.33 px wide.
    const float w3 = (width - 12) / 3;
    // "A / B" selects the other VFO, as the radio's own button does; it does not exchange them.
    if (ToggleButton("A / B", false, w3, 22)) app.select_vfo(!app.radio.active_vfo);
    ImGui::SameLine(0, 6);
    if (ToggleButton("A = B", false, w3, 22)) app.equalize_vfo();
    ImGui::SameLine(0, 6);
    if (ToggleButton("SPLIT", app.radio.split_active, w3, 22)) app.set_split(!app.radio.split_active);

    ImGui::Dummy({0, 4});
    label(12, heading_blue(), "MODE & DATA");
    struct ModeButton {
        const char* text;
        std::uint8_t mode;
    };
    // Each label is paired with the mode value that is compared with the VFO's mode and passed to
    // set_mode.
    constexpr ModeButton first[] = {{"LSB", 0x00}, {"USB", 0x01}, {"CW", 0x03}};
    constexpr ModeButton second[] = {{"AM", 0x02}, {"FM", 0x05}};
    const auto& vfo = app.radio.vfo();
    for (int i = 0; i < 3; ++i) {
        if (i > 0) ImGui::SameLine(0, 6);
        if (ToggleButton(first[i].text, vfo.mode == first[i].mode, w3, 20)) app.set_mode(first[i].mode);
    }
    for (int i = 0; i < 2; ++i) {
        if (i > 0) ImGui::SameLine(0, 6);
        if (ToggleButton(second[i].text, vfo.mode == second[i].mode, w3, 20)) app.set_mode(second[i].mode);
    }
    // DATA takes the third place of the second row and toggles on its own, apart from the mode.
    ImGui::SameLine(0, 6);
    if (ToggleButton("DATA (D)", vfo.is_data_mode, w3, 20)) app.set_data_mode(!vfo.is_data_mode);

    // The double-VFO display ends with the mode buttons; the wheel and the arrow
    // keys tune only over it. Read by the next frame's blink as well.
    const ImVec2 display_max{display_min.x + width, ImGui::GetItemRectMax().y};
    // With these flags, the hover stays true while the knob is being dragged and when the pointer
    // is over a child window.
    state.frequency_display_hovered =
        ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem | ImGuiHoveredFlags_ChildWindows) &&
        ImGui::IsMouseHoveringRect(display_min, display_max, false);
    // The wheel tunes here; claiming it keeps a window too short for the panel from scrolling too.
    if (state.frequency_display_hovered) ImGui::SetKeyOwner(ImGuiKey_MouseWheelY, ImGui::GetID("##double_vfo"));

    ImGui::Dummy({0, 6});
    draw_transmit_block(app, width);
}

// Left makes the step larger and Right makes it smaller, as the highlighted digit moves along the
// readout. IsKeyPressed repeats while a key is held, so holding Up or Down keeps tuning.
void arrow_key_tuning(app::App& app) {
    if (ImGui::IsKeyPressed(ImGuiKey_LeftArrow)) {
        app.settings.vfo_step = larger_step(app.settings.vfo_step);
        app.stamp_user_action();
    }
    if (ImGui::IsKeyPressed(ImGuiKey_RightArrow)) {
        app.settings.vfo_step = smaller_step(app.settings.vfo_step);
        app.stamp_user_action();
    }
    if (ImGui::IsKeyPressed(ImGuiKey_UpArrow))
        app.set_frequency(offset_frequency(app.radio.vfo().frequency, 1, app.settings.vfo_step));
    if (ImGui::IsKeyPressed(ImGuiKey_DownArrow))
        app.set_frequency(offset_frequency(app.radio.vfo().frequency, -1, app.settings.vfo_step));
}

// Everything here requires `radio_alive`. The wheel and the arrows act only over the display as
// draw_vfo_panel last found it.
void vfo_window_input(app::App& app, const VfoPanelState& state, float raw_wheel_y, bool window_hovered_or_focused,
                      bool space_pressed) {
    auto& r = app.radio;
    const bool typing = ImGui::GetIO().WantTextInput;
    if (state.frequency_display_hovered && r.radio_alive) {
        // Asks for a frame every 150 ms while the pointer is over the display, so the step digit's
        // blink goes on without other input.
        app.repaint().request_repaint_after(std::chrono::milliseconds(150));
        // Only the sign counts: any wheel movement in a frame tunes one step, and wheel up raises
        // the frequency.
        if (raw_wheel_y != 0.0f)
            app.set_frequency(offset_frequency(r.vfo().frequency, raw_wheel_y > 0.0f ? 1 : -1, app.settings.vfo_step));
        // The arrow keys are left alone while a text field has the keyboard, such as the
        // typed-frequency entry.
        if (!typing) {
            arrow_key_tuning(app);
        }
    }
    // Push-to-talk works anywhere in the window, not only over the readout. Only
    // the press is gated: the release comes from wherever it lands.
    if (space_pressed && !typing && window_hovered_or_focused && r.radio_alive) app.space_key(true);
}

void vfo_window_input(app::App& app, const VfoPanelState& state, float raw_wheel_y) {
    // Hover over any window of this context, or its focus, counts as the VFO window.
    const bool here = ImGui::IsWindowHovered(ImGuiHoveredFlags_AnyWindow | ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) ||
                      ImGui::IsWindowFocused(ImGuiFocusedFlags_AnyWindow);
    // The press is read without key repeat, so holding the bar sends space_key once.
    vfo_window_input(app, state, raw_wheel_y, here, ImGui::IsKeyPressed(ImGuiKey_Space, false));
    // One context alone: its own key-up is the release.
    if (ImGui::IsKeyReleased(ImGuiKey_Space)) app.space_released();
}

}  // namespace veltrana::view
