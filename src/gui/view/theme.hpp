#pragma once
// The four colour themes and their installation into an ImGui context.
#include <imgui.h>

#include <cstdint>
#include <string_view>

#include "common/theme_id.hpp"

namespace veltrana::view {

using veltrana::ThemeId;

// The theme's values, already resolved against its base style.
struct ThemeColours {
    float window_rounding;
    ImU32 window_fill;
    ImU32 panel_fill;
    ImU32 noninteractive_bg;
    float noninteractive_border_width;
    ImU32 noninteractive_border;
    ImU32 noninteractive_text;
    ImU32 inactive_bg;
    ImU32 inactive_text;
    ImU32 hovered_bg;
    ImU32 hovered_text;
    ImU32 active_bg;
    ImU32 active_text;
    ImU32 selection_bg;
    ImU32 selection_stroke;
};

ThemeColours theme_colours(ThemeId theme);
// A collapsible section whose header wears the widget colours of the current theme,
// not the selection highlight that ImGui shares between the two.
bool collapsing_header(const char* label);
// A selectable label (a tab, a theme, a drop-down entry) that, selected, wears
// the theme's selection fill with its selection stroke as the text colour, also
// while hovered; ImGui would keep the ordinary text colour on the highlight.
bool selectable(const char* label, bool selected, ImGuiSelectableFlags flags = 0, const ImVec2& size = {0, 0});

// Text contrast: the ratio of the relative luminances of two opaque colours,
// (lighter + 0.05) / (darker + 0.05), from 1 to 21.
double contrast_ratio(ImU32 a, ImU32 b);
// The least change of `text` that reads at least 4.5:1 on the opaque
// `background`: `text` itself when it does, else `text` mixed towards black on
// a light background or towards white on a dark one, which keeps its hue.
ImU32 readable_on(ImU32 text, ImU32 background);
// `light` under the Light theme, `dark` under the three others.
ImU32 themed(ImU32 dark, ImU32 light);
// The sky-blue headings, a deep blue on the Light theme's white.
ImU32 heading_blue();

// The label shown in the menu, e.g. "Sombre (Charbon)".
std::string_view theme_label(ThemeId theme);
// Any index outside 0..3 reads as Dark.
ThemeId theme_from_index(int index);

// A premultiplied colour (r, g, b at most a) drawn over a known opaque fill,
// given as the opaque colour of the result: fill * (1 - a/255) + colour,
// rounded. The renderers blend straight alpha, which would scale the colour by
// a/255 a second time.
ImU32 premultiplied_over(ImU32 fill, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a);

// Builds the theme's style from ImGui's dark or light base and installs it as
// the style of the current context. Call every frame before drawing.
void apply_theme(ThemeId theme);

// The theme whose colours the current context's style carries (Dark when
// none matches), so painted widgets follow apply_theme without extra state.
ThemeId current_theme();

}  // namespace veltrana::view
