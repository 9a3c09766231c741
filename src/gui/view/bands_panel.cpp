/*
 * Draws the bands window's two framed groups with Dear ImGui: a tabbed selector showing band
 * buttons, memories, EiBi search results or DX cluster spots, and a list of memories, stations and
 * spots near the VFO frequency. Each list row is an invisible button whose rectangle is then
 * filled and written on through RowText, with every text colour made readable on the exact opaque
 * fill beneath it. Clicks are only recorded while a list is drawn and acted on after its loop
 * (recall, tune, set frequency). draw_bands_panel also keeps BandsPanelState: the chosen tab, and
 * a row count whose change asks for a few extra frames so the auto-sizing areas settle.
 */
#include "gui/view/bands_panel.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>

#include "database/eibi.hpp"
#include "gui/app/memory_form.hpp"
#include "gui/view/bands_logic.hpp"
#include "gui/view/theme.hpp"
#include "gui/view/toggle_button.hpp"
#include "gui/view/view_helpers.hpp"
#include "imgui_stdlib.h"
#include "platform/ui/fonts.hpp"

namespace veltrana::view {

namespace {

// Rows and cards lie on the framed groups' opaque fill; their premultiplied
// colours are drawn as the exact colour they give over it.
ImU32 on_group(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    // Blends the premultiplied RGBA over the current theme's group fill, so the result is always
    // opaque; callers compare it with group_fill() to decide whether a fill needs drawing at all.
    return premultiplied_over(theme_colours(current_theme()).noninteractive_bg, r, g, b, a);
}

// Base text colours; kBright and kNameGrey are also used raw where a card keeps its own hues, and
// bright()/name_grey() swap them through themed.
constexpr ImU32 kGold = rgb(255, 200, 100);
constexpr ImU32 kBright = rgb(240, 240, 240);
constexpr ImU32 kNameGrey = rgb(180, 180, 180);
constexpr ImU32 kDimGrey = rgb(160, 160, 160);

// The framed groups' fill, what the texts outside rows and cards lie on.
ImU32 group_fill() { return theme_colours(current_theme()).noninteractive_bg; }
// A text colour of this panel as it reads on `under`: the Light theme's dark
// texts for the light greys, and any colour too close to its background
// (a lime card, a dark grey on a dark theme) moved just far enough off it.
ImU32 on(ImU32 colour, ImU32 under) { return readable_on(colour, under); }
// The second colour is the dark text that themed picks instead of the light grey.
ImU32 bright() { return themed(kBright, rgb(20, 20, 25)); }
ImU32 name_grey() { return themed(kNameGrey, rgb(70, 70, 75)); }

// A size of zero or below means the current font size, so bold_font() follows the surrounding
// text.
ImFont* bold_font(float size = 0) { return ui::font(ui::FontKind::Bold, size > 0 ? size : ImGui::GetFontSize()); }
ImFont* plain_font(float size) { return ui::font(ui::FontKind::Proportional, size); }

// Font and colour are pushed and popped in reverse order, leaving the style stack as it was.
void bold_heading(const char* text, ImU32 colour) {
    ImGui::PushFont(bold_font());
    ImGui::PushStyleColor(ImGuiCol_Text, on(colour, group_fill()));
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

// Writes texts left to right over a row, each centred on the row's height and
// readable on the row's fill `under`; the last is cut with an ellipsis at the
// row's end (whole in a tooltip while the row is hovered).
class RowText {
public:
    // The pen x_ starts left_margin (8 px unless given) inside the row and moves right with each
    // add.
    RowText(ImRect row, ImU32 under, float left_margin = 8) : row_(row), under_(under), x_(row.Min.x + left_margin) {}
    void add(ImFont* font, float size, ImU32 colour, const std::string& text) {
        const ImVec2 s = font->CalcTextSizeA(size, FLT_MAX, 0, text.c_str());
        // Vertical centring: for a 24 px row and 13 px-high text, y is the row top plus 5.5.
        const float y = row_.Min.y + (row_.GetHeight() - s.y) * 0.5f;
        ImGui::GetWindowDrawList()->AddText(font, size, {x_, y}, on(colour, under_), text.c_str());
        // Advances past the text plus an 8 px gap for the next piece.
        x_ += s.x + 8;
    }
    // Does not move x_, so it must be the row's final call.
    void add_last(ImFont* font, float size, ImU32 colour, const std::string& text, bool hovered) {
        const ImVec2 s = font->CalcTextSizeA(size, FLT_MAX, 0, text.c_str());
        const float y = row_.Min.y + (row_.GetHeight() - s.y) * 0.5f;
        // Clips at 6 px short of the row's right edge; the tooltip shows only when text_ellipsis
        // returns true (the text was cut) and the row is hovered.
        if (text_ellipsis(ImGui::GetWindowDrawList(), font, size, {x_, y}, on(colour, under_), text, row_.Max.x - 6) &&
            hovered)
            whole_text_tooltip(text);
    }

private:
    ImRect row_;
    ImU32 under_;
    float x_;
};

// A click-sensitive area; the rectangle is that of the last item.
bool row_area(const std::string& id, float width, float height) {
    // Lets later items such as the info button overlap this area and still take hover and clicks.
    ImGui::SetNextItemAllowOverlap();
    // Width is clamped to at least 1 px because ImGui's InvisibleButton rejects a zero size, which
    // a narrow window could give.
    const bool clicked = ImGui::InvisibleButton(id.c_str(), {std::max(width, 1.0f), height});
    return clicked;
}

// Must be called straight after row_area, before any other item, or it returns the wrong item's
// rectangle.
ImRect last_rect() { return {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()}; }

// A framed group: the theme's non-interactive background and border, 12 px margin, 8 px corners.
bool begin_framed(const char* id, ThemeId theme) {
    const ThemeColours t = theme_colours(theme);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {12, 12});
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 8);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 1.5f);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, t.noninteractive_bg);
    ImGui::PushStyleColor(ImGuiCol_Border, t.noninteractive_border);
    // Zero width fills the parent; AutoResizeY sizes the height from the content.
    const bool open = ImGui::BeginChild(id, {0, 0}, ImGuiChildFlags_Border | ImGuiChildFlags_AutoResizeY);
    // The style values are taken when the child begins, so they can be popped at once; the counts
    // match the five pushes above.
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar(3);
    return open;
}

