#include "gui/view/theme.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "gui/view/view_helpers.hpp"

namespace veltrana::view {
namespace {

// What ImGui's own base styles use for text, where a theme keeps the base.
constexpr ImU32 kDarkBaseText = rgb(255, 255, 255);
constexpr ImU32 kWhite = rgb(255, 255, 255);
constexpr ImU32 kBlack = rgb(0, 0, 0);

constexpr std::array<ThemeColours, 4> kThemes = {{
    // Sombre (Charbon)
    {8, rgb(18, 18, 22), rgb(12, 12, 14), rgb(25, 25, 30), 1.5f, rgb(45, 45, 50), kDarkBaseText, rgb(45, 45, 50),
     rgb(220, 220, 220), rgb(55, 55, 60), kWhite, rgb(0, 230, 118), kBlack, rgb(0, 230, 118), kBlack},
    // Moyen Foncé (Ardoise)
    {8, rgb(38, 42, 47), rgb(30, 34, 38), rgb(48, 52, 58), 1.5f, rgb(68, 74, 82), kDarkBaseText, rgb(58, 64, 72),
     rgb(230, 230, 230), rgb(70, 78, 88), kWhite, rgb(200, 150, 20), kBlack, rgb(150, 120, 20), kBlack},
    // Coloré (Sarcelle & Or)
    {8, rgb(15, 23, 33), rgb(10, 16, 24), rgb(20, 32, 44), 1.5f, rgb(32, 48, 64), kDarkBaseText, rgb(32, 48, 64),
     rgb(240, 240, 240), rgb(44, 68, 88), kWhite, rgb(255, 215, 0), kBlack, rgb(255, 215, 0), kBlack},
    // Clair (Blanc lumineux)
    {8, rgb(244, 245, 247), rgb(255, 255, 255), rgb(233, 235, 238), 1.5f, rgb(200, 203, 208), rgb(30, 30, 35),
     rgb(220, 223, 228), rgb(30, 30, 35), rgb(205, 208, 215), kBlack, rgb(13, 71, 161), kWhite, rgb(13, 71, 161),
     kWhite},
}};

constexpr std::array<std::string_view, 4> kLabels = {"Sombre (Charbon)", "Moyen Foncé (Ardoise)",
                                                     "Coloré (Sarcelle & Or)", "Clair (Blanc lumineux)"};

ImVec4 vec(ImU32 c) { return ImGui::ColorConvertU32ToFloat4(c); }

double linear(ImU32 c, int shift) {
    const double s = ((c >> shift) & 0xFF) / 255.0;
    return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
}
double luminance(ImU32 c) {
    return 0.2126 * linear(c, IM_COL32_R_SHIFT) + 0.7152 * linear(c, IM_COL32_G_SHIFT) +
           0.0722 * linear(c, IM_COL32_B_SHIFT);
}
ImU32 mix(ImU32 a, ImU32 b, float t) {
    const auto channel = [&](int shift) {
        const float x = static_cast<float>((a >> shift) & 0xFF), y = static_cast<float>((b >> shift) & 0xFF);
        return static_cast<ImU32>(std::lround(x + (y - x) * t));
    };
    return IM_COL32(channel(IM_COL32_R_SHIFT), channel(IM_COL32_G_SHIFT), channel(IM_COL32_B_SHIFT), 255);
}

}  // namespace

ImU32 premultiplied_over(ImU32 fill, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    const auto channel = [&](int shift, std::uint8_t c) -> ImU32 {
        const ImU32 under = (fill >> shift) & 0xFF;
        return std::min<ImU32>(255, (under * (255u - a) + 127) / 255 + c);
    };
    return IM_COL32(channel(IM_COL32_R_SHIFT, r), channel(IM_COL32_G_SHIFT, g), channel(IM_COL32_B_SHIFT, b), 255);
}

double contrast_ratio(ImU32 a, ImU32 b) {
    double la = luminance(a), lb = luminance(b);
    if (la < lb) std::swap(la, lb);
    return (la + 0.05) / (lb + 0.05);
}

ImU32 readable_on(ImU32 text, ImU32 background) {
    // A little above 4.5: premultiplied fills and rounding move the background by a unit or two.
    constexpr double kWanted = 4.6;
    const ImU32 opaque = text | IM_COL32_A_MASK;
    if (contrast_ratio(opaque, background) >= kWanted) return opaque;
    const ImU32 towards = luminance(background) > 0.18 ? IM_COL32(0, 0, 0, 255) : IM_COL32(255, 255, 255, 255);
    for (int step = 1; step <= 50; ++step) {
        const ImU32 c = mix(opaque, towards, static_cast<float>(step) / 50.0f);
        if (contrast_ratio(c, background) >= kWanted) return c;
    }
    return towards;
}

ImU32 themed(ImU32 dark, ImU32 light) { return current_theme() == ThemeId::Light ? light : dark; }

ImU32 heading_blue() { return themed(rgb(100, 200, 255), rgb(13, 71, 161)); }

bool selectable(const char* label, bool selected, ImGuiSelectableFlags flags, const ImVec2& size) {
    if (!selected) return ImGui::Selectable(label, false, flags, size);
    const ThemeColours theme = theme_colours(current_theme());
    ImGui::PushStyleColor(ImGuiCol_Text, theme.selection_stroke);
    ImGui::PushStyleColor(ImGuiCol_Header, theme.selection_bg);
    ImGui::PushStyleColor(ImGuiCol_HeaderHovered, theme.selection_bg);
    const bool clicked = ImGui::Selectable(label, true, flags, size);
    ImGui::PopStyleColor(3);
    return clicked;
}

ThemeColours theme_colours(ThemeId theme) { return kThemes[static_cast<std::size_t>(theme_from_index(static_cast<int>(theme)))]; }

std::string_view theme_label(ThemeId theme) { return kLabels[static_cast<std::size_t>(theme_from_index(static_cast<int>(theme)))]; }

ThemeId theme_from_index(int index) { return index >= 0 && index <= 3 ? static_cast<ThemeId>(index) : ThemeId::Dark; }

// How the theme's notions map onto ImGui's style:
// - Each native window's content is a full-window ImGui window standing for a
//   panel, so panel fill -> WindowBg; window fill -> PopupBg (popups, menus,
//   tooltips: the floating surfaces), corner rounding -> Window/Popup rounding.
// - Non-interactive: background -> table headers and scrollbar troughs;
//   border -> Border, Separator and table borders with the border width;
//   text stroke -> Text (labels; ImGui has one text colour for all widgets).
// - Inactive background -> Button, FrameBg, ScrollbarGrab, Tab.
// - Hovered background -> the *Hovered variants.
// - Active background (pressed, selected toggle) -> the *Active variants,
//   SliderGrab and CheckMark.
// - Selection background -> TextSelectedBg, Header (selected items), NavHighlight.
// The widgets' text strokes (inactive, hovered, active) and the selection
// stroke have no ImGui slot; ToggleButton reads them from theme_colours().
void apply_theme(ThemeId theme) {
    const ThemeColours& t = kThemes[static_cast<std::size_t>(theme_from_index(static_cast<int>(theme)))];
    ImGuiStyle style;
    if (theme == ThemeId::Light) {
        ImGui::StyleColorsLight(&style);
    } else {
        ImGui::StyleColorsDark(&style);
    }
    style.WindowRounding = t.window_rounding;
    style.PopupRounding = t.window_rounding;
    style.WindowBorderSize = t.noninteractive_border_width;
    style.ChildBorderSize = t.noninteractive_border_width;
    style.PopupBorderSize = t.noninteractive_border_width;

    ImVec4* c = style.Colors;
    c[ImGuiCol_WindowBg] = vec(t.panel_fill);
    c[ImGuiCol_PopupBg] = vec(t.window_fill);
    c[ImGuiCol_TableHeaderBg] = vec(t.noninteractive_bg);
    c[ImGuiCol_ScrollbarBg] = vec(t.noninteractive_bg);
    for (ImGuiCol col : {ImGuiCol_Border, ImGuiCol_Separator, ImGuiCol_TableBorderStrong, ImGuiCol_TableBorderLight}) {
        c[col] = vec(t.noninteractive_border);
    }
    c[ImGuiCol_Text] = vec(t.noninteractive_text);
    for (ImGuiCol col : {ImGuiCol_Button, ImGuiCol_FrameBg, ImGuiCol_ScrollbarGrab, ImGuiCol_Tab}) c[col] = vec(t.inactive_bg);
    for (ImGuiCol col : {ImGuiCol_ButtonHovered, ImGuiCol_FrameBgHovered, ImGuiCol_HeaderHovered,
                         ImGuiCol_ScrollbarGrabHovered, ImGuiCol_TabHovered, ImGuiCol_SeparatorHovered}) {
        c[col] = vec(t.hovered_bg);
    }
    for (ImGuiCol col : {ImGuiCol_ButtonActive, ImGuiCol_FrameBgActive, ImGuiCol_HeaderActive,
                         ImGuiCol_ScrollbarGrabActive, ImGuiCol_TabActive, ImGuiCol_SeparatorActive,
                         ImGuiCol_SliderGrab, ImGuiCol_SliderGrabActive, ImGuiCol_CheckMark}) {
        c[col] = vec(t.active_bg);
    }
    for (ImGuiCol col : {ImGuiCol_Header, ImGuiCol_NavHighlight}) c[col] = vec(t.selection_bg);
    // Hint texts of the fields and disabled labels: the base grey where it reads on
    // the fields (idle and hovered) and on the panel, else moved just enough.
    ImU32 hint = ImGui::ColorConvertFloat4ToU32(c[ImGuiCol_TextDisabled]);
    for (ImU32 under : {t.inactive_bg, t.hovered_bg, t.panel_fill}) hint = readable_on(hint, under);
    c[ImGuiCol_TextDisabled] = vec(hint);
    // A disabled control stays dimmed but legible (ImGui's 0.6 gave 4.2:1 on the Light theme).
    style.DisabledAlpha = 0.7f;
    // Selected text in a field keeps the field's text colour (ImGui has no other):
    // the selection fill is laid translucent over the field so that text still reads.
    c[ImGuiCol_TextSelectedBg] = ImVec4(c[ImGuiCol_Header].x, c[ImGuiCol_Header].y, c[ImGuiCol_Header].z, 0.35f);

    ImGui::GetStyle() = style;
}

ThemeId current_theme() {
    const ImGuiStyle& style = ImGui::GetStyle();
    auto u32 = [&](ImGuiCol col) { return ImGui::ColorConvertFloat4ToU32(style.Colors[col]); };
    // Scored over several colours so a caller's pushed colour does not change the answer.
    int best = 0, best_score = 0;
    for (int i = 0; i < 4; ++i) {
        const ThemeColours& t = kThemes[static_cast<std::size_t>(i)];
        const int score = (u32(ImGuiCol_WindowBg) == t.panel_fill) + (u32(ImGuiCol_PopupBg) == t.window_fill) +
                          (u32(ImGuiCol_Button) == t.inactive_bg) + (u32(ImGuiCol_ButtonActive) == t.active_bg) +
                          (u32(ImGuiCol_ButtonHovered) == t.hovered_bg) + (u32(ImGuiCol_Border) == t.noninteractive_border);
        if (score > best_score) {
            best = i;
            best_score = score;
        }
    }
    return static_cast<ThemeId>(best);
}

bool collapsing_header(const char* label) {
    const ThemeColours theme = theme_colours(current_theme());
    ImGui::PushStyleColor(ImGuiCol_Header, theme.inactive_bg);
    ImGui::PushStyleColor(ImGuiCol_HeaderHovered, theme.hovered_bg);
    ImGui::PushStyleColor(ImGuiCol_HeaderActive, theme.hovered_bg);
    const bool open = ImGui::CollapsingHeader(label);
    ImGui::PopStyleColor(3);
    return open;
}

}  // namespace veltrana::view
