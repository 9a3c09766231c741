// Loopback TCP over Winsock.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <string>

#include "platform/error_text.hpp"
#include "platform/tcp.hpp"
#include "platform/winsock.hpp"

namespace veltrana::platform {
namespace {

// In French, as errno is on the other systems: Windows would give its own language.
std::string system_text(int error) { return socket_error_text(error); }

// FIONBIO with a nonzero value turns on non-blocking mode. ioctlsocket returns 0 on success.
bool make_non_blocking(SOCKET s) {
    u_long on = 1;
    return ::ioctlsocket(s, FIONBIO, &on) == 0;
}

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Owns one SOCKET and closes it with closesocket on destruction. Copying is deleted, so only one
// object closes a given socket.
class WinsockConnection final : public TcpConnection {
public:
    explicit WinsockConnection(SOCKET s) : s_(s) {}
    ~WinsockConnection() override { ::closesocket(s_); }
    WinsockConnection(const WinsockConnection&) = delete;
    WinsockConnection& operator=(const WinsockConnection&) = delete;

    // WSAEWOULDBLOCK is Winsock's form of EAGAIN and means nothing has arrived yet. Any other
    // error reads as Closed, as on POSIX.
    Received receive(std::span<std::uint8_t> buffer) override {
        const int n = ::recv(s_, reinterpret_cast<char*>(buffer.data()), static_cast<int>(buffer.size()), 0);
        if (n > 0) return {ReceiveStatus::Data, static_cast<std::size_t>(n)};
        if (n == 0) return {ReceiveStatus::Closed, 0};
        if (::WSAGetLastError() == WSAEWOULDBLOCK) return {ReceiveStatus::Nothing, 0};
        return {ReceiveStatus::Closed, 0};
    }

    // Same shape as the POSIX version: send_now until the buffer is full, then WSAPoll for
    // POLLWRNORM for up to `stall` ms. Here any WSAPoll failure ends the send with that error's
    // text.
    std::optional<std::string> send_all(std::span<const std::uint8_t> bytes, std::chrono::milliseconds stall) override {
        for (std::size_t done = 0; done < bytes.size();) {
            const auto n = send_now(bytes.subspan(done));
            // send_now returns straight after the failing send, so WSAGetLastError still holds its
            // error.
            if (!n) return system_text(::WSAGetLastError());
            done += *n;
            if (done == bytes.size()) break;
            WSAPOLLFD p{s_, POLLWRNORM, 0};
            const int ready = ::WSAPoll(&p, 1, static_cast<INT>(stall.count()));
            if (ready == 0) return std::string("délai d'envoi dépassé");
            if (ready < 0) return system_text(::WSAGetLastError());
        }
        return std::nullopt;
    }

    // Keeps sending while send accepts bytes. Stops at WSAEWOULDBLOCK and returns the count
    // accepted so far, which is 0 if the buffer was full from the start. Any other error gives
    // nullopt, with the code left for WSAGetLastError.
    std::optional<std::size_t> send_now(std::span<const std::uint8_t> bytes) override {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const int n = ::send(s_, reinterpret_cast<const char*>(bytes.data() + done),
                                 static_cast<int>(bytes.size() - done), 0);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
                continue;
            }
            if (::WSAGetLastError() == WSAEWOULDBLOCK) break;
            return std::nullopt;
        }
        return done;
    }

    std::intptr_t handle() const override { return static_cast<std::intptr_t>(s_); }

private:
    SOCKET s_;
};

// Owns the listening socket and the port it was bound to, which is read back once at creation.
class WinsockListener final : public TcpListener {
public:
    WinsockListener(SOCKET s, std::uint16_t port) : s_(s), port_(port) {}
    ~WinsockListener() override { ::closesocket(s_); }
    WinsockListener(const WinsockListener&) = delete;
    WinsockListener& operator=(const WinsockListener&) = delete;

    // Returns null both when nothing waits (WSAEWOULDBLOCK on the non-blocking listener) and on a
    // real failure, and the caller cannot tell the two apart. Windows has no SIGPIPE, so only
    // non-blocking mode and TCP_NODELAY are set.
    std::unique_ptr<TcpConnection> accept() override {
        const SOCKET s = ::accept(s_, nullptr, nullptr);
        if (s == INVALID_SOCKET) return nullptr;
        if (!make_non_blocking(s)) {
            ::closesocket(s);
            return nullptr;
        }
        BOOL one = TRUE;
        ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
        return std::make_unique<WinsockConnection>(s);
    }
    std::uint16_t port() const override { return port_; }
    std::intptr_t handle() const override { return static_cast<std::intptr_t>(s_); }

private:
    SOCKET s_;
    std::uint16_t port_;
};

}  // namespace

