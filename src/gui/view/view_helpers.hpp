#pragma once
// Small drawing helpers every panel uses: colours, the proportional font, a
// label in its own size and colour, and the rule that commands go only to a
// radio that answers.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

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

// A tooltip with the whole of a cut text, wrapped to the native window's width:
// a tooltip cannot leave its window, so one wider line would be cut again.
inline void whole_text_tooltip(const std::string& text) {
    const float width = ImGui::GetIO().DisplaySize.x - 2 * ImGui::GetStyle().WindowPadding.x - 8;
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(std::max(40.0f, std::min(width, ImGui::GetFontSize() * 35)));
    ImGui::TextUnformatted(text.c_str());
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

// `text` as it fits in `room` px: itself, or its longest start followed by an ellipsis.
inline std::string ellipsized(ImFont* font, float size, const std::string& text, float room) {
    if (font->CalcTextSizeA(size, FLT_MAX, 0, text.c_str()).x <= room) return text;
    const char* dots = font->FindGlyphNoFallback(0x2026) != nullptr ? "…" : "...";
    const float keep = room - font->CalcTextSizeA(size, FLT_MAX, 0, dots).x;
    std::size_t end = 0;
    for (std::size_t next = 0; next < text.size();) {
        // One code point further (continuation bytes are 10xxxxxx).
        std::size_t n = next + 1;
        while (n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) ++n;
        if (font->CalcTextSizeA(size, FLT_MAX, 0, text.c_str(), text.c_str() + n).x > keep) break;
        end = next = n;
    }
    return text.substr(0, end) + dots;
}

// Draws `text` at `at`, cut with an ellipsis where it would pass `right`;
// returns whether it was cut (the caller then shows it whole in a tooltip).
inline bool text_ellipsis(ImDrawList* dl, ImFont* font, float size, ImVec2 at, ImU32 colour, const std::string& text,
                          float right) {
    const std::string shown = ellipsized(font, size, text, right - at.x);
    dl->AddText(font, size, at, colour, shown.c_str());
    return shown.size() != text.size() || shown != text;
}

// A drop-down whose closed face shows `preview` cut with an ellipsis when the
// field is too narrow, and whole in its tooltip.
inline bool begin_combo_ellipsis(const char* id, const std::string& preview) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float room = ImGui::CalcItemWidth() - ImGui::GetFrameHeight() - 2 * style.FramePadding.x;
    const std::string shown = ellipsized(ImGui::GetFont(), ImGui::GetFontSize(), preview, room);
    const bool open = ImGui::BeginCombo(id, shown.c_str());
    if (!open && shown != preview && ImGui::IsItemHovered()) whole_text_tooltip(preview);
    return open;
}

// A line of text at the cursor, as wide as the room left on it at most (or
// `right`, a screen x, when given): cut with an ellipsis, and whole in the
// tooltip, when it is longer.
inline void text_line_ellipsis(ImU32 colour, const std::string& text, float right = -1) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float room = std::max(1.0f, right >= 0 ? right - at.x : ImGui::GetContentRegionAvail().x);
    const std::string shown = ellipsized(ImGui::GetFont(), ImGui::GetFontSize(), text, room);
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextUnformatted(shown.c_str());
    ImGui::PopStyleColor();
    if (shown != text && ImGui::IsItemHovered()) whole_text_tooltip(text);
}

// A one-line text field that, while not being edited and too narrow for its
// text, shows the text cut with an ellipsis and whole in its tooltip (after
// `tooltip`); a click edits it as the ordinary field. Returns true on a change.
bool input_text_ellipsis(const char* id, std::string& text, const char* tooltip);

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

// A device list, enumerated only while it is open (each enumeration wakes the audio
// library); true when the user picked one, then in `picked`.
bool device_combo(const char* id, const std::string& chosen, const std::function<std::vector<std::string>()>& list,
                  std::string& picked);

}  // namespace veltrana::view
