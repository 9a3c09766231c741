#pragma once
// A one-file HTTP server on 127.0.0.1 for the download tests: it answers each
// request by the rule chosen at construction.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace veltrana::test {

class HttpTestServer {
public:
    // One value is fixed per server and shapes the reply to every request; only Hops also depends
    // on the requested path.
    enum class Answer {
        Body,         // 200 with the body
        ServerError,  // 500, no body
        Stall,        // reads the request, then never answers
        CutBody,      // 200 announcing more bytes than it sends, then closes
        Trickle,      // 200 announcing a megabyte, then one byte every 50 ms, forever
        Hops,         // /hop/N redirects to /hop/N-1 (301 when N is odd, 302 when even); /hop/0 gives the body
        RedirectTo,   // 302 to the body given as the address
        Endless,      // 200 of no announced length, then the body over and over as fast as it goes, forever
    };

    HttpTestServer(Answer answer, std::string body = {}) : answer_(answer), body_(std::move(body)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 makes the kernel pick a free port; getsockname below reads the chosen one back.
        address.sin_port = 0;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 4);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        // sin_port is in network byte order, so ntohs turns it into the number used in url().
        port_ = ntohs(address.sin_port);
        // The thread is started last, after port_ and the listener are set, so port() and url()
        // are usable as soon as the constructor returns.
        thread_ = std::thread([this] { serve(); });
    }
    ~HttpTestServer() {
        // Setting stop_ before join is what ends a Stall, Trickle or Endless loop and an idle
        // wait_readable; without it join would block forever. The listener is closed only after
        // the thread is gone.
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    std::uint16_t port() const { return port_; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/dx/sked-a26.csv"; }
    // Lets a test pick the path, for example "/hop/3" for the Hops answer.
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    // Connections accepted so far.
    int connections() const { return connections_.load(); }
    // The path of every request received, in order.
    std::vector<std::string> paths() const {
        // The mutex is mutable so a const reader can lock it; the copy is returned so the caller
        // never reads while the server thread appends.
        std::lock_guard lock(mutex_);
        return paths_;
    }

    // A loopback port on which nothing listens (bound, then released).
    static std::string refused_url() {
        // Binding to port 0 gets an unused number from the kernel; closing without listening
        // leaves a port on which a connect gets refused.
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
        ::close(s);
        return "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/dx/sked-a26.csv";
    }

private:
    // Polls in 50 ms slices so a stop request is seen within one slice. Returns true as soon as
    // poll reports an event on fd, and false only once stop_ is set.
    bool wait_readable(int fd) {
        while (!stop_) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0) return true;
        }
        return false;
    }

    bool send_all(int fd, const std::string& data) {
        std::size_t sent = 0;
        while (sent < data.size()) {
            // send may take only part of the buffer, hence the loop. MSG_NOSIGNAL turns a closed
            // peer into an error return instead of a SIGPIPE. A false result is what ends the
            // Trickle and Endless loops when the client hangs up.
            const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }

    void answer(int fd) {
        std::string request;
        char buffer[4096];
        // The header end can arrive split over several recv calls, so the whole accumulated text
        // is searched each time. If stop_ is set or the peer closes first, the request is neither
        // recorded nor answered.
        while (request.find("\r\n\r\n") == std::string::npos) {
            if (!wait_readable(fd)) return;
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) return;
            request.append(buffer, static_cast<std::size_t>(n));
        }
        {
            // "GET /path HTTP/1.1"
            const std::size_t from = request.find(' ') + 1;
            std::lock_guard lock(mutex_);
            // Takes the text between the first and second spaces: "GET /hop/3 HTTP/1.1" gives
            // "/hop/3".
            paths_.push_back(request.substr(from, request.find(' ', from) - from));
        }
        switch (answer_) {
            case Answer::Hops: {
                const std::string prefix = "GET /hop/";
                // A request outside /hop/ gets no reply; serve() then just closes the connection.
                if (!request.starts_with(prefix)) return;
                // atoi stops at the first non-digit, so "GET /hop/3 HTTP/1.1" gives 3.
                const int hops = std::atoi(request.c_str() + prefix.size());
                if (hops > 0) {
                    // Example: /hop/3 gives 301 to /hop/2, then 302 to /hop/1, then 301 to /hop/0,
                    // which gets the body: three redirects in all.
                    send_all(fd, std::string(hops % 2 ? "HTTP/1.1 301 Moved Permanently" : "HTTP/1.1 302 Found") +
                                     "\r\nLocation: /hop/" + std::to_string(hops - 1) +
                                     "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                    break;
                }
                // Zero, or a non-number that atoi reads as 0, goes on to the Body reply.
                [[fallthrough]];
            }
            case Answer::Body:
                send_all(fd, "HTTP/1.1 200 OK\r\nContent-Type: text/csv\r\nContent-Length: " +
                                 std::to_string(body_.size()) + "\r\nConnection: close\r\n\r\n" + body_);
                break;
            case Answer::ServerError:
                send_all(fd, "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                break;
            // Holds the connection open and writes nothing until the destructor, so the client
            // sees neither headers nor a close.
            case Answer::Stall:
                while (!stop_) ::usleep(20'000);
                break;
            case Answer::Trickle:
                // At one byte every 50 ms, the announced 1000000 bytes would take about 14 hours;
                // the loop ends only on stop_ or a failed send.
                send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\nConnection: close\r\n\r\n");
                while (!stop_ && send_all(fd, "6")) ::usleep(50'000);
                break;
            case Answer::RedirectTo:
                // Here body_ is the redirect target, not a body.
                send_all(fd, "HTTP/1.1 302 Found\r\nLocation: " + body_ +
                                 "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                break;
            case Answer::Endless:
                // With no Content-Length and Connection: close, the body ends only when the
                // connection closes, which never happens while the client keeps reading.
                if (!send_all(fd, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n")) break;
                while (!stop_ && send_all(fd, body_)) {
                }
                break;
            case Answer::CutBody:
                // Announces 1000 bytes more than it sends; serve() then closes, so the client sees
                // the body end early.
                send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body_.size() + 1000) +
                                 "\r\nConnection: close\r\n\r\n" + body_);
                break;
        }
    }

    // Connections are served one after another: while one is stalled or trickling, later ones wait
    // in the listen queue. Each is counted before its answer, so even a stalled request shows in
    // connections().
    void serve() {
        while (wait_readable(listener_)) {
            const int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0) continue;
            ++connections_;
            answer(client);
            ::close(client);
        }
    }

    Answer answer_;
    std::string body_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    // Written by the destructor, read by the server thread.
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    mutable std::mutex mutex_;
    // Only touched with mutex_ held.
    std::vector<std::string> paths_;
    std::thread thread_;
};

// A loopback port whose connection queue is full: a new connection is never
// accepted and waits in its connect step until the client gives up.
class UnansweredConnect {
public:
    // With a backlog of 0, three non-blocking connects are made and never accepted, so they hold
    // the listener's queue. Being non-blocking, each connect returns at once instead of waiting.
    UnansweredConnect() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 0);  // room for one, never accepted
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        for (int& filler : fillers_) {
            filler = ::socket(AF_INET, SOCK_STREAM, 0);
            ::fcntl(filler, F_SETFL, O_NONBLOCK);
            ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
        }
    }
    ~UnansweredConnect() {
        // The fillers are closed before the listener.
        for (int filler : fillers_) ::close(filler);
        ::close(listener_);
    }
    UnansweredConnect(const UnansweredConnect&) = delete;
    UnansweredConnect& operator=(const UnansweredConnect&) = delete;

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/dx/sked-a26.csv"; }

private:
    int listener_ = -1;
    // -1 until the constructor replaces each with a connected socket.
    int fillers_[3] = {-1, -1, -1};
    std::uint16_t port_ = 0;
};

}  // namespace veltrana::test
