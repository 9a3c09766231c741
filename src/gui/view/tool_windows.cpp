/*
 * Draws the contents of the program's tool windows from the shared app::App state: the menu of
 * window toggles, themes and guides, the connection configuration with its network audio section,
 * the UTC/CET clock and the info text. Every function runs each frame and binds widgets straight
 * to fields of app.settings and app, so an edit takes effect at once; only the network audio
 * choices call save_settings here. Fixed colours pass through readable_on against the current
 * theme's panel fill, so the same red, grey or green stays legible on the Light theme. Guides are
 * opened as file URLs built from the working directory and handed to SDL_OpenURL.
 */
#include "gui/view/tool_windows.hpp"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <system_error>

#include "comm/network_address.hpp"
#include "comm/radio_probe.hpp"
#include "common/civil_time.hpp"
#include "database/value_text.hpp"
#include "gui/view/server_section.hpp"
#include "gui/view/connection_buttons.hpp"
#include "gui/view/theme.hpp"
#include "gui/view/view_helpers.hpp"
#include "imgui_stdlib.h"
#include "platform/serial.hpp"
#include "platform/ui/fonts.hpp"
#include "platform/utf8_path.hpp"

namespace veltrana::view {

namespace {

// Converts 0..255 channels to an opaque ImVec4, for the theme-picked colours that are not routed
// through readable_on.
ImVec4 col(int r, int g, int b) { return ImVec4(r / 255.f, g / 255.f, b / 255.f, 1); }

bool light(const app::App& app) { return app.settings.theme == ThemeId::Light; }

// A fixed colour as it reads on the window's panel fill in the current theme.
ImVec4 on_panel(ImU32 c) { return ImGui::ColorConvertU32ToFloat4(readable_on(c, theme_colours(current_theme()).panel_fill)); }
// The grey of hints and notes: (160, 160, 160) on the dark themes.
ImVec4 hint_grey() { return on_panel(rgb(160, 160, 160)); }

// Bold at the current font size and in heading_blue; each push has its pop so the style stack
// stays balanced.
void heading(const char* text) {
    ImGui::PushFont(ui::font(ui::FontKind::Bold, ImGui::GetFontSize()));
    ImGui::PushStyleColor(ImGuiCol_Text, heading_blue());
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

void section_gap() {
    ImGui::Dummy({0, 8});
    ImGui::Separator();
    ImGui::Dummy({0, 6});
}

// A level meter: the bar, red with "SATURÉ" once a sample reached full scale.
void level_meter(const char* label, const comm::net::AudioLevel& level) {
    // Label at the frame baseline, bar at column 110 showing the peak clamped to 0..1; the bar
    // colour is pushed and popped under the same clipped test.
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(label);
    ImGui::SameLine(110);
    if (level.clipped) ImGui::PushStyleColor(ImGuiCol_PlotHistogram, on_panel(rgb(220, 50, 50)));
    ImGui::ProgressBar(std::clamp(level.peak, 0.0f, 1.0f), {150, 0}, "");
    if (level.clipped) ImGui::PopStyleColor();
    if (level.clipped) {
        ImGui::SameLine();
        ImGui::TextColored(on_panel(rgb(220, 50, 50)), "SATURÉ");
    }
}


// The radio's two modulation inputs, as it last reported them, each with its button
// that sets it to the network input. Greyed out for a model without that input,
// over USB (the USB sound card would go silent) and until the radio answers.
void draw_mod_inputs(app::App& app) {
    const auto& model = app.model();
    // A zero lan_mod_input means the model has no network modulation input: the button then reads
    // "LAN" and mod_input_names is not indexed with it.
    const bool lacking = model.lan_mod_input == 0;
    const std::string lan = lacking ? std::string("LAN") : std::string(model.mod_input_names[model.lan_mod_input]);
    struct Input {
        comm::ValueId id;
        const char* label;
        const char* button;
    };
    const Input inputs[] = {{comm::ValueId::ModInputPhone, "Phonie (DATA OFF) :", "##mod_input_phone"},
                            {comm::ValueId::ModInputData, "Données (DATA1) :", "##mod_input_data"}};
    ImGui::TextUnformatted("Entrée de modulation de la radio");
    for (const auto& in : inputs) {
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(in.label);
        ImGui::SameLine(150);
        // The ValueId doubles as an index into the radio's reported flags.
        const auto index = static_cast<std::size_t>(in.id);
        const std::uint8_t value = app.radio.meters[in.id];
        std::string now = "—";
        // A name appears only when the model has the input, the radio is connected and it has
        // reported this value; a value past the name list shows as "valeur N", and any other case
        // keeps the dash.
        if (!lacking && app.radio.connected && app.radio.reported[index])
            now = value < model.mod_input_names.size() ? std::string(model.mod_input_names[value])
                                                       : "valeur " + std::to_string(value);
        ImGui::TextUnformatted(now.c_str());
        ImGui::SameLine(240);
        // When the input is lacking the greying is left to begin_unavailable/end_unavailable, so
        // BeginDisabled receives false; otherwise the button is disabled unless the link is
        // network and the radio answers.
        begin_unavailable(lacking);
        ImGui::BeginDisabled(!lacking && (!app.uses_network() || !app.radio_answering()));
        // Both buttons carry the same visible text, so the "##" suffix keeps their ImGui ids
        // apart.
        const std::string button = "Mettre sur " + lan + in.button;
        if (ImGui::Button(button.c_str()))
            send_if_answering(app, comm::cmd::SetValue{in.id, model.lan_mod_input});
        ImGui::EndDisabled();
        end_unavailable(lacking, model.settings_text);
    }
    // Wraps the note 360 px past the current cursor instead of at the window edge.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 360);
    ImGui::TextColored(hint_grey(),
                       "Phonie : la voix du micro de l'ordinateur en SSB, AM ou FM. Données : les modes "
                       "numériques (DATA1, FT8...) et le lanceur d'appels.");
    ImGui::PopTextWrapPos();
}

// The radio's audio over the network: devices, volume, mute, latency, the meters.
void draw_network_audio(app::App& app) {
    auto& s = app.settings;
    auto& audio = app.network_audio;
    ImGui::Dummy({0, 4});
    heading("Audio réseau");
    // Shared by both device combos: device_combo fills it with the chosen device when it returns
    // true, and the value is used at once.
    std::string picked;
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Sortie :");
    ImGui::SameLine(110);
    if (device_combo(
            "##net_audio_out", s.network_audio_output, [&] { return audio.list_output_devices(); }, picked)) {
        audio.choose_output(picked);
        app.save_settings();
    }
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Micro :");
    ImGui::SameLine(110);
    if (device_combo(
            "##net_audio_in", s.network_audio_input, [&] { return audio.list_input_devices(); }, picked)) {
        audio.choose_input(picked);
        app.save_settings();
    }
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Volume :");
    ImGui::SameLine(110);
    ImGui::SetNextItemWidth(150);
    // Edited through an int because the setting is a uint8_t; the 0..100 slider range keeps the
    // cast lossless.
    int volume = s.network_audio_volume;
    if (ImGui::SliderInt("##net_volume", &volume, 0, 100, "%d %%"))
        s.network_audio_volume = static_cast<std::uint8_t>(volume);
    // Saved once when the drag or typing ends, not at every step of the slider.
    if (ImGui::IsItemDeactivatedAfterEdit()) app.save_settings();
    ImGui::SameLine();
    if (ImGui::Checkbox("Muet", &s.network_audio_muted)) app.save_settings();
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Latence :");
    ImGui::SameLine(110);
    ImGui::SetNextItemWidth(150);
    // Same pattern as the volume: an int copy limited to 40..500 ms, saved when editing ends.
    int latency = static_cast<int>(s.network_audio_latency_ms);
    if (ImGui::SliderInt("##net_latency", &latency, 40, 500, "%d ms"))
        s.network_audio_latency_ms = static_cast<std::uint32_t>(latency);
    if (ImGui::IsItemDeactivatedAfterEdit()) app.save_settings();
    ImGui::SameLine();
    ImGui::TextColored(hint_grey(), "(à la connexion)");
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Codec :");
    ImGui::SameLine(110);
    ImGui::SetNextItemWidth(150);
    // A stored index past the codec list reads as entry 0 for display; the stored value is only
    // rewritten when an entry is picked.
    const std::uint8_t codec = s.network_audio_codec < app::kReceiveCodecs.size() ? s.network_audio_codec : 0;
    if (ImGui::BeginCombo("##net_codec", app::kReceiveCodecLabels[codec])) {
        for (std::uint8_t i = 0; i < app::kReceiveCodecLabels.size(); ++i) {
            // Picking the codec already in use neither changes nor saves anything.
            if (ImGui::Selectable(app::kReceiveCodecLabels[i], i == codec) && i != codec) {
                s.network_audio_codec = i;
                app.save_settings();
            }
        }
        ImGui::EndCombo();
    }
    ImGui::SameLine();
    ImGui::TextColored(hint_grey(), "(à la connexion)");
    level_meter("Réception :", audio.level());
    level_meter("Émission :", audio.transmit_level());
    // Shown only while the audio side reports an error text.
    if (!audio.error().empty())
        ImGui::TextColored(on_panel(rgb(220, 50, 50)), "Sortie audio : %s", audio.error().c_str());
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 360);
    ImGui::TextColored(hint_grey(), "%s", app::kLanInputNotice);
    ImGui::PopTextWrapPos();
    draw_mod_inputs(app);
}

}  // namespace

std::string guide_address(std::string_view directory, std::string_view file_name) {
    std::string path = platform::utf8_text(platform::utf8_path(directory) / platform::utf8_path(file_name));
    std::replace(path.begin(), path.end(), '\\', '/');
    return "file:///" + path;
}

// The result of SDL_OpenURL is ignored, so a failure to open shows nothing.
void open_url(const std::string& url) { SDL_OpenURL(url.c_str()); }

// Gives no address when the working directory cannot be read, and open_guide then does nothing.
std::optional<std::string> working_dir_guide_address(std::string_view file_name) {
    std::error_code ec;
    const auto cwd = std::filesystem::current_path(ec);
    if (ec) return std::nullopt;
    // UTF-8, which the browser is handed as such (on Windows as wide text): the
    // code page would garble an accent and cannot hold Cyrillic at all.
    std::string dir = platform::utf8_text(cwd);
    // An absolute POSIX path already starts with "/": "file:///" plus it would give four.
    if (!dir.empty() && dir.front() == '/') dir.erase(0, 1);
    return guide_address(dir, file_name);
}

void open_guide(std::string_view file_name) {
    if (const auto address = working_dir_guide_address(file_name)) open_url(*address);
}

void draw_menu(app::App& app) {
    using app::WindowId;
    // The menu scrolls inside a child that fills the window, so long lists stay reachable in a
    // short window.
    ImGui::BeginChild("##menu_scroll", {0, 0}, false);
    heading("⚙ Outils & Gestion");
    ImGui::Dummy({0, 4});
    // Each checkbox writes the window's visible flag directly, showing or hiding that window from
    // the next frame on.
    ImGui::Checkbox("⚙ Configuration COM", &app.window(WindowId::Config).visible);
    ImGui::Checkbox("📕 Gérer les Mémoires SQL", &app.window(WindowId::Memories).visible);
    ImGui::Checkbox("🎚 Réglages Gains", &app.window(WindowId::Gains).visible);
    ImGui::Checkbox("📥 Import/Export CSV", &app.window(WindowId::Csv).visible);
    ImGui::Checkbox("ℹ Mini-Wiki / Info", &app.window(WindowId::Wiki).visible);
    section_gap();
    heading("💻 Bureau Flottant");
    ImGui::Dummy({0, 4});
    ImGui::Checkbox("🎛 Double VFO & Modes", &app.window(WindowId::Vfo).visible);
    ImGui::Checkbox("📊 Réception & Métrologie", &app.window(WindowId::Mid).visible);
    ImGui::Checkbox("📋 Mémoires & Base EiBi", &app.window(WindowId::Right).visible);
    {
        // The scope toggle is wrapped in the unavailable styling when the selected radio model has
        // no scope.
        const bool lacking = !comm::has_scope(app.settings.selected_radio);
        begin_unavailable(lacking);
        ImGui::Checkbox("📈 Spectre & Waterfall", &app.window(WindowId::Scope).visible);
        end_unavailable(lacking, app.model().settings_text);
    }
    ImGui::Checkbox("🎙 Lanceur d'Appel", &app.keyer_visible);
    ImGui::Checkbox("⌨ Manipulateur CW", &app.window(WindowId::CwKeyer).visible);
    ImGui::Checkbox("⏰ Horloge UTC / CET", &app.window(WindowId::Clock).visible);
    section_gap();
    heading("🎨 Style & Thème d'IHM");
    ImGui::Dummy({0, 4});
    // Position in this array is cast to ThemeId, so the order must follow the ThemeId values 0..3.
    static constexpr std::array<const char*, 4> labels = {"Sombre (Charbon)", "Moyen Foncé (Ardoise)",
                                                          "Coloré (Sarcelle & Or)", "Clair (Blanc lumineux)"};
    for (std::uint8_t i = 0; i < labels.size(); ++i) {
        const auto theme = static_cast<ThemeId>(i);
        // Only sets the theme setting; nothing is saved here.
        if (selectable(labels[i], app.settings.theme == theme)) app.settings.theme = theme;
    }
    section_gap();
    heading("📖 Guides d'Utilisation");
    ImGui::Dummy({0, 4});
    // The guide file names are resolved against the working directory by open_guide.
    if (ImGui::Button("📖 Tutoriel Général")) open_guide("Tutoriel géneral.html");
    if (ImGui::Button("🛠 Tutoriel Compilation")) open_guide("Tutoriel compilation.html");
    if (ImGui::Button("🔌 Connexion com0com")) open_guide("Tutoriel virtual com0com.html");
    ImGui::Dummy({0, 10});
    ImGui::EndChild();
}

// A missing status means the server has not started yet; an error text wins over everything and
// marks the result failed; then "starting" until it listens; then the bound port and client count,
// plural only above one, e.g. 2 gives "Port 5000 : 2 clients connectés" while 0 and 1 use the
// singular.
RigctldStatusText rigctld_status_text(std::uint16_t port, comm::RigctlStatus* status) {
    const std::string prefix = "Port " + std::to_string(port) + " : ";
    if (!status) return {prefix + "démarre à la connexion", false};
    if (auto error = status->error_text()) return {*error, true};
    if (!status->listening.load()) return {prefix + "démarrage...", false};
    const int n = status->clients.load();
    return {"Port " + std::to_string(status->port.load()) + " : " + std::to_string(n) +
                (n > 1 ? " clients connectés" : " client connecté"),
            false};
}

// Everything up to the rigctld section sits inside one BeginDisabled(connected) block; the
// transmit timeout, the server section and the notice stay usable while connected.
void draw_config(app::App& app) {
    static constexpr std::array<std::uint32_t, 6> bauds = {4800, 9600, 19200, 38400, 57600, 115200};
    const bool connected = app.radio.connected;
    ImGui::BeginDisabled(connected);

    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Modèle Radio :");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(150);
    const auto& current = comm::model_info(app.settings.selected_radio);
    if (ImGui::BeginCombo("##model", std::string(current.display_name).c_str())) {
        for (const auto& m : comm::radio_models()) {
            const bool selected = m.model == app.settings.selected_radio;
            // Only a different model triggers select_model; clicking the current one does nothing.
            if (selectable(std::string(m.display_name).c_str(), selected) && !selected)
                app.select_model(m.model);
        }
        ImGui::EndCombo();
    }
    ImGui::Dummy({0, 5});

    // The connection: USB, or the network for the models that have a network port.
    const bool network_capable = current.network;
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Connexion :");
    ImGui::SameLine();
    // A model without a network port always shows USB, without rewriting the stored link type.
    bool network = app.settings.link_type == "network" && network_capable;
    if (ImGui::RadioButton("USB", !network)) app.settings.link_type = "serial";
    ImGui::SameLine();
    ImGui::BeginDisabled(!network_capable);
    if (ImGui::RadioButton("réseau", network)) app.settings.link_type = "network";
    ImGui::EndDisabled();
    // Recomputed after the radio buttons so a click this frame shows or hides the network fields
    // at once.
    network = app.settings.link_type == "network" && network_capable;
    if (network) {
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted("Adresse radio :");
        ImGui::SameLine();
        ImGui::SetNextItemWidth(150);
        ImGui::InputText("##network_host", &app.settings.network_host);
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted("Port de contrôle :");
        ImGui::SameLine();
        ImGui::SetNextItemWidth(80);
        int control_port = app.settings.network_port;
        if (ImGui::InputInt("##network_port", &control_port, 0, 0)) {
            // Clamped to 1..65535 before narrowing, so a typed 0 or 70000 cannot wrap into a wrong
            // port.
            app.settings.network_port = static_cast<std::uint16_t>(std::clamp(control_port, 1, 65535));
        }
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted("Utilisateur :");
        ImGui::SameLine();
        ImGui::SetNextItemWidth(150);
        ImGui::InputText("##network_user", &app.settings.network_user);
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted("Mot de passe :");
        ImGui::SameLine();
        ImGui::SetNextItemWidth(150);
        // Asked for at a connection that found none: the field takes the keys.
        static bool asked_focus = false;
        // Focus is taken only on the frame the request first appears, not every frame, which would
        // keep pulling the keys back into the field; the static is shared by every call.
        if (app.network_password_wanted && !asked_focus) ImGui::SetKeyboardFocusHere();
        asked_focus = app.network_password_wanted;
        ImGui::InputText("##network_password", &app.network_password, ImGuiInputTextFlags_Password);
        const ImVec4 orange = on_panel(rgb(255, 152, 0));
        if (app.network_password_wanted) {
            ImGui::SameLine();
            // The connect button stays disabled until a password has been typed.
            ImGui::BeginDisabled(app.network_password.empty());
            if (ImGui::Button("Connecter##password")) connect_button(app);
            ImGui::EndDisabled();
            ImGui::TextColored(orange, "🔑 Tapez le mot de passe de la radio (gardé pour cette session)");
        }
        // The system's secret store: whether it answers, remembering and forgetting.
        const std::optional<std::string>& unavailable = app.secret_store_unavailable();
        // Without a working secret store both the remember checkbox and the forget button are
        // disabled, and the reason is printed below.
        ImGui::BeginDisabled(unavailable.has_value());
        ImGui::Checkbox("Mémoriser dans le trousseau du système", &app.remember_network_password);
        ImGui::SameLine();
        if (ImGui::Button("Oublier")) app.forget_network_password();
        ImGui::EndDisabled();
        ImGui::PushFont(ui::font(ui::FontKind::Proportional, 10));
        // A wrap position of 0 wraps at the window's right edge.
        ImGui::PushTextWrapPos(0.0f);
        if (unavailable) {
            ImGui::TextColored(hint_grey(),
                               "Trousseau du système indisponible (%s) : mot de passe demandé à chaque connexion",
                               unavailable->c_str());
        } else {
            ImGui::TextColored(hint_grey(), "🔒 Trousseau du système disponible");
        }
        if (!app.secret_notice.empty()) ImGui::TextColored(hint_grey(), "%s", app.secret_notice.c_str());
        ImGui::PopTextWrapPos();
        ImGui::PopFont();
        if (app.network_address_outside()) {
            ImGui::PushTextWrapPos(0.0f);
            ImGui::TextColored(orange, "%s", comm::kOutsideAddressWarning);
            ImGui::PopTextWrapPos();
        }
        // The network audio section is drawn only in network mode.
        draw_network_audio(app);
    }
    ImGui::Dummy({0, 5});
    // The serial port, manual port and baud controls are disabled in network mode.
    ImGui::BeginDisabled(network);

    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Port Série :");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(150);
    if (begin_combo_ellipsis("##port", app.settings.port_name)) {
        // An empty list still opens the combo, with a notice in place of entries.
        if (app.port_list.empty()) ImGui::TextUnformatted("Aucun port détecté.");
        for (const auto& p : app.port_list) {
            if (selectable(p.c_str(), p == app.settings.port_name)) app.settings.port_name = p;
        }
        ImGui::EndCombo();
    }
    ImGui::SameLine();
    if (ImGui::Button("Rafraîchir")) app.refresh_ports();
    ImGui::Dummy({0, 5});

    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Port Manuel :");
    ImGui::SameLine();
    // Edits the same port_name as the combo, so a name not found by the scan can be typed.
    ImGui::InputText("##manual_port", &app.settings.port_name);
    ImGui::Dummy({0, 10});

    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Baud Rate :");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(150);
    // The preview shows the stored rate even when it is not one of the listed ones.
    if (ImGui::BeginCombo("##baud", std::to_string(app.settings.baud_rate).c_str())) {
        for (auto b : bauds) {
            if (selectable(std::to_string(b).c_str(), b == app.settings.baud_rate)) app.settings.baud_rate = b;
        }
        ImGui::EndCombo();
    }
    ImGui::EndDisabled();  // the serial controls
    ImGui::Dummy({0, 5});

    // The radio's address is its model's own until it is changed in the radio's menu.
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Adresse CI-V :");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(40);
    // Taken when the typing ends (Return or leaving the field): "7" on the way to "70" is no address.
    static char address[4] = "";
    if (address[0] == '\0') std::snprintf(address, sizeof address, "%02X", app.settings.civ_address);
    ImGui::InputText("##civ_address", address, sizeof address,
                     ImGuiInputTextFlags_CharsHexadecimal | ImGuiInputTextFlags_CharsUppercase);
    if (ImGui::IsItemDeactivatedAfterEdit()) {
        // Read as hex, e.g. "A4" gives 164; a value outside the radio address range is dropped,
        // and the field then reverts to the setting once inactive.
        const unsigned long value = std::strtoul(address, nullptr, 16);
        if (value >= comm::kLowestRadioAddress && value <= comm::kHighestRadioAddress)
            app.settings.civ_address = static_cast<std::uint8_t>(value);
    }
    // Away from the typing, it shows the address in use (another model's, a search's).
    if (!ImGui::IsItemActive()) std::snprintf(address, sizeof address, "%02X", app.settings.civ_address);
    ImGui::SameLine();
    ImGui::TextUnformatted("h");
    ImGui::SameLine();
    const std::uint8_t model_address = app.model().address;
    // The reset button is disabled when the address already equals the model's default.
    ImGui::BeginDisabled(app.settings.civ_address == model_address);
    char reset[48];
    std::snprintf(reset, sizeof reset, "Par défaut (%02Xh)", model_address);
    if (ImGui::Button(reset)) app.settings.civ_address = model_address;
    ImGui::EndDisabled();
    ImGui::Dummy({0, 5});
    const bool searching = app.detection.running();
    // Detection is disabled while a search runs and in network mode.
    ImGui::BeginDisabled(searching || network);
    if (ImGui::Button("Détecter")) app.start_detection();
    ImGui::EndDisabled();
    ImGui::SameLine();
    const std::string found = app.detection.status();
    ImGui::PushTextWrapPos(0.0f);
    // The green and the grey keep their hue, darkened where the panel is light.
    const ImU32 found_colour = readable_on(found.rfind("Radio trouvée", 0) == 0 ? rgb(0, 200, 83) : rgb(160, 160, 160),
                                           theme_colours(current_theme()).panel_fill);
    ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(found_colour), "%s",
                       found.empty() ? "Cherche la vitesse et l'adresse de la radio (19 00)." : found.c_str());
    ImGui::PopTextWrapPos();
    ImGui::Dummy({0, 10});
    ImGui::Separator();
    ImGui::Dummy({0, 4});

