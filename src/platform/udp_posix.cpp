// UDP over POSIX sockets.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/error_text.hpp"
#include "platform/udp.hpp"

namespace veltrana::platform {
namespace {

// Turns host-order values into the network byte order sockaddr_in holds; address 0 with port 0
// binds every interface on a port the system picks.
sockaddr_in socket_address(std::uint32_t address, std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(address);
    return a;
}

// Owns the descriptor from open_udp_socket and closes it on destruction; copying is deleted, so
// one object closes it once.
class PosixUdpSocket final : public UdpSocket {
public:
    PosixUdpSocket(int fd, std::uint16_t port) : fd_(fd), port_(port) {}
    ~PosixUdpSocket() override { ::close(fd_); }
    PosixUdpSocket(const PosixUdpSocket&) = delete;
    PosixUdpSocket& operator=(const PosixUdpSocket&) = delete;

    // The socket is non-blocking, so with nothing queued recvfrom fails with EAGAIN and falls
    // through to the nullopt return.
    std::optional<std::size_t> receive(std::span<std::uint8_t> buffer, UdpEndpoint& from) override {
        sockaddr_in a{};
        socklen_t size = sizeof a;
        for (;;) {
            const ssize_t n = ::recvfrom(fd_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&a), &size);
            // A call interrupted by a signal is simply repeated.
            if (n < 0 && errno == EINTR) continue;
            // ECONNREFUSED (an ICMP answer to an earlier send) says nothing about
            // this socket: the next datagram is looked for.
            if (n < 0 && errno == ECONNREFUSED) continue;
            if (n < 0) return std::nullopt;
            // Sender address and port go back to host order, the order UdpEndpoint holds.
            from = {ntohl(a.sin_addr.s_addr), ntohs(a.sin_port)};
            return static_cast<std::size_t>(n);
        }
    }

    bool send_to(const UdpEndpoint& to, std::span<const std::uint8_t> datagram) override {
        const sockaddr_in a = socket_address(to.address, to.port);
        ssize_t n;
        do {
            n = ::sendto(fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&a), sizeof a);
        } while (n < 0 && errno == EINTR);
        // A short count or any error other than EINTR, EAGAIN on a full send buffer included,
        // reports false.
        return n == static_cast<ssize_t>(datagram.size());
    }

    std::uint16_t local_port() const override { return port_; }
    std::intptr_t handle() const override { return fd_; }

private:
    int fd_;
    std::uint16_t port_;
};

}  // namespace

// SOCK_CLOEXEC and SOCK_NONBLOCK are set in the socket call itself, so receive never blocks from
// the first use.
UdpOpened open_udp_socket(std::uint32_t address, std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return {nullptr, error_text(errno)};
    const sockaddr_in a = socket_address(address, port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        // errno is saved before close, which may overwrite it.
        const int error = errno;
        ::close(fd);
        return {nullptr, error_text(error)};
    }
    // getsockname reads back the port actually bound, so local_port gives the system's choice when
    // port was 0.
    sockaddr_in bound{};
    socklen_t size = sizeof bound;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &size);
    return {std::make_unique<PosixUdpSocket>(fd, ntohs(bound.sin_port)), {}};
}

std::optional<std::uint32_t> resolve_ipv4(const std::string& host) {
    in_addr parsed{};
    if (::inet_pton(AF_INET, host.c_str(), &parsed) == 1) return ntohl(parsed.s_addr);
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    // An empty host is refused before getaddrinfo; of the results only the first is used, and the
    // list is freed before returning.
    if (host.empty() || ::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return std::nullopt;
    const auto address = ntohl(reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr);
    ::freeaddrinfo(found);
    return address;
}

}  // namespace veltrana::platform
