// UDP over Winsock.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <ws2tcpip.h>

#include <string>

#include "platform/udp.hpp"
#include "platform/winsock.hpp"

namespace veltrana::platform {
namespace {

// The same conversion as the POSIX build: host-order address and port into network byte order, 0
// meaning any interface or a system-picked port.
sockaddr_in socket_address(std::uint32_t address, std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(address);
    return a;
}

// Owns the SOCKET from open_udp_socket and closes it on destruction; copying is deleted, so it is
// closed once.
class WinsockUdpSocket final : public UdpSocket {
public:
    WinsockUdpSocket(SOCKET s, std::uint16_t port) : s_(s), port_(port) {}
    ~WinsockUdpSocket() override { ::closesocket(s_); }
    WinsockUdpSocket(const WinsockUdpSocket&) = delete;
    WinsockUdpSocket& operator=(const WinsockUdpSocket&) = delete;

    // The buffer length is narrowed to int, the type Winsock takes; the address and its size are
    // reset on every pass of the loop.
    std::optional<std::size_t> receive(std::span<std::uint8_t> buffer, UdpEndpoint& from) override {
        for (;;) {
            sockaddr_in a{};
            int size = sizeof a;
            const int n = ::recvfrom(s_, reinterpret_cast<char*>(buffer.data()), static_cast<int>(buffer.size()), 0,
                                     reinterpret_cast<sockaddr*>(&a), &size);
            // WSAEWOULDBLOCK, meaning nothing is queued on this non-blocking socket, reaches the
            // nullopt return below, as does every error other than the two handled.
            if (n == SOCKET_ERROR) {
                const int error = ::WSAGetLastError();
                // An ICMP answer to an earlier send (WSAECONNRESET) says nothing of
                // this socket; a cut datagram (WSAEMSGSIZE) is taken as it is.
                if (error == WSAECONNRESET) continue;
                // Winsock fills the buffer and drops the rest, so the whole buffer length is the
                // size: a 1500-byte datagram into a 1024-byte span gives 1024, the cut the
                // interface describes.
                if (error == WSAEMSGSIZE) {
                    from = {ntohl(a.sin_addr.s_addr), ntohs(a.sin_port)};
                    return buffer.size();
                }
                return std::nullopt;
            }
            from = {ntohl(a.sin_addr.s_addr), ntohs(a.sin_port)};
            return static_cast<std::size_t>(n);
        }
    }

    // A SOCKET_ERROR return or a count shorter than the datagram gives false; the datagram is sent
    // once, with no retry.
    bool send_to(const UdpEndpoint& to, std::span<const std::uint8_t> datagram) override {
        const sockaddr_in a = socket_address(to.address, to.port);
        const int n = ::sendto(s_, reinterpret_cast<const char*>(datagram.data()), static_cast<int>(datagram.size()), 0,
                               reinterpret_cast<const sockaddr*>(&a), sizeof a);
        return n == static_cast<int>(datagram.size());
    }

    std::uint16_t local_port() const override { return port_; }
    // SOCKET is an unsigned handle; widened to intptr_t it can be passed to the same wait as a
    // POSIX descriptor.
    std::intptr_t handle() const override { return static_cast<std::intptr_t>(s_); }

private:
    SOCKET s_;
    std::uint16_t port_;
};

}  // namespace

UdpOpened open_udp_socket(std::uint32_t address, std::uint16_t port) {
    // Without winsock_ready no socket call is made and a fixed message is returned instead of a
    // system text.
    if (!winsock_ready()) return {nullptr, "Winsock indisponible"};
    const SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    // The failure is reported as the Winsock error number after a fixed word, not as system text.
    if (s == INVALID_SOCKET) return {nullptr, "erreur " + std::to_string(::WSAGetLastError())};
    u_long on = 1;
    const sockaddr_in a = socket_address(address, port);
    // Non-blocking mode is set through FIONBIO before binding; the || stops at the first failure,
    // and a single error code is read for whichever call failed.
    if (::ioctlsocket(s, FIONBIO, &on) != 0 || ::bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        const int error = ::WSAGetLastError();
        ::closesocket(s);
        return {nullptr, "erreur " + std::to_string(error)};
    }
    // getsockname reads back the bound port, so a request for port 0 yields the number the system
    // chose.
    sockaddr_in bound{};
    int size = sizeof bound;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&bound), &size);
    return {std::make_unique<WinsockUdpSocket>(s, ntohs(bound.sin_port)), {}};
}

std::optional<std::uint32_t> resolve_ipv4(const std::string& host) {
    // An empty host or an unready Winsock gives nullopt before any parse or lookup.
    if (!winsock_ready() || host.empty()) return std::nullopt;
    in_addr parsed{};
    if (::inet_pton(AF_INET, host.c_str(), &parsed) == 1) return ntohl(parsed.s_addr);
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    // Only the first IPv4 result is kept; the list is freed before the address is returned.
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return std::nullopt;
    const auto address = ntohl(reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr);
    ::freeaddrinfo(found);
    return address;
}

}  // namespace veltrana::platform