    ImGui::PushFont(ui::font(ui::FontKind::Bold, ImGui::GetFontSize()));
    // Deep blue on the Light theme, sky blue on the others, matching the clock's accent.
    ImGui::TextColored(light(app) ? col(13, 71, 161) : col(100, 200, 255), "🔌 Pont CAT Virtuel (MMSSTV / Log)");
    ImGui::PopFont();
    ImGui::Dummy({0, 4});
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Port COM Virtuel :");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(150);
    // Trimmed only for the empty test, so a name of spaces alone shows "Désactivé" while the
    // stored text is kept as typed.
    const std::string bridge(database::trim_white_space(app.settings.proxy_port_name));
    if (begin_combo_ellipsis("##bridge", bridge.empty() ? std::string("Désactivé") : app.settings.proxy_port_name)) {
        // Choosing "Désactivé" clears the proxy port name.
        if (selectable("Désactivé", bridge.empty())) app.settings.proxy_port_name.clear();
        for (const auto& p : app.port_list) {
            if (selectable(p.c_str(), p == app.settings.proxy_port_name)) app.settings.proxy_port_name = p;
        }
        ImGui::EndCombo();
    }
    ImGui::Dummy({0, 4});
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Port Virtuel Manuel :");
    ImGui::SameLine();
    ImGui::InputText("##manual_bridge", &app.settings.proxy_port_name);
    ImGui::PushFont(ui::font(ui::FontKind::Proportional, 10));
    ImGui::TextColored(hint_grey(), "Exemple : COM15 (reliez MMSSTV sur COM16 avec com0com)");
    // The pty hints appear only where linked ptys are available.
    if (platform::linked_ptys_available()) {
        ImGui::TextColored(hint_grey(), "Linux : pty:/tmp/veltrana-cat crée le port, les programmes CAT");
        ImGui::TextColored(hint_grey(), "ouvrent /tmp/veltrana-cat (sans socat)");
    }
    ImGui::PopFont();

