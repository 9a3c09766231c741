/*
 * Draws the connection row: a connect/disconnect toggle, a layout-reset button and a power toggle
 * chosen by whether the radio answers. report_connect writes a failed connection's error to
 * app.err() and returns false. power_on connects first when needed, then sends the power-on
 * command; power_off sends power-off, waits, then disconnects.
 */
#include "gui/view/connection_buttons.hpp"

#include <imgui.h>

#include <chrono>
#include <ostream>
#include <thread>

#include "gui/view/toggle_button.hpp"
#include "platform/ui/fonts.hpp"

namespace veltrana::view {

namespace {

constexpr const char* kConnect = " Connecter le Transceiver ";
constexpr const char* kDisconnect = " Déconnecter ";

// Wide enough for the label at the buttons' 11-point text.
float width_for(const char* text) {
    // 16 px is added for the frame around the label.
    return ui::font(ui::FontKind::Proportional, 11)->CalcTextSizeA(11, FLT_MAX, 0, text).x + 16;
}

bool report_connect(app::App& app) {
    if (auto error = app.connect()) {
        app.err() << "Erreur : " << *error << std::endl;
        return false;
    }
    return true;
}

}  // namespace

void connect_button(app::App& app) { report_connect(app); }

void power_on(app::App& app) {
    // The reconnect budget is set to 2 before any connection attempt.
    app.session.reconnect_budget = 2;
    // A failed connection sends no power command.
    if (!app.radio.connected && !report_connect(app)) return;
    app.send(comm::cmd::SetPower{true});
}

void power_off(app::App& app) {
    // Nothing is sent when no link is open.
    if (!app.radio.connected) return;
    app.send(comm::cmd::SetPower{false});
    // Lets the link worker write the frame before the link is told to stop.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    app.disconnect();
}

void draw_connection_buttons(app::App& app) {
    const bool connected = app.radio.connected;
    const char* link_text = connected ? kDisconnect : kConnect;
    if (ToggleButton(link_text, connected, width_for(link_text), 22)) {
        if (connected)
            app.disconnect();
        else
            connect_button(app);
    }
    ImGui::SameLine(0, 6);
    if (ToggleButton("Recentrer 🚨", false, 90, 22)) app.reset_window_layout();
    ImGui::SameLine(0, 6);
    // The power button follows whether the radio answers, not whether the link is open.
    if (app.radio_answering()) {
        if (ToggleButton("Éteindre", true, 85, 22)) power_off(app);
    } else if (ToggleButton("Allumer", false, 85, 22)) {
        power_on(app);
    }
}

}  // namespace veltrana::view
