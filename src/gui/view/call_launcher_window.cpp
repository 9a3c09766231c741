/*
 * Draws the call launcher as two child columns split by a vertical separator: the left lists
 * app::kCallSlotCount memory slots from app.call_launcher, the right edits the selected slot,
 * picks the output audio device and runs the TX/RX loop. The form edits a copy of the selected
 * memory and hands it back with write_back every frame. Every field in it is disabled while the
 * loop runs. Colours switch on whether the Light theme is active, and the selected slot's text
 * follows the theme's selection colours.
 */
#include "gui/view/call_launcher_window.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>

#include "gui/view/theme.hpp"
#include "gui/view/toggle_button.hpp"
#include "gui/view/view_helpers.hpp"
#include "imgui_stdlib.h"

namespace veltrana::view {

namespace {

// Smallest width either column is given, even when the window is narrower.
constexpr float kColumnWidth = 340;

// Turns 0–255 components into an opaque ImVec4 for TextColored.
ImVec4 col(int r, int g, int b) { return ImVec4(r / 255.f, g / 255.f, b / 255.f, 1); }

void space(float h) { ImGui::Dummy({0, h}); }

void separator() {
    space(3);
    ImGui::Separator();
    space(3);
}

void memory_list(app::App& app, bool light) {
    auto& launcher = app.call_launcher;
    ImGui::TextColored(light ? col(70, 70, 75) : col(220, 220, 220), "Mémoires d'Appel");
    space(4);
    // The list grows with the window, its own scroll bar beyond.
    ImGui::BeginChild("##keyer_memories", {0, 0}, false);
    const bool running = launcher.loop_running();
    for (std::size_t n = 0; n < app::kCallSlotCount; ++n) {
        const bool selected = n == launcher.selected_slot();
        // The selected slot on the theme's selection fill, its text in the selection
        // stroke, or green while the loop plays it: a green kept readable on that fill.
        const ThemeColours theme = theme_colours(current_theme());
        ImU32 text = ImGui::GetColorU32(ImGuiCol_Text);
        // The selected slot shows green while the loop runs, adjusted to stay readable on
        // selection_bg; otherwise it takes the selection stroke colour.
        if (selected)
            text = running ? readable_on(light ? rgb(0, 150, 60) : rgb(0, 230, 118), theme.selection_bg)
                           : theme.selection_stroke;
        char label[512];
        // Slots are numbered from 01 with two digits; the "##keyer_memory_n" part keeps each id
        // distinct whatever the label, and snprintf cuts an overlong label to fit the 512-byte
        // buffer.
        std::snprintf(label, sizeof label, "%02zu. %s##keyer_memory_%zu", n + 1, launcher.memories()[n].label.c_str(), n);
        ImGui::PushStyleColor(ImGuiCol_Text, text);
        // Only the selected slot changes its hover colour, to the selection fill.
        if (selected) ImGui::PushStyleColor(ImGuiCol_HeaderHovered, theme.selection_bg);
        if (ImGui::Selectable(label, selected)) launcher.select(n);
        // Pops the hover colour first, when it was pushed, then the text colour.
        if (selected) ImGui::PopStyleColor();
        ImGui::PopStyleColor();
    }
    ImGui::EndChild();
}

void memory_form(app::App& app) {
    auto& launcher = app.call_launcher;
    // The form works on a copy of the selected memory; edits reach the launcher only through
    // write_back below.
    app::CallMemory form = launcher.selected();
    // Disables every field while the loop runs; closed by the EndDisabled just before write_back.
    ImGui::BeginDisabled(launcher.loop_running());
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Nom :");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(-1);
    ImGui::InputText("##keyer_label", &form.label);
    space(6);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Fichier MP3 :");
    ImGui::SameLine();
    // Width of the two buttons: both label widths, frame padding on both sides of each (4
    // paddings) and two item spacings.
    const float buttons = ImGui::CalcTextSize("Uploader 📁").x + ImGui::CalcTextSize("Calculer ⏱").x +
                          4 * ImGui::GetStyle().FramePadding.x + 2 * ImGui::GetStyle().ItemSpacing.x;
    // The path field takes what is left but never less than 60 px.
    ImGui::SetNextItemWidth(std::max(60.0f, ImGui::GetContentRegionAvail().x - buttons));
    input_text_ellipsis("##keyer_mp3path", form.mp3_path, "Chemin système relatif du fichier MP3");
    ImGui::SameLine();
    // The upload button is disabled while a file dialog is already open; the tooltip says why.
    ImGui::BeginDisabled(launcher.choosing_file());
    if (ImGui::Button("Uploader 📁")) launcher.import_mp3();
    ImGui::EndDisabled();
    ImGui::SetItemTooltip(launcher.choosing_file()
                              ? "Choix du fichier en cours dans la fenêtre de dialogue"
                              : "Sélectionne un MP3 pour le copier dans le dossier local 'samples'");
    ImGui::SameLine();
    // The duration is computed for the form as edited so far this frame.
    if (ImGui::Button("Calculer ⏱")) launcher.calculate_duration(form);
    ImGui::SetItemTooltip("Force le calcul de la durée sur le fichier actuellement ciblé");
    space(6);
    ImGui::TextUnformatted("Durée d'émission (TX) :");
    // Leaves room for the "secondes" label that the slider draws to its right.
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - ImGui::CalcTextSize("secondes").x -
                            ImGui::GetStyle().ItemSpacing.x);
    // Emission time ranges from 1 to 60 seconds; the listening interval below from 1 to 120.
    ImGui::SliderFloat("secondes##keyer_duration", &form.duration, 1, 60, "%.1f");
    space(6);
    ImGui::TextUnformatted("Intervalle d'écoute (RX) :");
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - ImGui::CalcTextSize("secondes").x -
                            ImGui::GetStyle().ItemSpacing.x);
    ImGui::SliderFloat("secondes##keyer_interval", &form.interval, 1, 120, "%.1f");
    space(8);
    ImGui::Checkbox("Mode DATA obligatoire (PTT + DATA automatique)", &form.data_mode);
    ImGui::EndDisabled();
    // Hands the form back every frame, whether or not a field changed.
    launcher.write_back(form);
}

