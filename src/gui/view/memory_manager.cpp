/*
 * Draws the memory manager: an add/edit form bound to the app's memory form, then a scrolling list
 * of memories grouped under collapsible category headers. Clicks on a row, its edit button or its
 * delete button are only recorded while the list is drawn and are acted on after it, deletion
 * first going through a confirmation popup. The caller's MemoryManagerState carries the pending
 * expand/collapse request and the memory awaiting deletion across frames. Colours are chosen per
 * theme and made readable on whatever the text is drawn over.
 */
#include "gui/view/memory_manager.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "gui/app/memory_form.hpp"
#include "gui/view/bands_logic.hpp"
#include "gui/view/theme.hpp"
#include "gui/view/view_helpers.hpp"
#include "imgui_stdlib.h"
#include "platform/ui/fonts.hpp"

namespace veltrana::view {

namespace {

using comm::OperatingMode;

// The list lies on the window's opaque panel fill; its premultiplied colours are
// drawn as the exact colour they give over it.
ImU32 on_panel(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    // Gives an opaque colour, so text contrast can be judged against it.
    return premultiplied_over(theme_colours(current_theme()).panel_fill, r, g, b, a);
}

// Bold at the current font size, so headings match the surrounding text.
ImFont* bold_font() { return ui::font(ui::FontKind::Bold, ImGui::GetFontSize()); }

struct ListColours {
    ImU32 text, name, detail, hover;
    ImU32 heading;
};

// Only the Light theme gets the dark-on-light set; every other theme uses the second set.
ListColours list_colours(bool light) {
    if (light) return {rgb(20, 20, 25), rgb(70, 70, 75), rgb(110, 110, 115), on_panel(0, 0, 0, 15), rgb(13, 71, 161)};
    return {rgb(240, 240, 240), rgb(180, 180, 180), rgb(96, 96, 96), on_panel(61, 61, 61, 12), rgb(100, 200, 255)};
}

void label(const char* text) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(text);
}

// The only modes the form's combo offers.
constexpr std::array<OperatingMode, 5> kModes = {OperatingMode::Lsb, OperatingMode::Usb, OperatingMode::Am,
                                                 OperatingMode::Cw, OperatingMode::Fm};

struct Preset {
    const char* button;
    const char* category;
};
// The short text labels the button; a click writes the full category text, emoji included.
constexpr std::array<Preset, 4> kPresets = {{
    {"Urgence", "🔴 URGENCE & SÉCURITÉ HF"},
    {"SWL", "📻 RADIODIFFUSION (SWL)"},
    {"Aéro", "✈️ AVIATION & VOLMET"},
    {"Heure", "⏰ SIGNAUX HORAIRES"},
}};

void category_column(app::App& app, float width) {
    auto& f = app.stations.memory_form;
    label("Catégorie / Bande :");
    ImGui::SetNextItemWidth(width);
    ImGui::InputText("##category", &f.category);
    // The picker of existing categories appears only once at least one memory exists; the SameLine
    // after it keeps the presets on its line.
    if (!app.stations.memories.empty()) {
        if (ImGui::Button("Existantes ▾")) ImGui::OpenPopup("##existing_categories");
        if (ImGui::BeginPopup("##existing_categories")) {
            for (const auto& c : app::distinct_categories(app.stations.memories))
                if (selectable(c.c_str(), c == f.category)) f.category = c;
            ImGui::EndPopup();
        }
        ImGui::SameLine();
    }
    for (std::size_t i = 0; i < kPresets.size(); ++i) {
        if (i > 0) ImGui::SameLine();
        if (ImGui::SmallButton(kPresets[i].button)) f.category = kPresets[i].category;
    }
}

// Three exclusive choices bound to one value.
void choices(const char* title, const std::array<const char*, 3>& labels, std::uint8_t first, std::uint8_t& value) {
    // Follows the previous item on the same line, 16 points away.
    ImGui::SameLine(0, 16);
    label(title);
    // Button i stands for first + i: with first 1, "FIL2" sets 2; with first 0, "AMP1" sets 1. A
    // value outside that range leaves none selected.
    for (std::uint8_t i = 0; i < 3; ++i) {
        ImGui::SameLine();
        if (ImGui::RadioButton(labels[i], value == first + i)) value = static_cast<std::uint8_t>(first + i);
    }
}

}  // namespace

