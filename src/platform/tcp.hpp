#pragma once
// TCP on the loopback interface only: a listening socket and its connections,
// all non-blocking, and one wait over several of them. POSIX sockets or Winsock.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace veltrana::platform {

enum class ReceiveStatus { Data, Nothing, Closed, Error };

struct Received {
    ReceiveStatus status = ReceiveStatus::Nothing;
    std::size_t count = 0;
};

class TcpConnection {
public:
    virtual ~TcpConnection() = default;
    // Never waits: Nothing when no byte is there yet, Closed once the peer closed
    // (or reset) the connection.
    virtual Received receive(std::span<std::uint8_t> buffer) = 0;
    // Sends the whole buffer, waiting at most `stall` for room each time the
    // peer's window is full; an error text when it fails or stalls.
    virtual std::optional<std::string> send_all(std::span<const std::uint8_t> bytes,
                                                std::chrono::milliseconds stall) = 0;
    // Sends what fits now and never waits: the count taken (0 while the peer's
    // window is full), or nullopt once the connection is broken.
    virtual std::optional<std::size_t> send_now(std::span<const std::uint8_t> bytes) = 0;
    // The number the wait below reports this connection by.
    virtual std::intptr_t handle() const = 0;
};

class TcpListener {
public:
    virtual ~TcpListener() = default;
    // The next waiting connection, or null when none waits (never blocks).
    virtual std::unique_ptr<TcpConnection> accept() = 0;
    virtual std::uint16_t port() const = 0;  // the bound port (useful after asking for 0)
    virtual std::intptr_t handle() const = 0;
};

struct Listening {
    std::unique_ptr<TcpListener> listener;  // null on failure
    std::string error;                      // the system's text on failure
};

// Listens on 127.0.0.1:`port` (0: a free port the system picks). Never on
// another interface: the endpoint is for programs on this computer.
Listening listen_on_loopback(std::uint16_t port);

// Waits until one of `handles` has something to read (a connection waiting on a
// listener, bytes, or a hang-up) or `timeout` has passed; returns the ready ones.
std::vector<std::intptr_t> wait_readable(std::span<const std::intptr_t> handles, std::chrono::milliseconds timeout);
// The same, also ending when one of `writable` has room to send (or broke);
// returns each ready handle once.
std::vector<std::intptr_t> wait_ready(std::span<const std::intptr_t> readable, std::span<const std::intptr_t> writable,
                                      std::chrono::milliseconds timeout);

// Connects to 127.0.0.1:`port` (for tests and tools), blocking until connected.
std::unique_ptr<TcpConnection> connect_to_loopback(std::uint16_t port);

struct Connecting {
    std::unique_ptr<TcpConnection> connection;  // null on failure
    std::string error;                          // the system's text on failure
};
// Connects out to `host` (a name or an address) on `port`, waiting at most
// `timeout` for each address the name gives; blocks the calling thread meanwhile.
Connecting connect_to_host(const std::string& host, std::uint16_t port, std::chrono::milliseconds timeout);

}  // namespace veltrana::platform