void device_rows(app::App& app, bool light) {
    auto& launcher = app.call_launcher;
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Carte son cible :");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(160);
    if (begin_combo_ellipsis("##keyer_audio_device_cb", launcher.chosen_device())) {
        // The device list is fetched only while the combo is open.
        for (const auto& entry : launcher.list_output_devices()) {
            const bool chosen = entry == launcher.chosen_device();
            if (selectable(entry.c_str(), chosen)) launcher.choose_device(entry);
        }
        ImGui::EndCombo();
    }
    ImGui::SameLine();
    if (ImGui::Button("🔄")) launcher.refresh_routing();
    ImGui::SetItemTooltip("Re-scanner les cartes son du PC (ex: si câble USB branché tardivement)");
    space(4);
    ImGui::TextUnformatted("Statut routage :");
    ImGui::SameLine();
    const auto& status = launcher.routing_status();
    // Green when routing_names_radio accepts the status, orange otherwise, each with a darker
    // shade for the Light theme.
    const ImU32 c = app::routing_names_radio(status) ? (light ? rgb(0, 150, 60) : rgb(0, 230, 118))
                                                     : (light ? rgb(220, 100, 0) : rgb(255, 152, 0));
    text_line_ellipsis(readable_on(c, theme_colours(current_theme()).panel_fill), status);
}

void loop_rows(app::App& app, bool light) {
    auto& launcher = app.call_launcher;
    const bool running = launcher.loop_running();
    // Both labels share the "###keyer_loop" id, so the toggle keeps its identity when its text
    // changes.
    if (ToggleButton(running ? "■ ARRÊTER LA BOUCLE###keyer_loop" : "▶ DÉMARRER LA BOUCLE###keyer_loop", running, 160,
                     32)) {
        // The same click stops a running loop or starts a stopped one.
        running ? launcher.stop_loop() : launcher.start_loop();
    }
    space(10);
    if (!running) {
        ImGui::TextColored(light ? col(100, 100, 105) : col(160, 160, 160), "Boucle automatique en arrêt");
    } else if (launcher.loop_phase() == app::LoopPhase::Starting) {
        ImGui::TextUnformatted("Démarrage de la balise...");
    } else {
        // Any phase other than Starting and TxPeriod is shown as listening.
        const bool tx = launcher.loop_phase() == app::LoopPhase::TxPeriod;
        const ImVec4 c = tx ? (light ? col(183, 28, 28) : col(239, 83, 80)) : (light ? col(46, 125, 50) : col(102, 187, 106));
        ImGui::TextColored(c, "%s", tx ? "🔴 ÉMISSION EN COURS :" : "🔴 ÉCOUTE EN COURS :");
        const auto p = launcher.progress();
        ImGui::SameLine();
        ImGui::TextUnformatted(app::remaining_text(p.remaining).c_str());
        // A width of −1 stretches the bar across the column.
        ImGui::ProgressBar(p.fraction, {-1, 0});
    }
    if (!launcher.keyer_message.empty()) {
        space(4);
        ImGui::TextColored(col(255, 152, 0), "⚠️ %s", launcher.keyer_message.c_str());
    }
}

}  // namespace

void draw_call_launcher(app::App& app) {
    const bool light = app.settings.theme == ThemeId::Light;
    const float gap = 6;
    const float avail = ImGui::GetContentRegionAvail().x;
    // Half of what remains after two gaps and the separator, at least 340 px: 900 px available
    // gives (900 − 12 − 1) / 2 = 443.5 px.
    const float left = std::max(kColumnWidth, (avail - 2 * gap - 1) / 2);
    ImGui::BeginChild("##keyer_left", {left, 0}, false);
    memory_list(app, light);
    ImGui::EndChild();
    ImGui::SameLine(0, gap);
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
    ImGui::SameLine(0, gap);
    // The right column takes the rest of the width, again at least kColumnWidth.
    ImGui::BeginChild("##keyer_right", {std::max(kColumnWidth, ImGui::GetContentRegionAvail().x), 0}, false);
    auto& launcher = app.call_launcher;
    char heading[64];
    // The heading numbers slots from 1, matching the list.
    std::snprintf(heading, sizeof heading, "Configuration de la Mémoire #%zu", launcher.selected_slot() + 1);
    ImGui::TextColored(light ? col(13, 71, 161) : col(100, 200, 255), "%s", heading);
    space(6);
    memory_form(app);
    space(10);
    separator();
    space(6);
    device_rows(app, light);
    space(4);
    separator();
    space(10);
    loop_rows(app, light);
    ImGui::EndChild();
}

}  // namespace veltrana::view