void draw_memory_form(app::App& app) {
    auto& f = app.stations.memory_form;
    // The form edits an existing memory exactly when it holds an id.
    const bool editing = f.editing_id.has_value();
    ImGui::PushFont(bold_font());
    ImGui::TextUnformatted(editing ? "Modifier la mémoire" : "➕ Ajouter une mémoire");
    ImGui::PopFont();
    ImGui::Dummy({0, 4});

    const float avail = ImGui::GetContentRegionAvail().x;
    const float spacing = ImGui::GetStyle().ItemSpacing.x * 2;
    // Two columns sharing the width less twice the item spacing, never below 60: 500 available
    // with spacing 16 gives 242 each.
    const float column = std::max(60.0f, (avail - spacing) * 0.5f);
    // A window-local x, as SameLine expects, so both rows line their right column up at the same
    // place.
    const float right_x = ImGui::GetCursorPosX() + column + spacing;

    ImGui::BeginGroup();
    category_column(app, column);
    ImGui::EndGroup();
    ImGui::SameLine(right_x);
    ImGui::BeginGroup();
    label("Description / Nom :");
    ImGui::SetNextItemWidth(column);
    ImGui::InputText("##name", &f.name);
    ImGui::EndGroup();

    ImGui::BeginGroup();
    label("Fréquence (MHz) :");
    ImGui::SetNextItemWidth(column);
    ImGui::InputText("##frequency", &f.frequency_text);
    ImGui::EndGroup();
    ImGui::SameLine(right_x);
    ImGui::BeginGroup();
    label("Mode :");
    // The mode combo is capped at 120 points even in a wide column.
    ImGui::SetNextItemWidth(std::min(column, 120.0f));
    if (ImGui::BeginCombo("##mode", std::string(comm::mode_text(f.mode)).c_str())) {
        for (const OperatingMode m : kModes)
            if (selectable(std::string(comm::mode_text(m)).c_str(), m == f.mode)) f.mode = m;
        ImGui::EndCombo();
    }
    ImGui::EndGroup();

    ImGui::Checkbox("Mode DATA (D)", &f.is_data);
    choices("Filtre :", {"FIL1", "FIL2", "FIL3"}, 1, f.filter);
    choices("P.AMP :", {"OFF", "AMP1", "AMP2"}, 0, f.preamp);

    ImGui::Dummy({0, 4});
    // Overwrites the form's fields from the live radio state.
    if (ImGui::Button("Capturer l'état actuel")) app.stations.memory_form_capture(app.radio);
    ImGui::SetItemTooltip("Remplit le formulaire avec l'état en direct.");
    if (editing) {
        ImGui::SameLine();
        if (ImGui::Button("Annuler")) app.stations.memory_form_cancel();
    }
    ImGui::SameLine();
    // The confirm button stays disabled until the form passes form_is_valid.
    ImGui::BeginDisabled(!app::form_is_valid(f));
    if (ImGui::Button(editing ? "Enregistrer les Modifications" : "➕ Ajouter à la Base")) app.stations.memory_form_confirm();
    ImGui::EndDisabled();
    // The last confirm error, if any, in red under the buttons.
    if (!app.stations.memory_form_error.empty()) ImGui::TextColored(ImVec4(1, 0.33f, 0.33f, 1), "%s", app.stations.memory_form_error.c_str());
}

