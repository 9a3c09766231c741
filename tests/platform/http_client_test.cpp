// The HTTP client against a real server on 127.0.0.1: which schemes it
// fetches, the redirects it follows, and how fast its stop flag ends a request.
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "database/temp_folder.hpp"
#include "platform/http_test_server.hpp"
#include "platform/http.hpp"

namespace veltrana::platform {
namespace {

using test::HttpTestServer;
using namespace std::chrono_literals;

// Short time-outs, so the requests expected to fail end quickly.
const HttpOptions kQuick{500ms, 500ms};

// The body's bytes taken as text for comparison.
std::string text_of(const HttpResponse& r) { return std::string(r.body.begin(), r.body.end()); }

// Tells whether anything opened a file while it was watched.
class OpenWatch {
public:
    explicit OpenWatch(const std::filesystem::path& file) {
        // Non-blocking, so opened() reads whatever events are queued without waiting.
        fd_ = ::inotify_init1(IN_NONBLOCK);
        ::inotify_add_watch(fd_, file.c_str(), IN_OPEN | IN_ACCESS);
    }
    ~OpenWatch() { ::close(fd_); }
    // read returns a positive count only when at least one open or access event on the watched
    // file has been queued.
    bool opened() const {
        alignas(inotify_event) char buffer[4096];
        return ::read(fd_, buffer, sizeof buffer) > 0;
    }

private:
    int fd_ = -1;
};

TEST(HttpClient, OnlyHttpAndHttpsAreFetched) {
    test::TempFolder folder;
    const auto secret = folder.path() / "secret.txt";
    std::ofstream(secret) << "local file";
    HttpTestServer server(HttpTestServer::Answer::Body, "served");
    const std::string port = std::to_string(server.port());

    {
        OpenWatch watch(secret);
        const auto r = http_get("file://" + secret.string(), kQuick);
        EXPECT_EQ(r.failure, HttpResponse::Failure::Request);
        EXPECT_EQ(r.error, "protocole non pris en charge");
        EXPECT_TRUE(r.body.empty());
        EXPECT_FALSE(watch.opened()) << "the file was read";
    }
    // Other schemes would talk to the server in their own protocol.
    for (const std::string scheme : {"ftp", "dict", "gopher", "telnet", "FILE"}) {
        const auto r = http_get(scheme + "://127.0.0.1:" + port + "/x", kQuick);
        EXPECT_EQ(r.failure, HttpResponse::Failure::Request) << scheme;
    }
    // None of the refused schemes reached the server.
    EXPECT_EQ(server.connections(), 0);

    // The scheme is matched without regard to case for http.
    for (const std::string scheme : {"http", "HTTP"}) {
        const auto r = http_get(scheme + "://127.0.0.1:" + port + "/x", kQuick);
        ASSERT_TRUE(r.ok()) << scheme << ": " << r.error;
        EXPECT_EQ(text_of(r), "served");
    }
}

// The server is destroyed before the request is made, so its port refuses the connection.
TEST(HttpClient, AServerThatDoesNotAnswerIsToldInFrench) {
    std::string url;
    {
        HttpTestServer server(HttpTestServer::Answer::Body, "gone");
        url = server.url("/x");
    }  // the port is closed now
    const auto r = http_get(url, kQuick);
    EXPECT_EQ(r.failure, HttpResponse::Failure::Request);
    EXPECT_EQ(r.error, "connexion au serveur impossible");
}

TEST(HttpClient, FollowsUpToFiveRedirects) {
    HttpTestServer server(HttpTestServer::Answer::Hops, "season file");
    for (int hops : {1, 2, 5}) {  // a 301 first, then a 302 and a 301, then five
        SCOPED_TRACE(hops);
        const int before = server.connections();
        const auto r = http_get(server.url("/hop/" + std::to_string(hops)), kQuick);
        ASSERT_TRUE(r.ok()) << r.error;
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(text_of(r), "season file");
        // Each hop is one connection, plus one for the final answer: 1 hop makes 2.
        EXPECT_EQ(server.connections() - before, hops + 1);
    }

    const int before = server.connections();
    const auto r = http_get(server.url("/hop/6"), kQuick);
    EXPECT_EQ(r.failure, HttpResponse::Failure::Request);
    EXPECT_TRUE(r.body.empty());
    EXPECT_NE(r.error.find("5"), std::string::npos) << r.error;
    // Six connections means the request stopped at the sixth redirect, and the error text names
    // the limit of 5.
    EXPECT_EQ(server.connections() - before, 6);  // the sixth redirect is not followed
}

TEST(HttpClient, RedirectsStayWithinHttp) {
    test::TempFolder folder;
    const auto secret = folder.path() / "secret.txt";
    std::ofstream(secret) << "local file";
    HttpTestServer other(HttpTestServer::Answer::Body, "served");

    const std::string targets[] = {"file://" + secret.string(),
                                   "ftp://127.0.0.1:" + std::to_string(other.port()) + "/x"};
    for (const auto& target : targets) {
        SCOPED_TRACE(target);
        HttpTestServer server(HttpTestServer::Answer::RedirectTo, target);
        OpenWatch watch(secret);
        const auto r = http_get(server.url(), kQuick);
        EXPECT_EQ(r.failure, HttpResponse::Failure::Request);
        EXPECT_TRUE(r.body.empty());
        EXPECT_FALSE(watch.opened());
    }
    EXPECT_EQ(other.connections(), 0);

    // A redirect to another server over http is followed.
    HttpTestServer mover(HttpTestServer::Answer::RedirectTo, other.url("/moved"));
    // An http redirect to a different host and port is followed, and the other server sees only
    // the redirected path.
    const auto r = http_get(mover.url(), kQuick);
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(text_of(r), "served");
    EXPECT_EQ(other.paths(), std::vector<std::string>{"/moved"});
}

TEST(HttpClient, ABodyPastItsLimitIsRefusedAndNotKept) {
    const std::string block(1000, 'x');
    HttpTestServer exact(HttpTestServer::Answer::Body, block);
    HttpTestServer announced(HttpTestServer::Answer::Body, block + "y");
    HttpTestServer unannounced(HttpTestServer::Answer::Endless, block);
    HttpOptions options = kQuick;
    // With a 1000-byte limit, a body of exactly 1000 bytes passes, while a 1001-byte body and an
    // endless stream are both refused.
    options.max_body = block.size();

    const auto fits = http_get(exact.url(), options);
    ASSERT_TRUE(fits.ok()) << fits.error;
    EXPECT_EQ(text_of(fits), block);
    for (const auto& url : {announced.url(), unannounced.url()}) {
        SCOPED_TRACE(url);
        const auto r = http_get(url, options);
        EXPECT_EQ(r.failure, HttpResponse::Failure::TooLarge) << r.error;
        EXPECT_EQ(r.error, "réponse trop volumineuse (plus de 1000 octets)");
        // A capacity of zero shows that no body buffer is kept after a refusal.
        EXPECT_EQ(r.body.capacity(), 0u);
    }
    // The default limit holds an endless body well before it runs the machine out of memory.
    const auto begin = std::chrono::steady_clock::now();
    // Default options against an endless body: the 16 Mo limit must end it, within 10 s.
    const auto r = http_get(unannounced.url());
    EXPECT_EQ(r.failure, HttpResponse::Failure::TooLarge);
    EXPECT_EQ(r.error, "réponse trop volumineuse (plus de 16 Mo)");
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 10s);
    // 256 << 10 is 262144 bytes, which is shown as 256 ko.
    EXPECT_EQ(too_large_text(256 << 10), "réponse trop volumineuse (plus de 256 ko)");
}

// Starts a request with the default (long) time-outs on a thread of its own,
// waits until `started` says it is under way, raises the stop flag, and
// measures how long the request takes to end.
template <class Started>
std::chrono::steady_clock::duration stop_time(const std::string& url, Started started, HttpResponse& response) {
    // The stop flag is reached through a pointer in the options, so the request's thread sees the
    // store made on this thread.
    std::atomic<bool> stop{false};
    HttpOptions options;
    options.stop = &stop;
    auto request = std::async(std::launch::async, [&] { return http_get(url, options); });
    const auto give_up = std::chrono::steady_clock::now() + 5s;
    while (!started() && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(started());
    std::this_thread::sleep_for(300ms);  // well into the wait or the transfer
    const auto raised = std::chrono::steady_clock::now();
    stop = true;
    response = request.get();
    // Measures only from raising the flag to the request's return.
    return std::chrono::steady_clock::now() - raised;
}

TEST(HttpClient, StopFlagEndsAWaitingOrSlowRequestWithinASecond) {
    HttpTestServer stalling(HttpTestServer::Answer::Stall);
    HttpTestServer trickling(HttpTestServer::Answer::Trickle);
    test::UnansweredConnect unanswered;
    const struct {
        const char* name;
        std::string url;
        std::function<bool()> started;
    } cases[] = {
        {"never accepted", unanswered.url(), [] { return true; }},
        {"never answered", stalling.url(), [&] { return stalling.connections() > 0; }},
        {"trickling", trickling.url(), [&] { return trickling.connections() > 0; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpResponse r;
        const auto took = stop_time(c.url, c.started, r);
        EXPECT_LT(took, 1s);
        EXPECT_EQ(r.failure, HttpResponse::Failure::Stopped) << r.error;
        EXPECT_TRUE(r.body.empty());
    }

    // Raised before the start, it sends nothing at all.
    std::atomic<bool> stop{true};
    HttpOptions options;
    options.stop = &stop;
    // A flag raised beforehand stops the request at once.
    EXPECT_EQ(http_get(stalling.url(), options).failure, HttpResponse::Failure::Stopped);
    // The count stays at 1, the connection from the earlier stalling case, so the stopped request
    // never connected.
    EXPECT_EQ(stalling.connections(), 1);
}

}  // namespace
}  // namespace veltrana::platform
