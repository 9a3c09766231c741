#pragma once
// The radio's network link as a serial port: the link worker writes CI-V frames
// and reads the radio's, while a thread of its own runs the remote protocol over
// UDP (network_protocol.hpp): the hello, the login, the token and its renewal,
// the stream request, the CI-V stream with its watchdog, pings, idles and
// retransmission on every stream, and the teardown (CI-V close, token remove,
// disconnect) when the port is closed.
#include <cstdint>
#include <memory>
#include <string>

#include "comm/network_audio.hpp"
#include "common/clock.hpp"
#include "platform/serial.hpp"

namespace veltrana::comm {

struct NetworkTarget {
    std::string host;
    std::uint16_t control_port = 50001;
    std::string user;
    std::string password;               // never logged, never stored by the link
    std::string computer = "veltrana";  // the name the radio shows to other users
    // Nothing at all heard from the radio this long loses the link (the radio
    // pings ten times a second).
    Duration silence_limit = 2s;
    // Given: the radio's audio is received into it (the audio stream's hello
    // follows the CI-V stream's; a radio that never answers it only leaves it silent).
    std::shared_ptr<net::AudioReceiver> audio_rx;
    // The receive codec asked for (the radios offer all three at every rate).
    net::AudioCodec rx_codec = net::AudioCodec::Pcm16;
    // Given: what it holds is sent in the radio's transmit stream while it is keyed.
    std::shared_ptr<net::AudioSender> audio_tx;
};

// Timers and limits of the client; tests shorten nothing, they move the clock.
inline constexpr auto kHelloPeriod = 500ms;
inline constexpr auto kHandshakeLimit = 5s;    // each step of the handshake
inline constexpr auto kCivOpenRepeat = 100ms;  // until the first CI-V data
inline constexpr auto kCivWatchdog = 2s;       // without CI-V data: open again
inline constexpr auto kTokenRenewPeriod = 60s;

// Starts the client's thread at once; the handshake runs there (the host name is
// looked up there too), so nothing here waits on the network. The port's
// wait_ready() tells how it went. `clock` times the protocol (null: the system
// clock) and must outlive the port.
std::unique_ptr<platform::SerialPort> open_network_port(NetworkTarget target, const Clock* clock = nullptr);

// What the port says when it fails (after the link worker's kNetworkLostPrefix).
std::string network_no_answer_text(const std::string& where);  // "HOST:PORT"
inline constexpr const char* kNetworkRefusedText = "nom d'utilisateur ou mot de passe refusé par la radio";
std::string network_busy_text(const std::string& computer, const std::string& address);
inline constexpr const char* kNetworkHeldText =
    "la radio tient encore une session précédente : réessayer dans une minute (elle la libère après 30 à 60 s)";
inline constexpr const char* kNetworkClosedText = "la radio a fermé la session";
inline constexpr const char* kNetworkUnavailableText = "la radio n'est pas disponible sur le réseau";
std::string network_lost_text(const std::string& where);
std::string network_unknown_host_text(const std::string& host);
inline constexpr const char* kNetworkLostPrefix = "Liaison réseau : ";

}  // namespace veltrana::comm