void draw_memory_list(app::App& app, MemoryManagerState& state) {
    const ThemeId theme_id = app.settings.theme;
    // Only the Light theme picks the light list colours.
    const ListColours colours = list_colours(theme_id == ThemeId::Light);
    ImGui::Dummy({0, 10});
    ImGui::Separator();

    ImGui::PushFont(bold_font());
    ImGui::AlignTextToFramePadding();
    ImGui::PushStyleColor(ImGuiCol_Text, colours.heading);
    ImGui::TextUnformatted("Liste des Mémoires Actuelles");
    ImGui::PopStyleColor();
    ImGui::PopFont();
    {
        const ImGuiStyle& st = ImGui::GetStyle();
        const float expand_w = ImGui::CalcTextSize("➕ Tout Déplier").x + st.FramePadding.x * 2;
        const float collapse_w = ImGui::CalcTextSize("➖ Tout Replier").x + st.FramePadding.x * 2;
        // Right-aligns the two buttons; the clamp to 0 keeps them from going left of the window in
        // a narrow window.
        ImGui::SameLine(std::max(0.0f, ImGui::GetContentRegionMax().x - expand_w - st.ItemSpacing.x - collapse_w));
        if (ImGui::Button("➖ Tout Replier")) state.expand_request = ExpandRequest::CollapseAll;
        ImGui::SameLine();
        if (ImGui::Button("➕ Tout Déplier")) state.expand_request = ExpandRequest::ExpandAll;
    }

    // Filled during the loop and acted on after it, so nothing changes app.stations.memories while
    // the loop walks it.
    std::optional<database::Memory> recall, edit, remove;
    // The list takes the rest of the window, and grows with it; its own scroll bar beyond.
    const float list_height = std::max(120.0f, ImGui::GetContentRegionAvail().y);
    if (ImGui::BeginChild("##memory_list", {0, list_height})) {
        // An unreadable-memories notice replaces the empty-list text; categories are still listed
        // after it.
        if (const auto unreadable = app.stations.memories_unreadable_text(); !unreadable.empty()) {
            ImGui::TextColored(ImVec4(1, 152 / 255.f, 0, 1), "%s", unreadable.c_str());
        } else if (app.stations.memories.empty()) {
            ImGui::TextUnformatted("Aucune mémoire enregistrée.");
        }
        for (const auto& category : app::distinct_categories(app.stations.memories)) {
            // A pending request forces every header open or shut this frame; it is cleared after
            // the list, so later frames leave headers to the user.
            if (state.expand_request != ExpandRequest::None)
                ImGui::SetNextItemOpen(state.expand_request == ExpandRequest::ExpandAll, ImGuiCond_Always);
            // Headers wear the widget colours, not the selection highlight of the theme.
            ImGui::PushFont(bold_font());
            ImGui::PushStyleColor(ImGuiCol_Text, colours.text);
            const bool open = collapsing_header(category.c_str());
            ImGui::PopStyleColor();
            ImGui::PopFont();
            if (!open) continue;
            // Each category walks the whole memory list and keeps only its own entries.
            for (const auto& m : app.stations.memories) {
                if (m.category != category) continue;
                // The memory's id, not its name, keeps row and button ids distinct between
                // memories with equal names.
                const std::string id = std::to_string(m.id);
                // Lets the delete and edit buttons drawn over the row take their own clicks.
                ImGui::SetNextItemAllowOverlap();
                // At least 1 point wide, since an invisible button needs a non-zero size.
                if (ImGui::InvisibleButton(("##memory " + id).c_str(), {std::max(1.0f, ImGui::GetContentRegionAvail().x), 26}))
                    recall = m;
                const ImRect r(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
                const bool hovered = ImGui::IsItemHovered();
                auto* dl = ImGui::GetWindowDrawList();
                // The texts go dark on the bright lime of the row at the tuned frequency.
                ImU32 under = theme_colours(current_theme()).panel_fill;
                // The tuned-frequency highlight wins over the hover fill.
                if (highlights(m.frequency, app.radio.vfo().frequency)) {
                    under = on_panel(14, 200, 15, 40);
                    dl->AddRectFilled(r.Min, r.Max, under, 4);
                    dl->AddRect(r.Min, r.Max, premultiplied_over(under, 30, 88, 33, 120), 4, 0, 1);
                } else if (hovered) {
                    under = colours.hover;
                    dl->AddRectFilled(r.Min, r.Max, under, 4);
                }
                // The two row buttons at the right edge, over the row.
                const ImGuiStyle& st = ImGui::GetStyle();
                const float del_w = ImGui::CalcTextSize("🗑").x + st.FramePadding.x * 2;
                const float edit_w = ImGui::CalcTextSize("✏").x + st.FramePadding.x * 2;
                const float h = ImGui::GetFrameHeight();
                // Leaves room at the right for both buttons, the spacing between them and a
                // 4-point margin.
                const float buttons_x = r.Max.x - del_w - edit_w - st.ItemSpacing.x - 4;

                float x = r.Min.x + 8;
                // Draws one text after the last, vertically centred and cut with an ellipsis at 6
                // points before the buttons; x moves by the full text width plus 10 even when cut.
                // Returns whether it was cut.
                const auto put = [&](ImFont* font, float size, ImU32 col, const std::string& text) {
                    const ImVec2 s = font->CalcTextSizeA(size, FLT_MAX, 0, text.c_str());
                    const bool cut = text_ellipsis(dl, font, size, {x, r.Min.y + (r.GetHeight() - s.y) * 0.5f},
                                                   readable_on(col, under), text, buttons_x - 6);
                    x += s.x + 10;
                    return cut;
                };
                put(bold_font(), ImGui::GetFontSize(), colours.text, mhz_long(m.frequency));
                put(ui::font(ui::FontKind::Proportional, 11), 11, colours.detail, memory_settings_text(m));
                // The name's full text shows as a tooltip only when it was cut and the row is
                // hovered.
                if (put(ImGui::GetFont(), ImGui::GetFontSize(), colours.name, m.name) && hovered)
                    whole_text_tooltip(m.name);

                // Moves the cursor back up, so the buttons lie over the row's right end.
                ImGui::SetCursorScreenPos({buttons_x, r.Min.y + (r.GetHeight() - h) * 0.5f});
                if (ImGui::Button(("🗑##delete " + id).c_str())) remove = m;
                ImGui::SetItemTooltip("Supprimer");
                ImGui::SameLine();
                if (ImGui::Button(("✏##edit " + id).c_str())) edit = m;
                ImGui::SetItemTooltip("Modifier");
                // Back to the row's bottom-left, so the next row starts under this one, not under
                // the buttons.
                ImGui::SetCursorScreenPos({r.Min.x, r.Max.y});
                // With item spacing under 4 the Dummy makes up the rest of the 4 px; with more
                // spacing it adds nothing.
                ImGui::Dummy({0, std::max(0.0f, 4 - st.ItemSpacing.y)});  // 4 px between rows
            }
        }
    }
    ImGui::EndChild();
    // Cleared even when the list child was clipped and no header saw the request.
    state.expand_request = ExpandRequest::None;

    // A deletion cannot be taken back: it is asked first.
    constexpr const char* kConfirm = "Supprimer la mémoire ?##confirm_delete";
    if (remove) {
        // Kept in the state, since the popup outlives the frame in which "🗑" was clicked.
        state.pending_delete = remove;
        ImGui::OpenPopup(kConfirm);
    }
    if (ImGui::BeginPopupModal(kConfirm, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        // Without a pending memory the popup shows only its buttons, and confirming deletes
        // nothing.
        if (state.pending_delete) {
            const auto& m = *state.pending_delete;
            ImGui::Text("Supprimer « %s » (%s) ?", m.name.c_str(), mhz_long(m.frequency).c_str());
            ImGui::TextUnformatted("Elle sera effacée de la base, sans retour possible.");
        }
        ImGui::Dummy({0, 4});
        if (ImGui::Button("🗑 Supprimer##confirm_delete")) {
            // Deletes by id, not by the copy held.
            if (state.pending_delete) app.stations.memory_delete(state.pending_delete->id);
            state.pending_delete.reset();
            ImGui::CloseCurrentPopup();
        }
        ImGui::SameLine();
        // Escape cancels just as "Annuler" does.
        if (ImGui::Button("Annuler##confirm_delete") || ImGui::IsKeyPressed(ImGuiKey_Escape)) {
            state.pending_delete.reset();
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
    // Edit and recall run after the popup, once the list is no longer being walked.
    if (edit) app.stations.memory_form_edit(*edit);
    if (recall) app.recall_memory(*recall);
}

void draw_memory_manager(app::App& app, MemoryManagerState& state) {
    draw_memory_form(app);
    draw_memory_list(app, state);
}

}  // namespace veltrana::view
