// Loopback TCP over POSIX sockets.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "platform/error_text.hpp"
#include "platform/tcp.hpp"

namespace veltrana::platform {
namespace {

std::string system_text(int error) { return error_text(error); }

#ifdef MSG_NOSIGNAL
constexpr int kSendFlags = MSG_NOSIGNAL;  // a peer gone away must not raise SIGPIPE
#else
// Without MSG_NOSIGNAL, sends use no flag and no_sigpipe's SO_NOSIGPIPE socket option covers the
// same case where the platform defines it.
constexpr int kSendFlags = 0;
#endif

// Reads the current status flags and adds O_NONBLOCK instead of overwriting them, so other flags
// stay set. Returns false when either fcntl fails, and every caller then closes the descriptor.
bool make_non_blocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Per-socket alternative to kSendFlags on systems that define SO_NOSIGPIPE. Elsewhere it does
// nothing, hence the maybe_unused parameter. The setsockopt result is not checked.
void no_sigpipe([[maybe_unused]] int fd) {
#ifdef SO_NOSIGPIPE
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &one, sizeof one);
#endif
}

// htons and htonl put the port and address in network byte order. For example, port 8080 (0x1F90)
// is stored as the bytes 0x1F then 0x90.
sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Owns one connected, non-blocking descriptor and closes it on destruction. Copying is deleted, so
// only one object ever closes a given descriptor.
class PosixConnection final : public TcpConnection {
public:
    explicit PosixConnection(int fd) : fd_(fd) {}
    ~PosixConnection() override { ::close(fd_); }
    PosixConnection(const PosixConnection&) = delete;
    PosixConnection& operator=(const PosixConnection&) = delete;

    // Retries when a signal interrupts recv. EAGAIN or EWOULDBLOCK means the non-blocking socket
    // has nothing yet. Any other error is reported as Closed rather than Error, so callers handle
    // a reset the same way as an orderly close.
    Received receive(std::span<std::uint8_t> buffer) override {
        for (;;) {
            const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
            if (n > 0) return {ReceiveStatus::Data, static_cast<std::size_t>(n)};
            if (n == 0) return {ReceiveStatus::Closed, 0};
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return {ReceiveStatus::Nothing, 0};
            return {ReceiveStatus::Closed, 0};  // reset and the like: the peer is gone
        }
    }

    // Alternates send_now, which pushes until the kernel buffer is full, with a poll for POLLOUT
    // of at most `stall` ms. Each wait restarts the stall. For example, with 100 KB to send and 64
    // KB of room, send_now takes 64 KB, poll waits for room, and the next pass sends the rest.
    std::optional<std::string> send_all(std::span<const std::uint8_t> bytes, std::chrono::milliseconds stall) override {
        for (std::size_t done = 0; done < bytes.size();) {
            const auto n = send_now(bytes.subspan(done));
            // send_now returns right after the failing send, so errno still holds that send's
            // error.
            if (!n) return system_text(errno);
            done += *n;
            // Skips the poll once everything is sent, so a finished send never waits.
            if (done == bytes.size()) break;
            pollfd p{fd_, POLLOUT, 0};
            const int ready = ::poll(&p, 1, static_cast<int>(stall.count()));
            if (ready == 0) return std::string("délai d'envoi dépassé");
            // EINTR from poll just loops back to send_now, which retries the send.
            if (ready < 0 && errno != EINTR) return system_text(errno);
        }
        return std::nullopt;
    }

    // Loops because one send may take only part of the bytes. Stops at the first EAGAIN and
    // reports how much was accepted, possibly 0. Any other failure gives nullopt and leaves errno
    // for the caller.
    std::optional<std::size_t> send_now(std::span<const std::uint8_t> bytes) override {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, kSendFlags);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
            return std::nullopt;
        }
        return done;
    }

    std::intptr_t handle() const override { return fd_; }

private:
    int fd_;
};

class PosixListener final : public TcpListener {
public:
    PosixListener(int fd, std::uint16_t port) : fd_(fd), port_(port) {}
    ~PosixListener() override { ::close(fd_); }
    PosixListener(const PosixListener&) = delete;
    PosixListener& operator=(const PosixListener&) = delete;

    // Each accepted descriptor gets close-on-exec, non-blocking mode, SO_NOSIGPIPE where available
    // and TCP_NODELAY before it is wrapped. ECONNABORTED means a pending connection vanished
    // before it was taken, so the loop tries the next one. EAGAIN from the non-blocking listener
    // ends with null.
    std::unique_ptr<TcpConnection> accept() override {
        for (;;) {
            const int fd = ::accept(fd_, nullptr, nullptr);
            if (fd >= 0) {
                ::fcntl(fd, F_SETFD, FD_CLOEXEC);
                if (!make_non_blocking(fd)) {
                    ::close(fd);
                    return nullptr;
                }
                no_sigpipe(fd);
                int one = 1;  // replies are single short lines: send each at once
                ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                return std::make_unique<PosixConnection>(fd);
            }
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return nullptr;
        }
    }
    std::uint16_t port() const override { return port_; }
    std::intptr_t handle() const override { return fd_; }

private:
    int fd_;
    std::uint16_t port_;
};

}  // namespace