// A vertical scroll area at most `max_height` high, shrinking to its content.
bool begin_scroll_area(const char* id, float max_height) {
    // Only the height is bounded, from 0 to max_height; past it the child scrolls.
    ImGui::SetNextWindowSizeConstraints({0, 0}, {FLT_MAX, max_height});
    return ImGui::BeginChild(id, {0, 0}, ImGuiChildFlags_AutoResizeY);
}

// --- bands tab ---

void band_row(app::App& app, BandRow row, float width) {
    // Every button but the first of its row goes on the same line with a 6 px gap.
    bool first = true;
    for (const Band& b : band_table()) {
        if (b.row != row) continue;
        if (!first) ImGui::SameLine(0, 6);
        first = false;
        const std::string label(b.label);
        // A band the selected radio cannot tune is drawn as unavailable and its click is ignored.
        const bool lacking = !comm::can_tune(app.settings.selected_radio, b.tune);
        begin_unavailable(lacking);
        // The toggle shows as on while the VFO frequency lies inside the band.
        const bool clicked = ToggleButton(label.c_str(), b.contains(app.radio.vfo().frequency), width, 22);
        end_unavailable(lacking, app.model().settings_text);
        if (clicked && !lacking) app.tune_preset(b.tune, b.mode);
    }
}

void bands_tab(app::App& app) {
    // Only the horizontal spacing changes to 6 px, matching the gaps subtracted below; popped at
    // the end.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {6, ImGui::GetStyle().ItemSpacing.y});
    const float w = ImGui::GetContentRegionAvail().x;
    // Widths leave room for the 6 px gaps: five buttons share four gaps (24 px), so w = 400 gives
    // 376 / 5 − 1 = 74.2 px; three buttons share 12 px, two share 6 px; none goes under 10 px.
    const float fifth = std::max((w - 24) / 5 - 1, 10.0f);
    const float third = std::max((w - 12) / 3 - 1.5f, 10.0f);
    const float half = std::max((w - 6) * 0.5f - 1.5f, 10.0f);
    // Spacing, a separator, then the coloured bold title, before each later group of rows.
    const auto section = [](const char* title, ImU32 colour) {
        ImGui::Dummy({0, 10});
        ImGui::Separator();
        ImGui::Dummy({0, 6});
        bold_heading(title, colour);
        ImGui::Dummy({0, 4});
    };

    bold_heading("Radioamateurs HF", heading_blue());
    ImGui::Dummy({0, 4});
    band_row(app, BandRow::Hf1, fifth);
    ImGui::Dummy({0, 6});
    band_row(app, BandRow::Hf2, fifth);
    // The VHF/UHF/SHF row appears only for a radio model that has those bands.
    if (model_has_vhf(app.settings.selected_radio)) {
        section("Radioamateurs VHF / UHF / SHF", rgb(0, 230, 118));
        band_row(app, BandRow::Vhf, third);
    }
    section("Cibi (11m) & Pirate", kGold);
    band_row(app, BandRow::Cb1, third);
    ImGui::Dummy({0, 6});
    band_row(app, BandRow::Cb2, half);
    ImGui::PopStyleVar();
}

