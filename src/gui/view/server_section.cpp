/*
 * Draws the server part of the communication window with ImGui on each call: the enable switch,
 * bind address and ports, the USB sound devices, the status line, the user list and the connected
 * clients. The settings are edited in place on app.settings. The server's live state is copied out
 * of app.server_control under its mutex in one block, so the rest of the drawing never holds the
 * lock. Sound device picks are saved at once with app.save_settings(). While serving, a repaint is
 * requested every second so the connection times keep moving.
 */
#include "gui/view/server_section.hpp"

#include <algorithm>
#include <cstdio>
#include <functional>

#include "gui/view/theme.hpp"
#include "gui/view/view_helpers.hpp"
#include "imgui_stdlib.h"
#include "platform/ui/fonts.hpp"
#include "platform/udp.hpp"

namespace veltrana::view {
namespace {

// The colour is moved toward black or white by readable_on until it reaches its contrast target on
// the current theme's panel fill, so the same status colours read on all four themes.
ImVec4 on_panel(ImU32 c) { return ImGui::ColorConvertU32ToFloat4(readable_on(c, theme_colours(current_theme()).panel_fill)); }

// A port field; 0 allowed where `zero` names what it means.
void port_field(const char* id, std::uint16_t& port, bool zero_allowed) {
    ImGui::SetNextItemWidth(60);
    int value = port;
    // InputInt works in int so that typed values can be clamped before the narrowing cast: 70000
    // becomes 65535, and 0 becomes 1 when zero is not allowed. The port is only written when the
    // field changed.
    if (ImGui::InputInt(id, &value, 0, 0)) port = static_cast<std::uint16_t>(std::clamp(value, zero_allowed ? 0 : 1, 65535));
}


}  // namespace

std::string connected_since_text(SteadyTime since, SteadyTime now) {
    // Clamped at 0 so that a start time later than now shows "depuis 0 s" rather than a negative
    // count.
    const auto seconds = std::max<long long>(0, std::chrono::duration_cast<std::chrono::seconds>(now - since).count());
    char text[48];
    if (seconds < 60) {
        std::snprintf(text, sizeof text, "depuis %lld s", seconds);
    } else if (seconds < 3600) {
        // For example, 125 s gives 125 / 60 = 2 and 125 % 60 = 5, so the text is "depuis 2 min 05
        // s".
        std::snprintf(text, sizeof text, "depuis %lld min %02lld s", seconds / 60, seconds % 60);
    } else {
        // Past an hour the seconds are dropped: 3725 s gives "depuis 1 h 02 min".
        std::snprintf(text, sizeof text, "depuis %lld h %02lld min", seconds / 3600, (seconds / 60) % 60);
    }
    return text;
}

void draw_server_section(app::App& app) {
    auto& s = app.settings;
    ImGui::Dummy({0, 6});
    // Folded until opened: the window keeps its size for those who never serve the radio.
    ImGui::PushFont(ui::font(ui::FontKind::Bold, ImGui::GetFontSize()));
    const bool open = collapsing_header("🔌 Serveur réseau");
    ImGui::PopFont();
    // While folded, nothing below runs, including the lock on the server state and the one-second
    // repaint request.
    if (!open) return;
    ImGui::TextUnformatted("La radio USB pour wfview ou Veltrana à distance");
    ImGui::Dummy({0, 4});
    ImGui::Checkbox("Partager la radio USB sur le réseau", &s.server_enabled);
    // The address and ports are changed with the server off: each keystroke would rebind it.
    ImGui::BeginDisabled(s.server_enabled);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Adresse d'écoute :");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(130);
    ImGui::InputText("##server_bind", &s.server_bind_address);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Ports contrôle :");
    ImGui::SameLine();
    port_field("##server_control", s.server_control_port, false);
    ImGui::SameLine();
    ImGui::TextUnformatted("CI-V :");
    ImGui::SameLine();
    port_field("##server_civ", s.server_civ_port, true);
    ImGui::SameLine();
    ImGui::TextUnformatted("audio :");
    ImGui::SameLine();
    port_field("##server_audio", s.server_audio_port, true);
    ImGui::EndDisabled();
    ImGui::PushFont(ui::font(ui::FontKind::Proportional, 10));
    ImGui::TextColored(on_panel(rgb(160, 160, 160)), "0 : le port suivant (contrôle + 1, + 2) ; 127.0.0.1 : cet ordinateur seul");
    ImGui::PopFont();
    // The radio's USB sound card: what the clients hear, where the keyed one's sound goes.
    std::string picked;
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Audio radio (entrée) :");
    ImGui::SameLine(160);
    if (device_combo(
            "##server_audio_in", s.server_audio_input, [&] { return app.server_sound.list_input_devices(); }, picked)) {
        app.server_sound.choose_input(picked);
        app.save_settings();
    }
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Audio radio (sortie) :");
    ImGui::SameLine(160);
    if (device_combo(
            "##server_audio_out", s.server_audio_output, [&] { return app.server_sound.list_output_devices(); },
            picked)) {
        app.server_sound.choose_output(picked);
        app.save_settings();
    }
    if (!app.server_sound.error().empty())
        ImGui::TextColored(on_panel(rgb(255, 80, 80)), "Audio : %s", app.server_sound.error().c_str());
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextColored(on_panel(rgb(255, 150, 0)), "%s", kServerClearTextWarning);
    ImGui::PopTextWrapPos();

    std::string error;
    // A problem with the settings is written into error, and it then takes the status line ahead
    // of any listening state.
    const auto wanted = app.server_settings(&error);
    bool listening = false;
    std::optional<std::string> open_error;
    std::uint16_t control = 0, civ = 0, audio = 0;
    std::vector<comm::net::ServerClient> clients;
    std::optional<std::string> keyer;
    std::string refusal;
    {
        // Every field is copied out together so that the lines drawn below come from one
        // consistent snapshot.
        std::lock_guard lock(app.server_control->mutex);
        listening = app.server_control->listening;
        open_error = app.server_control->error;
        control = app.server_control->control_port;
        civ = app.server_control->civ_port;
        audio = app.server_control->audio_port;
        clients = app.server_control->clients;
        keyer = app.server_control->keyer;
        refusal = app.server_control->stats.last_refusal;
    }
    // The status is chosen in a fixed order: a settings error first, then listening with the ports
    // taken from the server state rather than the settings, then the open error but only while the
    // radio session answers, and otherwise the hint that the server starts with the serial
    // connection.
    if (!error.empty()) {
        ImGui::TextColored(on_panel(rgb(255, 80, 80)), "%s", error.c_str());
    } else if (wanted && listening) {
        ImGui::TextColored(on_panel(rgb(0, 200, 83)), "En écoute sur %s:%u (CI-V %u, audio %u)",
                           platform::address_text(wanted->bind_address).c_str(), control, civ, audio);
    } else if (wanted && open_error && app.session.answering()) {
        ImGui::TextColored(on_panel(rgb(255, 80, 80)), "%s", open_error->c_str());
    } else if (wanted) {
        ImGui::TextColored(on_panel(rgb(160, 160, 160)), "Démarre pendant la connexion à la radio (port série)");
    }
    if (keyer) ImGui::TextColored(on_panel(rgb(255, 80, 80)), "🎙 En émission par le client réseau %s", keyer->c_str());

    ImGui::Dummy({0, 4});
    ImGui::TextUnformatted("Utilisateurs :");
    if (app.server_users.empty()) ImGui::TextColored(on_panel(rgb(160, 160, 160)), "Aucun : personne ne peut se connecter.");
    // Removal waits until after the loop so that app.server_users is not changed while it is being
    // iterated.
    std::optional<std::string> removed;
    for (const auto& user : app.server_users) {
        // Pushing the name as the ID keeps every row's identical button label distinct.
        ImGui::PushID(user.name.c_str());
        ImGui::BulletText("%s", user.name.c_str());
        ImGui::SameLine();
        if (ImGui::SmallButton("🗑 Supprimer")) removed = user.name;
        ImGui::PopID();
    }
    if (removed) app.remove_server_user(*removed);
    // These are static so that the typed name, the password and the last error survive from frame
    // to frame.
    static std::string new_name, new_password, add_error;
    ImGui::SetNextItemWidth(110);
    ImGui::InputTextWithHint("##server_user", "nom", &new_name);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(110);
    ImGui::InputTextWithHint("##server_password", "mot de passe", &new_password, ImGuiInputTextFlags_Password);
    ImGui::SameLine();
    if (ImGui::Button("➕ Ajouter")) {
        const auto failed = app.add_server_user(new_name, new_password);
        add_error = failed.value_or("");
        // The password is not kept in the field once stored (or refused).
        std::fill(new_password.begin(), new_password.end(), '\0');
        new_password.clear();
        // On failure the name is kept so that it can be corrected; the password is emptied either
        // way.
        if (!failed) new_name.clear();
    }
    if (!add_error.empty()) ImGui::TextColored(on_panel(rgb(255, 80, 80)), "%s", add_error.c_str());

    ImGui::Dummy({0, 4});
    ImGui::Text("Clients connectés : %zu", clients.size());
    // A single now is used for all rows, so every client's time is measured from the same instant.
    const SteadyTime now = app.now();
    for (const auto& c : clients) {
        ImGui::BulletText("%s (%s) %s %s%s", c.user.c_str(), c.computer.c_str(),
                          platform::endpoint_text(c.control).c_str(), connected_since_text(c.since, now).c_str(),
                          c.keyed ? " 🎙" : "");
    }
    if (!refusal.empty())
        ImGui::TextColored(on_panel(rgb(160, 160, 160)), "Dernière connexion refusée : %s", refusal.c_str());
    // The list and its times move on by themselves while the window is shown.
    if (s.server_enabled) app.repaint().request_repaint_after(std::chrono::milliseconds(1000));
}

}  // namespace veltrana::view
