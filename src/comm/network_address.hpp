#pragma once
// Whether a radio's address stays on a local network. The network protocol is
// not encrypted (the password's encoding is reversible, PTT can be injected):
// an address outside gets a warning that a VPN is the way in from outside.
#include <string_view>

namespace veltrana::comm {

// True for loopback, RFC 1918 (10/8, 172.16/12, 192.168/16), 100.64/10 (carrier
// NAT, not routed on the internet, and the address range of mesh VPNs such as
// Tailscale), 169.254/16, and in IPv6 ::1, fc00::/7, fe80::/10 (an IPv4-mapped
// address as its IPv4 one). A name counts as local when it is one of the
// local-only kinds (localhost, a single label, .local, .lan, .home.arpa,
// .internal); any other name, like any public address, does not: it is not
// looked up here, so a public name gets the warning.
bool address_is_local(std::string_view host);

// Said in the communication window and the main bar for an address that is not local.
inline constexpr const char* kOutsideAddressWarning =
    "⚠️ Adresse hors réseau local : le protocole réseau n'est pas chiffré, passez par un VPN depuis l'extérieur";

}  // namespace veltrana::comm
