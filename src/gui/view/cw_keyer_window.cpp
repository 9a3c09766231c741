/*
 * Draws the CW keyer window each frame. When the keyer is unavailable, it shows only a notice
 * naming the model's settings text. Otherwise it reads keys first: Escape stops the keyer and F1
 * onward send memories. Then come the speed and break-in controls, which change only through keyer
 * setters, and the call, own-call and serial fields, which edit settings or the keyer directly.
 * The text line is handed to the keyer on change or on Enter. A Stop button, the sent text, status
 * notices and the memory editors follow.
 */
#include "gui/view/cw_keyer_window.hpp"

#include <algorithm>
#include <array>
#include <cstdio>

#include "comm/cw_text.hpp"
#include "gui/view/theme.hpp"
#include "gui/view/view_helpers.hpp"
#include "imgui_stdlib.h"

namespace veltrana::view {
namespace {

// Turns 0–255 channels into an opaque ImVec4; for example, (198, 40, 40) gives about (0.776,
// 0.157, 0.157, 1).
ImVec4 col(int r, int g, int b) { return ImVec4(r / 255.f, g / 255.f, b / 255.f, 1); }

// Labels indexed by the break-in mode value, 0 to 2.
constexpr std::array<const char*, 3> kBreakIn = {"Arrêt", "Semi", "Complet"};

}  // namespace

void draw_cw_keyer(app::App& app, bool focused) {
    auto& keyer = app.cw_keyer;
    auto& settings = app.settings;
    const bool light = settings.theme == ThemeId::Light;
    // The greys and the orange keep their hue, darkened where the panel is light.
    const ImU32 panel = theme_colours(current_theme()).panel_fill;
    const ImVec4 grey_text = ImGui::ColorConvertU32ToFloat4(readable_on(rgb(160, 160, 160), panel));
    const ImVec4 orange_text = ImGui::ColorConvertU32ToFloat4(readable_on(rgb(255, 150, 0), panel));
    if (!keyer.available()) {
        std::string text(app::kKeyerUnavailableText);
        // Replaces the first {} in the unavailable text with the model's settings text; the text
        // must contain {}, or find returns npos and replace throws.
        text.replace(text.find("{}"), 2, app.model().settings_text);
        ImGui::TextColored(orange_text, "%s", text.c_str());
        return;
    }

    // The keys first: Escape must stop before the text field takes it as its own cancel.
    bool stopped = false;
    // Repeat is false, so a held key acts once rather than on every auto-repeat.
    if (focused && ImGui::IsKeyPressed(ImGuiKey_Escape, false)) {
        keyer.stop();
        stopped = true;
    }
    // Focus is part of the loop condition, so no F key is read while another window has the
    // keyboard; F1 + n relies on ImGui's F keys being consecutive.
    for (std::size_t n = 0; focused && n < database::kCwMemoryCount; ++n) {
        if (ImGui::IsKeyPressed(static_cast<ImGuiKey>(ImGuiKey_F1 + n), false)) keyer.send_memory(n);
    }

    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Vitesse :");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(110);
    // The slider edits a local copy, and only a change reaches keyer.set_speed; settings.cw_speed
    // is not written here.
    int wpm = settings.cw_speed;
    // The speed beside the slider, not on it: over the grab's fill it could not be read.
    if (ImGui::SliderInt("##cw_speed", &wpm, comm::kMinKeySpeed, comm::kMaxKeySpeed, "")) keyer.set_speed(wpm);
    ImGui::SameLine();
    ImGui::Text("%d WPM", wpm);
    ImGui::SameLine();
    ImGui::TextUnformatted("Break-in :");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(100);
    // The mode is clamped for display, so a stored value above 2 shows the last label instead of
    // reading past the array.
    if (ImGui::BeginCombo("##cw_break_in", kBreakIn[std::min<std::size_t>(settings.cw_break_in, 2)])) {
        for (std::uint8_t m = 0; m < kBreakIn.size(); ++m) {
            if (ImGui::Selectable(kBreakIn[m], m == settings.cw_break_in)) keyer.set_break_in(m);
        }
        ImGui::EndCombo();
    }

    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Indicatif :");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(100);
    ImGui::InputTextWithHint("##cw_call", "{CALL}", &keyer.call, ImGuiInputTextFlags_CharsUppercase);
    ImGui::SameLine();
    ImGui::TextUnformatted("Mon indicatif :");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(100);
    ImGui::InputTextWithHint("##cw_my_call", "{MYCALL}", &settings.cw_my_call, ImGuiInputTextFlags_CharsUppercase);
    ImGui::SameLine();
    ImGui::TextUnformatted("N° :");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(80);
    // The serial is edited as an int and clamped to 1..9999 on change; typing 0 stores 1 and 12000
    // stores 9999.
    int serial = static_cast<int>(settings.cw_serial);
    if (ImGui::InputInt("##cw_serial", &serial))
        settings.cw_serial = static_cast<std::uint32_t>(std::clamp(serial, 1, 9999));

    ImGui::Checkbox("Envoyer au fil de la frappe", &settings.cw_send_as_typed);
    ImGui::SameLine();
    ImGui::TextColored(grey_text, "(sinon à l'appui sur Entrée)");

    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Texte :");
    ImGui::SameLine();
    // A width of -90 leaves 90 px to the right for the Stop button, which fills that room with
    // width -1.
    ImGui::SetNextItemWidth(-90);
    // The keyboard goes to the text line as soon as the window has it.
    static bool was_focused = false;
    // The field takes the keyboard only on the frame the window gains focus, and not while another
    // item is in use.
    if (focused && !was_focused && !ImGui::IsAnyItemActive()) ImGui::SetKeyboardFocusHere();
    was_focused = focused;
    // The field edits a copy, and the keyer hears of changes only through line_changed.
    std::string edit = keyer.line;
    const bool entered = ImGui::InputText("##cw_line", &edit, ImGuiInputTextFlags_EnterReturnsTrue);
    // This is skipped on the frame Escape stopped the keyer, so neither that frame's edit nor its
    // Enter is passed on.
    if (!stopped && edit != keyer.line) keyer.line_changed(edit);
    if (!stopped && entered) {
        keyer.line_entered();
        ImGui::SetKeyboardFocusHere(-1);  // Return leaves the field: the next line goes on in it
    }
    ImGui::SameLine();
    // White on the red in every theme: the Light theme's dark text does not read on it.
    ImGui::PushStyleColor(ImGuiCol_Button, col(198, 40, 40));
    ImGui::PushStyleColor(ImGuiCol_Text, readable_on(rgb(255, 255, 255), rgb(198, 40, 40)));
    if (ImGui::Button("⏹ Stop", {-1, 0})) keyer.stop();
    ImGui::PopStyleColor(2);

    // Dark blue on the Light theme, light blue on the others.
    ImGui::TextColored(light ? col(13, 71, 161) : col(100, 200, 255), "Envoyé : %s", keyer.sent.c_str());
    if (!app.radio_answering()) ImGui::TextColored(grey_text, "%s", std::string(app::kKeyerOfflineText).c_str());
    if (!keyer.notice.empty()) ImGui::TextColored(orange_text, "%s", keyer.notice.c_str());
    // Mode 0 is the first label, Arrêt.
    if (settings.cw_break_in == 0)
        ImGui::TextColored(grey_text, "Break-in à l'arrêt : la radio n'émet pas d'elle-même.");

    ImGui::Dummy({0, 4});
    ImGui::Separator();
    ImGui::TextUnformatted("Mémoires (F1 à F8 ; champs {CALL}, {MYCALL}, {NR}) :");
    for (std::size_t n = 0; n < database::kCwMemoryCount; ++n) {
        char label[32];
        // The label shows F1 onward, while the ##cw_send_n suffix keeps each button's ID distinct.
        std::snprintf(label, sizeof label, "F%zu##cw_send_%zu", n + 1, n);
        if (ImGui::Button(label, {40, 0})) keyer.send_memory(n);
        ImGui::SameLine();
        ImGui::SetNextItemWidth(-1);
        char id[32];
        std::snprintf(id, sizeof id, "##cw_memory_%zu", n);
        ImGui::InputText(id, &settings.cw_memories[n]);
    }
    ImGui::TextColored(grey_text, "Échap arrête l'émission aussitôt.");
}

}  // namespace veltrana::view
