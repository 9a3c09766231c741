/*
 * Draws the program's toggle button by hand as an ImGui item. ToggleButton reserves a box of the
 * given size, lets ImGui's button behaviour report hover, hold and click, and paints the result in
 * order: a drop shadow, a faint halo when selected, the body, a bevel on the top and left edges, a
 * border and the centred label. toggle_colours maps the current theme and the selected state to
 * the body and label colours, so callers never pass colours.
 */
#include "gui/view/toggle_button.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>

#include "gui/view/view_helpers.hpp"
#include "platform/ui/fonts.hpp"

namespace veltrana::view {
namespace {

// Corner radius shared by the shadow, the body and the border; the halo uses 5 so it stays rounder
// than the body it surrounds.
constexpr float kRounding = 4.0f;
constexpr float kLabelSize = 11.0f;

// The hover overlay is premultiplied RGBA (69, 69, 69, 15), composed onto the
// opaque colours it covers.
ImU32 under_hover(ImU32 c) { return premultiplied_over(c, 69, 69, 69, 15); }

}  // namespace

// A selected button takes the theme's active pair and an unselected one its inactive pair; hover
// shading is added by ToggleButton, not here.
ToggleColours toggle_colours(ThemeId theme, bool selected) {
    const ThemeColours t = theme_colours(theme);
    return selected ? ToggleColours{t.active_bg, t.active_text} : ToggleColours{t.inactive_bg, t.inactive_text};
}

bool ToggleButton(const char* label, bool selected, float width, float height) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // A skipped window (collapsed or hidden) gets no item and reports no click.
    if (window->SkipItems) return false;
    ImGuiContext& g = *GImGui;
    const ImGuiID id = window->GetID(label);
    const ImVec2 pos = window->DC.CursorPos;
    const ImRect bb(pos, ImVec2(pos.x + width, pos.y + height));
    // ItemSize moves the layout cursor even when ItemAdd then rejects a clipped box, so later
    // widgets keep their places.
    ImGui::ItemSize(bb.GetSize());
    if (!ImGui::ItemAdd(bb, id)) return false;
    bool hovered = false, held = false;
    const bool clicked = ImGui::ButtonBehavior(bb, id, &hovered, &held);
    IMGUI_TEST_ENGINE_ITEM_INFO(id, label, g.LastItemData.StatusFlags);

    const ToggleColours colours = toggle_colours(current_theme(), selected);
    // Selected and held buttons both sink: the body moves down 1 px and the bevel turns dark,
    // giving a pressed look.
    const bool sunken = selected || held;
    // The hover overlay applies only to unselected buttons, so a selected one keeps its active
    // fill.
    const bool hover = hovered && !selected;
    auto shade = [&](ImU32 c) { return hover ? under_hover(c) : c; };
    ImDrawList* dl = window->DrawList;

    // Drawn first and 1.5 px lower, so the body covers it except for a strip along the bottom,
    // which thins to 0.5 px once the body sinks.
    dl->AddRectFilled(ImVec2(bb.Min.x, bb.Min.y + 1.5f), ImVec2(bb.Max.x, bb.Max.y + 1.5f), rgb(15, 15, 18), kRounding);
    ImRect body = bb;
    if (sunken) body.Translate(ImVec2(0, 1));
    if (selected) {
        // The body colour with its alpha replaced by 35, drawn 2 px wider on each side beneath the
        // body.
        const ImU32 halo = (colours.body & ~IM_COL32_A_MASK) | (35u << IM_COL32_A_SHIFT);
        dl->AddRectFilled(ImVec2(body.Min.x - 2, body.Min.y - 2), ImVec2(body.Max.x + 2, body.Max.y + 2), halo, 5.0f);
    }
    dl->AddRectFilled(body.Min, body.Max, shade(colours.body), kRounding);
    const ImVec2 corner(body.Min.x + 1, body.Min.y + 1);
    const ImU32 bevel = shade(sunken ? rgb(10, 10, 12) : rgb(90, 90, 95));
    const float bevel_width = sunken ? 1.2f : 1.0f;
    dl->AddLine(corner, ImVec2(body.Max.x - 1, corner.y), bevel, bevel_width);
    dl->AddLine(corner, ImVec2(corner.x, body.Max.y - 1), bevel, bevel_width);
    dl->AddRect(body.Min, body.Max, shade(rgb(30, 30, 35)), kRounding, 0, 1.0f);

    // Stops at any "##", so an id suffix is never painted.
    const char* label_end = ImGui::FindRenderedTextEnd(label);
    ImFont* font = ui::font(ui::FontKind::Proportional, kLabelSize);
    const ImVec2 text = font->CalcTextSizeA(kLabelSize, FLT_MAX, 0.0f, label, label_end);
    // Centres the text in the body; e.g. a body 80 px wide and text 30 px wide starts 25 px in.
    const ImVec2 at(body.Min.x + (body.GetWidth() - text.x) * 0.5f, body.Min.y + (body.GetHeight() - text.y) * 0.5f);
    dl->AddText(font, kLabelSize, at, colours.label, label, label_end);
    // Drawing the label a second time half a pixel to the right thickens it for the selected
    // state.
    if (selected) dl->AddText(font, kLabelSize, ImVec2(at.x + 0.5f, at.y), colours.label, label, label_end);
    return clicked;
}

}  // namespace veltrana::view