    ImGui::Dummy({0, 6});
    ImGui::PushFont(ui::font(ui::FontKind::Bold, ImGui::GetFontSize()));
    ImGui::TextColored(light(app) ? col(13, 71, 161) : col(100, 200, 255), "🔌 Serveur rigctld (WSJT-X / fldigi)");
    ImGui::PopFont();
    ImGui::Dummy({0, 4});
    ImGui::Checkbox("Activer (127.0.0.1 uniquement)", &app.settings.rigctld_enabled);
    ImGui::SameLine();
    ImGui::TextUnformatted("Port :");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(60);
    int port = app.settings.rigctld_port;
    if (ImGui::InputInt("##rigctld_port", &port, 0, 0)) {
        app.settings.rigctld_port = static_cast<std::uint16_t>(std::clamp(port, 1, 65535));
    }
    // Closes the block opened for the connected state, so what follows stays editable while
    // connected.
    ImGui::EndDisabled();
    if (app.settings.rigctld_enabled) {
        // The session's status pointer may be null, which rigctld_status_text reports as not yet
        // started.
        const auto text = rigctld_status_text(app.settings.rigctld_port, app.session.rigctld_status().get());
        ImGui::TextColored(text.failed ? on_panel(rgb(255, 80, 80)) : hint_grey(), "%s", text.text.c_str());
    }