// --- memories tab ---

void memories_tab(app::App& app) {
    // When the memories cannot be read, only that message is shown and the list is skipped.
    if (const auto unreadable = app.stations.memories_unreadable_text(); !unreadable.empty()) {
        ImGui::TextWrapped("%s", unreadable.c_str());
        return;
    }
    if (app.stations.memories.empty()) {
        ImGui::TextUnformatted("Aucune mémoire.");
        return;
    }
    std::optional<database::Memory> clicked;
    // Memories are listed under each category heading; the inner loop scans the whole list once
    // per category, picking that category's rows.
    for (const auto& category : app::distinct_categories(app.stations.memories)) {
        bold_heading(category.c_str(), kGold);
        for (const auto& m : app.stations.memories) {
            if (m.category != category) continue;
            // The id holds the memory's id so each row stays distinct; the clicked memory is
            // copied and recalled only after both loops end.
            if (row_area("##memory_row " + std::to_string(m.id), ImGui::GetContentRegionAvail().x, 24)) clicked = m;
            const ImRect r = last_rect();
            const bool hovered = ImGui::IsItemHovered();
            auto* dl = ImGui::GetWindowDrawList();
            ImU32 under = group_fill();
            // The highlight for a memory on the current frequency takes precedence over the hover
            // fill.
            if (highlights(m.frequency, app.radio.vfo().frequency))
                under = on_group(14, 50, 16, 40);
            else if (hovered)
                under = on_group(61, 61, 61, 12);
            // A fill is drawn only when it differs from the group fill already beneath.
            if (under != group_fill()) dl->AddRectFilled(r.Min, r.Max, under, 4);
            RowText text(r, under);
            text.add(plain_font(10), 10, themed(rgb(96, 96, 96), rgb(110, 110, 115)),
                     "[" + std::string(comm::mode_text(m.mode)) + "]");
            text.add(bold_font(), ImGui::GetFontSize(), bright(), mhz_short(m.frequency));
            text.add_last(ImGui::GetFont(), ImGui::GetFontSize(), name_grey(), m.name, hovered);
        }
    }
    if (clicked) app.recall_memory(*clicked);
}

// --- EiBi tab ---

void spinner(float radius) {
    // Reserves a square of radius × 2 + 4 px and draws a three-quarter arc turning at 6 radians a
    // second of ImGui time.
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float size = radius * 2 + 4;
    ImGui::Dummy({size, size});
    const ImVec2 c{p.x + size * 0.5f, p.y + size * 0.5f};
    const float start = static_cast<float>(ImGui::GetTime()) * 6.0f;
    auto* dl = ImGui::GetWindowDrawList();
    dl->PathArcTo(c, radius, start, start + IM_PI * 1.5f, 24);
    dl->PathStroke(ImGui::GetColorU32(ImGuiCol_Text), 0, 2.5f);
}

