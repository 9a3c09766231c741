#pragma once
// UDP sockets for the radios' network protocol: non-blocking, IPv4, one socket
// per stream. POSIX sockets or Winsock. The tcp.hpp wait (wait_readable) takes
// their handles too.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace veltrana::platform {

// An IPv4 address in host order and a port.
struct UdpEndpoint {
    std::uint32_t address = 0;
    std::uint16_t port = 0;
    bool operator==(const UdpEndpoint&) const = default;
};

inline constexpr std::uint32_t kLoopbackAddress = 0x7F000001;  // 127.0.0.1

std::string endpoint_text(const UdpEndpoint& endpoint);  // "192.168.1.20:50001"
std::string address_text(std::uint32_t address);         // "192.168.1.20"

class UdpSocket {
public:
    virtual ~UdpSocket() = default;
    // The next waiting datagram into `buffer` (never waits): its size, or nullopt
    // when none waits. A datagram longer than the buffer is cut.
    virtual std::optional<std::size_t> receive(std::span<std::uint8_t> buffer, UdpEndpoint& from) = 0;
    // False when the system refused it (a full send buffer drops it, as UDP may).
    virtual bool send_to(const UdpEndpoint& to, std::span<const std::uint8_t> datagram) = 0;
    virtual std::uint16_t local_port() const = 0;
    virtual std::intptr_t handle() const = 0;
};

struct UdpOpened {
    std::unique_ptr<UdpSocket> socket;  // null on failure
    std::string error;                  // the system's text on failure
};

// Binds `address`:`port` (port 0: one the system picks).
UdpOpened open_udp_socket(std::uint32_t address, std::uint16_t port);

// A dotted IPv4 address or a host name looked up by the system (which may wait
// on the name service: call it off the window thread). nullopt when unknown.
std::optional<std::uint32_t> resolve_ipv4(const std::string& host);

}  // namespace veltrana::platform