    // A safety limit: it may be changed while connected, and applies to the
    // transmission under way.
    ImGui::Dummy({0, 6});
    ImGui::PushFont(ui::font(ui::FontKind::Bold, ImGui::GetFontSize()));
    ImGui::TextColored(light(app) ? col(13, 71, 161) : col(100, 200, 255), "⏱ Sécurité d'Émission");
    ImGui::PopFont();
    ImGui::Dummy({0, 4});
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Coupure TX après :");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(60);
    int timeout = static_cast<int>(app.settings.tx_timeout_seconds);
    // Clamped to 0..kMaxTxTimeoutSeconds, where 0 means no cut-off as the label says.
    if (ImGui::InputInt("##tx_timeout", &timeout, 0, 0)) {
        app.settings.tx_timeout_seconds = static_cast<std::uint32_t>(
            std::clamp(timeout, 0, static_cast<int>(database::kMaxTxTimeoutSeconds)));
    }
    ImGui::SameLine();
    ImGui::TextUnformatted("s (0 = jamais)");

    draw_server_section(app);

    // The notice explains the disabled controls above.
    if (connected) {
        ImGui::Dummy({0, 10});
        ImGui::TextColored(on_panel(rgb(255, 150, 0)), "Veuillez vous déconnecter pour modifier ces paramètres.");
    }
}