void eibi_tab(app::App& app) {
    // While a download runs the spinner takes the button's place, so no second download can be
    // started from here.
    if (app.stations.eibi_download_running()) {
        spinner(7);
        // The spinner turns only while frames are drawn.
        app.repaint().request_repaint_after(std::chrono::milliseconds(50));
    } else if (ImGui::Button("📥 Télécharger")) {
        app.start_eibi_download();
    }
    // The status text goes on the same line, cut with an ellipsis to fit.
    if (!app.stations.eibi_status.empty()) {
        ImGui::SameLine();
        ImGui::PushFont(plain_font(11));
        ImGui::AlignTextToFramePadding();
        text_line_ellipsis(on(themed(rgb(200, 200, 200), rgb(60, 60, 65)), group_fill()), app.stations.eibi_status);
        ImGui::PopFont();
    }

    ImGui::SetNextItemWidth(120);
    // With EnterReturnsTrue the field reports true only on Enter, not on every keystroke.
    bool search = ImGui::InputTextWithHint("##eibi_search", "Fréq / Station", &app.stations.eibi_search_text,
                                           ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::SameLine();
    search |= ImGui::Button("🔍");
    // Enter in the field or the search button both refresh the lists.
    if (search) app.refresh_station_lists();

    std::optional<std::uint64_t> clicked;
    for (std::size_t i = 0; i < app.stations.search_results.size(); ++i) {
        const auto& e = app.stations.search_results[i];
        // Rows are told apart by index; the clicked frequency is tuned in AM after the loop.
        if (row_area("##eibi_result " + std::to_string(i), ImGui::GetContentRegionAvail().x, 24)) clicked = e.frequency;
        const ImRect r = last_rect();
        const bool hovered = ImGui::IsItemHovered();
        const ImU32 under = hovered ? on_group(61, 61, 61, 12) : group_fill();
        if (hovered) ImGui::GetWindowDrawList()->AddRectFilled(r.Min, r.Max, under, 4);
        RowText text(r, under);
        text.add(bold_font(), ImGui::GetFontSize(), bright(), mhz_short(e.frequency));
        text.add_last(plain_font(11), 11, name_grey(), e.station, hovered);
    }
    if (clicked) app.tune_preset(*clicked, static_cast<std::uint8_t>(comm::OperatingMode::Am));
}

// --- DX tab ---

std::vector<const app::Spot*> shown_spots(const app::App& app) {
    // The list's own filter, built from the settings, decides which spots show, with the VFO
    // frequency passed along for it.
    return app.spots.list.shown(app.spots.filter(app.settings), app.radio.vfo().frequency);
}

// Every live spot that passes the cluster's filters, newest first; a click tunes to
// it as a click on its label on the scope does.
void dx_tab(app::App& app) {
    auto& s = app.settings;
    ImGui::Checkbox("Bande courante##dx_band", &s.cluster_band_only);
    ImGui::SameLine();
    static constexpr std::array<const char*, 4> kModes{"Tous", "CW", "SSB", "Numérique"};
    ImGui::SetNextItemWidth(100);
    // The stored mode is clamped for the preview label: a stored 7 previews as "Numérique", index
    // 3.
    if (ImGui::BeginCombo("##dx_mode_cb", kModes[std::min<std::size_t>(s.cluster_mode, kModes.size() - 1)])) {
        for (std::size_t i = 0; i < kModes.size(); ++i)
            if (selectable(kModes[i], i == s.cluster_mode)) s.cluster_mode = static_cast<std::uint8_t>(i);
        ImGui::EndCombo();
    }
    const auto spots = shown_spots(app);
    ImGui::PushStyleColor(ImGuiCol_Text, on(themed(kDimGrey, rgb(85, 85, 90)), group_fill()));
    if (spots.empty()) {
        ImGui::TextUnformatted(app.settings.cluster_enabled ? "Aucun spot DX."
                                                            : "Aucun spot DX (DX Cluster arrêté, voir le spectre).");
    } else {
        // Shows how many spots pass the filters out of all spots held.
        ImGui::Text("%zu spots sur %zu", spots.size(), app.spots.list.all().size());
    }
    ImGui::PopStyleColor();

    const SteadyTime now = app.cluster_clock().now();
    auto* dl = ImGui::GetWindowDrawList();
    std::optional<std::uint64_t> tune;
    for (std::size_t i = 0; i < spots.size(); ++i) {
        const app::Spot& spot = *spots[i];
        if (row_area("##dx_spot " + std::to_string(i), ImGui::GetContentRegionAvail().x, 24)) tune = spot.frequency_hz;
        const ImRect r = last_rect();
        const bool hovered = ImGui::IsItemHovered();
        const ImU32 card = on_group(15, 225, 17, 30);
        // Hover lightens the card by blending over it rather than over the group fill.
        const ImU32 under = hovered ? premultiplied_over(card, 56, 56, 56, 10) : card;
        dl->AddRectFilled(r.Min, r.Max, under, 4);
        // Minutes since the spot arrived; a negative age is shown as 0 min.
        const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(now - spot.received).count();
        RowText text(r, under, 6);
        text.add(plain_font(10), 10, kDimGrey, std::to_string(std::max<long long>(minutes, 0)) + " min");
        text.add(bold_font(), ImGui::GetFontSize(), bright(), spot.dx_call);
        text.add(plain_font(10), 10, kGold, mhz_short(spot.frequency_hz));
        text.add_last(plain_font(10), 10, name_grey(), spot.spotter + " : " + spot.comment, hovered);
    }
    // The frequency is set only after the list is drawn.
    if (tune) app.set_frequency(*tune);
}

void selector_section(app::App& app, BandsPanelState& state, float max_height) {
    // The count feeds the DX tab's label, e.g. "DX (3)", or plain "DX" when none.
    const std::size_t spot_count = shown_spots(app).size();
    // The part after "###" is the ImGui id, so a tab keeps its identity while its visible text
    // (band name, spot count) changes.
    const std::string labels[4] = {
        bands_tab_label(app.radio.vfo().frequency, app.settings.selected_radio) + "###tab_bands", "MEM.###tab_mem",
        "EIBI###tab_eibi",
        (spot_count > 0 ? "DX (" + std::to_string(spot_count) + ")" : std::string("DX")) + "###tab_dx"};
    constexpr PanelTab tabs[4] = {PanelTab::Bands, PanelTab::Memories, PanelTab::Eibi, PanelTab::Dx};
    for (std::size_t i = 0; i < 4; ++i) {
        if (i > 0) ImGui::SameLine();
        // Measures only the text before "##" and adds 8 px of room.
        const float w = ImGui::CalcTextSize(labels[i].c_str(), nullptr, true).x + 8;
        if (selectable(labels[i].c_str(), state.panel_tab == tabs[i], 0, {w, 0})) state.panel_tab = tabs[i];
    }
    ImGui::Separator();
    // EndChild follows whether or not BeginChild returned true, as ImGui requires.
    if (begin_scroll_area("##tab_content", max_height)) {
        switch (state.panel_tab) {
            case PanelTab::Memories: memories_tab(app); break;
            case PanelTab::Eibi: eibi_tab(app); break;
            case PanelTab::Bands: bands_tab(app); break;
            case PanelTab::Dx: dx_tab(app); break;
        }
    }
    ImGui::EndChild();
}

// --- stations probables ---

// The "ℹ" button right of a card.
void info_button(const std::string& id, std::string_view name, std::uint64_t hz, const UrlOpener& open_address) {
    // The "##" suffix makes each card's button id distinct while all show the same glyph.
    const std::string label = "ℹ##" + id;
    const float w = ImGui::CalcTextSize("ℹ").x + ImGui::GetStyle().FramePadding.x * 2;
    // Places the button flush with the right edge of the content region, never left of its start.
    ImGui::SameLine(std::max(0.0f, ImGui::GetContentRegionMax().x - w));
    if (ImGui::Button(label.c_str())) web_search(name, hz, open_address);
    ImGui::SetItemTooltip("Rechercher la station sur Google");
}

void stations_section(app::App& app, const UrlOpener& open_address, float max_height) {
    // The UTC hour and minute decide which stations are marked on the air.
    const auto utc = database::utc_time_of_day(app.clock().utc_seconds());
    bold_heading(stations_heading(app.clock().utc_seconds()).c_str(), heading_blue());
    // The heading's minute (and the stations on air) change with no event: a frame
    // is asked for at the next minute.
    app.repaint().request_repaint_after(std::chrono::milliseconds(60'000 - app.clock().utc_milliseconds() % 60'000));
    ImGui::Dummy({0, 6});

    const auto near = nearby_memories(app.stations.memories, app.radio.vfo().frequency);
    // Spots within 2 000 Hz of the VFO frequency, the same span as the empty message's ±2 kHz.
    const auto spots = app.spots.list.near(app.radio.vfo().frequency, 2'000);
    // With nothing nearby, the message is shown and the scroll area never begins, so no EndChild
    // is owed.
    if (near.empty() && app.stations.nearby_stations.empty() && spots.empty()) {
        ImGui::PushStyleColor(ImGuiCol_Text, on(kDimGrey, group_fill()));
        ImGui::TextUnformatted("Aucune station à ±2 kHz.");
        ImGui::PopStyleColor();
        return;
    }
    std::optional<database::Memory> recall;
    std::optional<std::uint64_t> tune;
    if (begin_scroll_area("##stations", max_height)) {
        auto* dl = ImGui::GetWindowDrawList();
        for (const database::Memory* m : near) {
            const std::string id = "near_memory " + std::to_string(m->id);
            // The row stops 32 px short of the right edge, leaving room for the info button.
            if (row_area("##" + id, ImGui::GetContentRegionAvail().x - 32, 24)) recall = *m;
            const bool hovered = ImGui::IsItemHovered();
            const ImRect r = last_rect();
            const ImU32 card = on_group(25, 53, 79, 20);
            // The card is drawn first and the hover shade laid over it, then the border on top.
            dl->AddRectFilled(r.Min, r.Max, card, 4);
            const ImU32 under = hovered ? premultiplied_over(card, 56, 56, 56, 10) : card;
            if (hovered) dl->AddRectFilled(r.Min, r.Max, under, 4);
            dl->AddRect(r.Min, r.Max, premultiplied_over(under, 69, 142, 182, 120), 4, 0, 1);
            RowText text(r, under);
            text.add(bold_font(10), 10, heading_blue(), "★ MEM");
            text.add(bold_font(), ImGui::GetFontSize(), bright(), mhz_short(m->frequency));
            text.add_last(plain_font(11), 11, name_grey(), m->name, hovered);
            info_button(id, m->name, m->frequency, open_address);
            ImGui::Dummy({0, 4});
        }
        for (std::size_t i = 0; i < app.stations.nearby_stations.size(); ++i) {
            const auto& s = app.stations.nearby_stations[i];
            const std::string id = "near_station " + std::to_string(i);
            if (row_area("##" + id, ImGui::GetContentRegionAvail().x - 32, 24)) tune = s.frequency;
            const bool hovered = ImGui::IsItemHovered();
            const ImRect r = last_rect();
            const bool on_air = database::is_on_air(s.time, utc.hour, utc.minute);
            ImU32 under = group_fill();
            // A station on the air gets a lime card with a border; otherwise only a hovered row
            // gets a fill.
            if (on_air) {
                under = on_group(15, 225, 17, 45);
                dl->AddRectFilled(r.Min, r.Max, under, 4);
                dl->AddRect(r.Min, r.Max, premultiplied_over(under, 34, 97, 37, 150), 4, 0, 1);
            } else if (hovered) {
                under = on_group(56, 56, 56, 10);
                dl->AddRectFilled(r.Min, r.Max, under, 4);
            }
            // The lime card of a station on the air takes its texts dark, in their own hues.
            RowText text(r, under);
            text.add(plain_font(10), 10, on_air ? rgb(0, 255, 0) : kDimGrey, on_air ? "●" : "○");
            text.add(plain_font(10), 10, rgb(255, 255, 0), "[" + s.time + "]");
            // On the lime card the name is dark; otherwise a mid grey.
            text.add_last(plain_font(11), 11, on_air ? rgb(20, 20, 25) : rgb(120, 120, 120), s.station, hovered);
            info_button(id, s.station, s.frequency, open_address);
            ImGui::Dummy({0, 4});
        }
        // The DX cluster's spots, in the on-air marks' colours; a click tunes to the spot.
        std::optional<std::uint64_t> spot_tune;
        for (std::size_t i = 0; i < spots.size(); ++i) {
            const auto& spot = *spots[i];
            const std::string id = "near_spot " + std::to_string(i);
            if (row_area("##" + id, ImGui::GetContentRegionAvail().x - 32, 24)) spot_tune = spot.frequency_hz;
            const ImRect r = last_rect();
            const ImU32 card = on_group(15, 225, 17, 30);
            dl->AddRectFilled(r.Min, r.Max, card, 4);
            const bool hovered = ImGui::IsItemHovered();
            RowText text(r, card);
            text.add(bold_font(10), 10, rgb(0, 255, 0), "DX");
            // Raw colours here still pass through RowText's readability adjustment against the
            // card.
            text.add(bold_font(), ImGui::GetFontSize(), kBright, spot.dx_call);
            text.add(plain_font(10), 10, kGold, mhz_short(spot.frequency_hz));
            text.add_last(plain_font(10), 10, kNameGrey, spot.comment + " (" + spot.spotter + ")", hovered);
            info_button(id, spot.dx_call, spot.frequency_hz, open_address);
            ImGui::Dummy({0, 4});
        }
        if (spot_tune) app.set_frequency(*spot_tune);
    }
    ImGui::EndChild();
    // A recalled memory and a tuned station are each applied only when their row was clicked.
    if (recall) app.recall_memory(*recall);
    if (tune) app.tune_preset(*tune, static_cast<std::uint8_t>(comm::OperatingMode::Am));
}

}  // namespace

void web_search(std::string_view name, std::uint64_t hz, const UrlOpener& open_address) {
    // With an empty opener the search does nothing.
    if (open_address) open_address(web_search_url(name, hz));
}

void draw_bands_panel(app::App& app, BandsPanelState& state, const UrlOpener& open_address) {
    const ThemeId theme = app.settings.theme;
    // A spot that came or went, or a station, shows in full only once the nested areas
    // have taken their new heights, one level a frame: those frames are asked for here,
    // as nothing else may ask for them (a timer's frame builds every window).
    const std::size_t rows = shown_spots(app).size() + app.spots.list.near(app.radio.vfo().frequency, 2'000).size() +
                             app.stations.nearby_stations.size();
    // Any change in that count owes three frames, e.g. 5 → 6 rows: this frame and the next two
    // each ask for a repaint 1 ms later.
    if (rows != state.rows_drawn) state.frames_owed = 3;
    state.rows_drawn = rows;
    if (state.frames_owed > 0) {
        --state.frames_owed;
        app.repaint().request_repaint_after(std::chrono::milliseconds(1));
    }
    // The two lists grow with the window, past their heights at the default size;
    // the groups' headings and margins take the rest.
    const float room = ImGui::GetContentRegionAvail().y;
    // The selector list may take 55% of the room less 60 px, at least 240 px: room 800 gives 380
    // px; the stations list gets 45% less 90 px, at least 280 px, so 800 gives 280.
    if (begin_framed("##bands_selector", theme)) selector_section(app, state, std::max(240.0f, room * 0.55f - 60));
    ImGui::EndChild();
    // Aims at a 10 px gap counting the item spacing on both sides: spacing 4 gives a 2 px dummy,
    // and the height never goes below 0.
    ImGui::Dummy({0, std::max(0.0f, 10 - ImGui::GetStyle().ItemSpacing.y * 2)});
    if (begin_framed("##bands_stations", theme))
        stations_section(app, open_address, std::max(280.0f, room * 0.45f - 90));
    ImGui::EndChild();
}

}  // namespace veltrana::view