// winsock_ready must succeed before any socket call. After that, the order matches POSIX: bind,
// listen with a backlog of 16, switch to non-blocking, then getsockname to read back a port the
// system chose for 0.
Listening listen_on_loopback(std::uint16_t port) {
    if (!winsock_ready()) return {nullptr, system_text(::WSAGetLastError())};
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return {nullptr, system_text(::WSAGetLastError())};
    // Reads the error code before closesocket, which could replace it.
    auto fail = [s] {
        const int error = ::WSAGetLastError();
        ::closesocket(s);
        return Listening{nullptr, system_text(error)};
    };
    // Windows lets SO_REUSEADDR take a port from another program; this asks for the opposite.
    BOOL one = TRUE;
    ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&one), sizeof one);
    sockaddr_in address = loopback(port);
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return fail();
    if (::listen(s, 16) != 0) return fail();
    if (!make_non_blocking(s)) return fail();
    int length = sizeof address;
    if (::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) return fail();
    return {std::make_unique<WinsockListener>(s, ntohs(address.sin_port)), {}};
}

std::vector<std::intptr_t> wait_readable(std::span<const std::intptr_t> handles, std::chrono::milliseconds timeout) {
    return wait_ready(handles, {}, timeout);
}

// Builds one WSAPOLLFD per socket, using POLLRDNORM for reading and POLLWRNORM for writing. A
// socket in both lists gets both flags and is reported once. Any nonzero revents, including errors
// and hang-ups, counts as ready.
std::vector<std::intptr_t> wait_ready(std::span<const std::intptr_t> readable, std::span<const std::intptr_t> writable,
                                      std::chrono::milliseconds timeout) {
    std::vector<WSAPOLLFD> fds;
    fds.reserve(readable.size() + writable.size());
    for (std::intptr_t h : readable) fds.push_back({static_cast<SOCKET>(h), POLLRDNORM, 0});
    for (std::intptr_t h : writable) {
        const auto same = std::find_if(fds.begin(), fds.end(),
                                       [h](const WSAPOLLFD& p) { return p.fd == static_cast<SOCKET>(h); });
        if (same != fds.end()) {
            same->events |= POLLWRNORM;
        } else {
            fds.push_back({static_cast<SOCKET>(h), POLLWRNORM, 0});
        }
    }
    std::vector<std::intptr_t> ready;
    // WSAPoll is not called with an empty array. Instead, the thread sleeps out the timeout, much
    // as poll does on POSIX when given no descriptors.
    if (fds.empty()) {
        ::Sleep(static_cast<DWORD>(timeout.count()));
        return ready;
    }
    if (::WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), static_cast<INT>(timeout.count())) <= 0) return ready;
    for (const WSAPOLLFD& p : fds) {
        if (p.revents != 0) ready.push_back(static_cast<std::intptr_t>(p.fd));
    }
    return ready;
}

// Connects while the socket is still blocking, then switches to non-blocking mode, so the call
// returns only once the connection is made or refused.
std::unique_ptr<TcpConnection> connect_to_loopback(std::uint16_t port) {
    if (!winsock_ready()) return nullptr;
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return nullptr;
    sockaddr_in address = loopback(port);
    if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || !make_non_blocking(s)) {
        ::closesocket(s);
        return nullptr;
    }
    return std::make_unique<WinsockConnection>(s);
}

// Tries each resolved address in order and keeps the first that connects. Unlike POSIX, a name
// that cannot be resolved gives a message without the resolver's reason.
Connecting connect_to_host(const std::string& host, std::uint16_t port, std::chrono::milliseconds timeout) {
    if (!winsock_ready()) return {nullptr, "Winsock indisponible"};
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0)
        return {nullptr, "Adresse introuvable : " + host};
    std::string error = "Connexion impossible : " + host;
    for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
        const SOCKET s = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (s == INVALID_SOCKET) continue;
        if (!make_non_blocking(s)) {
            ::closesocket(s);
            continue;
        }
        int rc = ::connect(s, a->ai_addr, static_cast<int>(a->ai_addrlen));
        // WSAEWOULDBLOCK is how Winsock reports a connect still in progress. The socket becomes
        // writable on success, while POLLERR or POLLHUP in revents means the attempt failed.
        if (rc != 0 && ::WSAGetLastError() == WSAEWOULDBLOCK) {
            WSAPOLLFD p{s, POLLOUT, 0};
            rc = ::WSAPoll(&p, 1, static_cast<INT>(timeout.count()));
            if (rc == 1 && (p.revents & (POLLERR | POLLHUP)) == 0) {
                rc = 0;
            } else {
                rc = -1;
            }
        }
        // `found` is freed on both exits; the connection keeps only its socket.
        if (rc == 0) {
            ::freeaddrinfo(found);
            return {std::make_unique<WinsockConnection>(s), {}};
        }
        error = "Connexion impossible : " + host + " (" + system_text(::WSAGetLastError()) + ")";
        ::closesocket(s);
    }
    ::freeaddrinfo(found);
    return {nullptr, error};
}

}  // namespace veltrana::platform