void draw_clock(app::App& app) {
    // The text, accent and green are picked per theme directly, not passed through readable_on.
    const bool lt = light(app);
    const ImVec4 text = lt ? col(80, 80, 85) : col(220, 220, 220);
    const ImVec4 accent = lt ? col(13, 71, 161) : col(100, 200, 255);
    const ImVec4 green = lt ? col(46, 125, 50) : col(0, 230, 118);
    const auto utc_ms = app.clock().utc_milliseconds();
    const auto utc_seconds = utc_ms / 1000;
    // An idle station draws no frames of its own: the clock asks for the one that
    // shows its next second.
    app.repaint().request_repaint_after(std::chrono::milliseconds(1000 - utc_ms % 1000));
    const auto utc = civil::civil_from_utc(utc_seconds);
    const auto cet = civil::central_european_time(utc_seconds);

    // Each row indents 10 px, prints the label at 16 px, then right-aligns the time at 22 px
    // monospace 10 px from the edge; the max with 0 keeps the position from going negative in a
    // narrow window.
    const auto row = [&](const std::string& label, const std::string& time, ImVec4 time_colour) {
        ImGui::Dummy({10, 0});
        ImGui::SameLine(0, 0);
        ImGui::PushFont(ui::font(ui::FontKind::Proportional, 16));
        ImGui::AlignTextToFramePadding();
        ImGui::TextColored(text, "%s", label.c_str());
        ImGui::PopFont();
        ImGui::PushFont(ui::font(ui::FontKind::Monospace, 22));
        const float w = ImGui::CalcTextSize(time.c_str()).x;
        ImGui::SameLine(std::max(0.0f, ImGui::GetContentRegionMax().x - w - 10));
        ImGui::TextColored(time_colour, "%s", time.c_str());
        ImGui::PopFont();
    };
    ImGui::Dummy({0, 8});
    row("UTC :", civil::format_time(utc), accent);
    ImGui::Text("Date UTC : %s", civil::format_date(utc).c_str());
    ImGui::Dummy({0, 4});
    ImGui::Separator();
    ImGui::Dummy({0, 4});
    // The summer flag picks the CEST or CET label, with its UTC offset.
    row(cet.summer ? "CEST (UTC+2) :" : "CET (UTC+1) :", civil::format_time(cet.local), green);
    ImGui::Text("Date Locale : %s", civil::format_date(cet.local).c_str());
}

void draw_wiki(app::App& app) {
    // The text area gets the available height less 40 px for the button row, bounded to 50..350;
    // e.g. 300 gives 260, 60 gives 50 and 500 gives 350.
    ImGui::BeginChild("##wiki_scroll", {0, std::min(350.0f, std::max(50.0f, ImGui::GetContentRegionAvail().y - 40))},
                      false);
    ImGui::PushFont(ui::font(ui::FontKind::Monospace, 13));
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(app.wiki_text.c_str());
    ImGui::PopTextWrapPos();
    ImGui::PopFont();
    ImGui::EndChild();
    ImGui::Dummy({0, 10});
    // Reloads the text from info.txt; it appears from the next frame.
    if (ImGui::Button("Recharger info.txt")) app.reload_wiki_text();
    ImGui::SameLine();
    ImGui::PushFont(ui::font(ui::FontKind::Proportional, 11));
    ImGui::TextColored(hint_grey(), "(Modifiez le fichier \"info.txt\" de l'application pour éditer ce texte)");
    ImGui::PopFont();
}

}  // namespace veltrana::view
