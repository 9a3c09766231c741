/*
 * Draws the CSV backup window: a bold heading, then a section for each of the settings, memories
 * and EiBi tables, then the status text of the last action. Each section's file name is edited in
 * place in its app.stations string, and the buttons pass only the table kind to App::csv_export or
 * App::csv_import.
 */
#include "gui/view/csv_window.hpp"

#include <imgui.h>

#include <string>

#include "gui/view/theme.hpp"
#include "imgui_stdlib.h"
#include "platform/ui/fonts.hpp"

namespace veltrana::view {

namespace {

using Table = app::App::CsvTable;

// The id follows ## in every widget label, so the three sections' look-alike fields and buttons
// get distinct ImGui IDs; without it, the second and third Exporter buttons would share the first
// one's ID.
void table_section(app::App& app, const char* title, const char* id, std::string& file, Table table) {
    ImGui::PushFont(ui::font(ui::FontKind::Bold, ImGui::GetFontSize()));
    ImGui::TextUnformatted(title);
    ImGui::PopFont();
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Fichier :");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(200);
    ImGui::InputText((std::string("##file ") + id).c_str(), &file);
    ImGui::SameLine();
    if (ImGui::Button((std::string("Exporter##") + id).c_str())) app.csv_export(table);
    ImGui::SameLine();
    if (ImGui::Button((std::string("Importer##") + id).c_str())) app.csv_import(table);
    ImGui::Dummy({0, 6});
}

}  // namespace

void draw_csv_window(app::App& app) {
    ImGui::PushFont(ui::font(ui::FontKind::Bold, 16));
    ImGui::TextUnformatted("Gestion des Backups CSV");
    ImGui::PopFont();
    ImGui::Dummy({0, 6});
    table_section(app, "Réglages (settings)", "settings", app.stations.csv_settings_file, Table::Settings);
    table_section(app, "Mémoires (memories)", "memories", app.stations.csv_memories_file, Table::Memories);
    table_section(app, "Base mondiale EiBi (eibi)", "eibi", app.stations.csv_eibi_file, Table::Eibi);
    ImGui::Separator();
    // Yellow on the dark themes, a deep amber on the Light theme's white.
    const ImU32 status = readable_on(IM_COL32(255, 255, 0, 255), theme_colours(current_theme()).panel_fill);
    ImGui::PushStyleColor(ImGuiCol_Text, status);
    ImGui::TextWrapped("Statut : %s", app.stations.csv_status.c_str());
    ImGui::PopStyleColor();
}

}  // namespace veltrana::view