// Steps run in order: bind, listen with a backlog of 16, switch to non-blocking, then getsockname.
// The last step reads back the port the system chose when `port` is 0.
Listening listen_on_loopback(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return {nullptr, system_text(errno)};
    // Saves errno before close, which could overwrite it.
    auto fail = [fd] {
        const int error = errno;
        ::close(fd);
        return Listening{nullptr, system_text(error)};
    };
    // A port left in TIME_WAIT by the previous connection can be taken again at
    // once; a port another program listens on still fails.
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address = loopback(port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return fail();
    if (::listen(fd, 16) != 0) return fail();
    if (!make_non_blocking(fd)) return fail();
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return fail();
    return {std::make_unique<PosixListener>(fd, ntohs(address.sin_port)), {}};
}

std::vector<std::intptr_t> wait_readable(std::span<const std::intptr_t> handles, std::chrono::milliseconds timeout) {
    return wait_ready(handles, {}, timeout);
}

// Merges both lists into one pollfd per descriptor, so a handle in both is polled for
// POLLIN|POLLOUT and appears once in the result. Any nonzero revents counts as ready, including
// POLLERR and POLLHUP, so the next receive or send on a broken connection sees the failure. A
// timeout or a poll error, EINTR included, returns an empty list.
std::vector<std::intptr_t> wait_ready(std::span<const std::intptr_t> readable, std::span<const std::intptr_t> writable,
                                      std::chrono::milliseconds timeout) {
    std::vector<pollfd> fds;
    fds.reserve(readable.size() + writable.size());
    for (std::intptr_t h : readable) fds.push_back({static_cast<int>(h), POLLIN, 0});
    for (std::intptr_t h : writable) {
        const auto same = std::find_if(fds.begin(), fds.end(), [h](const pollfd& p) { return p.fd == h; });
        if (same != fds.end()) {
            same->events |= POLLOUT;
        } else {
            fds.push_back({static_cast<int>(h), POLLOUT, 0});
        }
    }
    std::vector<std::intptr_t> ready;
    if (::poll(fds.data(), fds.size(), static_cast<int>(timeout.count())) <= 0) return ready;
    for (const pollfd& p : fds) {
        if (p.revents != 0) ready.push_back(p.fd);
    }
    return ready;
}

// Connects while the socket is still blocking and only then switches to non-blocking mode, so the
// call returns once the connection is made or refused. TCP_NODELAY is not set here.
std::unique_ptr<TcpConnection> connect_to_loopback(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    sockaddr_in address = loopback(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || !make_non_blocking(fd)) {
        ::close(fd);
        return nullptr;
    }
    no_sigpipe(fd);
    return std::make_unique<PosixConnection>(fd);
}

// Tries each address getaddrinfo returns, IPv4 or IPv6, in order, and keeps the first one that
// connects. `error` ends up holding the text of the last failure.
Connecting connect_to_host(const std::string& host, std::uint16_t port, std::chrono::milliseconds timeout) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0)
        return {nullptr, "Adresse introuvable : " + host + " (" + ::gai_strerror(rc) + ")"};
    std::string error = "Connexion impossible : " + host;
    for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        if (!make_non_blocking(fd)) {
            ::close(fd);
            continue;
        }
        int rc = ::connect(fd, a->ai_addr, a->ai_addrlen);
        // A non-blocking connect normally returns EINPROGRESS. Writability then marks completion,
        // and SO_ERROR tells success from refusal.
        if (rc != 0 && errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            rc = ::poll(&p, 1, static_cast<int>(timeout.count()));
            if (rc == 1) {
                int so_error = 0;
                socklen_t len = sizeof so_error;
                rc = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &so_error, &len) == 0 && so_error == 0 ? 0 : -1;
                // Copies the pending error into errno so the message built below names it.
                if (so_error != 0) errno = so_error;
            } else {
                // A poll that timed out leaves errno unchanged, so ETIMEDOUT is set for the
                // message.
                if (rc == 0) errno = ETIMEDOUT;
                rc = -1;
            }
        }
        // `found` is freed on both exits; the connection keeps only its descriptor.
        if (rc == 0) {
            ::freeaddrinfo(found);
            no_sigpipe(fd);
            return {std::make_unique<PosixConnection>(fd), {}};
        }
        error = "Connexion impossible : " + host + " (" + error_text(errno) + ")";
        ::close(fd);
    }
    ::freeaddrinfo(found);
    return {nullptr, error};
}

}  // namespace veltrana::platform
