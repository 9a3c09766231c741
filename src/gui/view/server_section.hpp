#pragma once
// The communication window's part for the radio server: enable, bind address,
// ports, the users and the clients connected, and the warning that the protocol
// travels in clear.
#include <string>

#include "common/clock.hpp"
#include "gui/app/app.hpp"

namespace veltrana::view {

// "depuis 2 min 05 s", for a client connected since `since`.
std::string connected_since_text(SteadyTime since, SteadyTime now);

inline constexpr const char* kServerClearTextWarning =
    "⚠️ Le protocole n'est pas chiffré : mots de passe et commandes circulent en clair. "
    "Depuis l'extérieur, passez par un VPN (WireGuard…), jamais par une redirection de port.";

void draw_server_section(app::App& app);

}  // namespace veltrana::view
