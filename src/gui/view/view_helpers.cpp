/*
 * Provides two ImGui widgets: a text field that shows its text cut with an ellipsis until it is
 * clicked, and a device drop-down. input_text_ellipsis keeps, in the window's state storage,
 * whether a field is being edited, and switches between a drawn cut face and the real InputText
 * from one frame to the next. device_combo asks for its list only while it is open.
 */
#include "gui/view/view_helpers.hpp"

#include "imgui_stdlib.h"

namespace veltrana::view {

bool input_text_ellipsis(const char* id, std::string& text, const char* tooltip) {
    ImGuiStorage* storage = ImGui::GetStateStorage();
    // The flag is kept under the field's id with a constant mixed in, apart from the id that
    // InputText itself uses.
    const ImGuiID editing_key = ImGui::GetID(id) ^ 0x5eed;  // this field is being edited
    const ImGuiStyle& style = ImGui::GetStyle();
    const float width = ImGui::CalcItemWidth();
    const bool too_long = ImGui::CalcTextSize(text.c_str()).x > width - 2 * style.FramePadding.x;
    const bool editing = storage->GetBool(editing_key, false);
    // Only a text wider than the field's inner width, and not being edited, gets the cut face; a
    // short text always gets the real field.
    if (too_long && !editing) {
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const ImVec2 size{width, ImGui::GetFrameHeight()};
        // An id of its own: the field must not inherit the press as its active state.
        const bool clicked = ImGui::InvisibleButton((std::string(id) + "_cut").c_str(), size);
        const bool hovered = ImGui::IsItemHovered();
        ImGui::RenderFrame(at, {at.x + size.x, at.y + size.y},
                           ImGui::GetColorU32(hovered ? ImGuiCol_FrameBgHovered : ImGuiCol_FrameBg), true,
                           style.FrameRounding);
        text_ellipsis(ImGui::GetWindowDrawList(), ImGui::GetFont(), ImGui::GetFontSize(),
                      {at.x + style.FramePadding.x, at.y + style.FramePadding.y}, ImGui::GetColorU32(ImGuiCol_Text),
                      text, at.x + size.x - style.FramePadding.x);
        if (hovered) whole_text_tooltip(std::string(tooltip) + "\n" + text);
        // The click only sets the flag; the real field appears, and takes the focus, from the next
        // frame.
        if (clicked) storage->SetBool(editing_key, true);
        return false;
    }
    // Takes focus only while nothing else is active, so the field grabs the keyboard once after
    // the click rather than on every frame.
    if (editing && !ImGui::IsAnyItemActive()) ImGui::SetKeyboardFocusHere();
    const bool changed = ImGui::InputText(id, &text);
    if (ImGui::IsItemHovered()) whole_text_tooltip(std::string(tooltip) + "\n" + text);
    // Back to the cut view once the field lets the keyboard go.
    if (editing && ImGui::IsItemDeactivated()) storage->SetBool(editing_key, false);
    return changed;
}

// Calls `list` on each frame the combo is open, at a fixed width of 220 px. Choosing the entry
// that is already chosen still sets `picked` and returns true.
bool device_combo(const char* id, const std::string& chosen, const std::function<std::vector<std::string>()>& list,
                  std::string& picked) {
    bool changed = false;
    ImGui::SetNextItemWidth(220);
    if (ImGui::BeginCombo(id, chosen.c_str())) {
        for (const auto& label : list()) {
            if (ImGui::Selectable(label.c_str(), label == chosen)) {
                picked = label;
                changed = true;
            }
        }
        ImGui::EndCombo();
    }
    return changed;
}

}  // namespace veltrana::view
