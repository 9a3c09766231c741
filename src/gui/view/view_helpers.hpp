#pragma once
// Small drawing helpers every panel uses: colours, the proportional font, a
// label in its own size and colour, and the rule that commands go only to a
// radio that answers.
#include <imgui.h>

#include <string>
#include <string_view>

#include "gui/view/panel_logic.hpp"
#include "platform/ui/fonts.hpp"

namespace veltrana::view {

constexpr ImU32 rgb(int r, int g, int b, int a = 255) { return IM_COL32(r, g, b, a); }
constexpr ImU32 colour(Rgb c, int alpha = 255) { return IM_COL32(c.r, c.g, c.b, alpha); }
inline ImU32 grey(int v) { return IM_COL32(v, v, v, 255); }

inline ImFont* proportional(float size) { return ui::font(ui::FontKind::Proportional, size); }

// A label in its own size and colour at the cursor.
inline void label(float size, ImU32 colour, const char* text) {
    ImGui::PushFont(proportional(size));
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

// The reason a control is greyed out: "Non disponible sur l'IC-7100".
inline std::string unavailable_text(std::string_view model) { return "Non disponible sur l'" + std::string(model); }

// A control of something the selected model lacks is drawn disabled between these
// two, with the reason in its tooltip; nothing is sent for it.
inline void begin_unavailable(bool lacking) {
    if (lacking) ImGui::BeginDisabled();
}
inline void end_unavailable(bool lacking, std::string_view model) {
    if (!lacking) return;
    ImGui::EndDisabled();
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", unavailable_text(model).c_str());
}

// Commands of the panels reach the radio only once it has answered.
template <typename App, typename Command>
void send_if_answering(App& app, const Command& command) {
    if (app.radio_answering()) app.send(command);
}

}  // namespace veltrana::view
