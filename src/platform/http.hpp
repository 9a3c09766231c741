#pragma once
// A blocking HTTP GET that reads the whole body into memory (libcurl underneath).
// Safe to call from any thread; each call uses its own transfer handle.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace veltrana::platform {

inline constexpr std::size_t kHttpDefaultMaxBody = std::size_t{16} << 20;

struct HttpOptions {
    std::chrono::milliseconds connect_timeout{15'000};
    std::chrono::milliseconds total_timeout{120'000};  // the whole transfer, body included
    // Checked while connecting and transferring (several times a second): when it
    // turns true the request ends as Stopped. Null: the request runs to its end.
    const std::atomic<bool>* stop = nullptr;
    // The largest body read; a longer one (announced or sent) ends the request as
    // TooLarge before more of it is held in memory.
    std::size_t max_body = kHttpDefaultMaxBody;
    // https only, redirects included (http is then refused before any connection).
    bool https_only = false;
    // A PEM bundle of certificate authorities to trust instead of the system's (its name as UTF-8 text);
    // empty: the system's. The peer and its host name are always verified.
    std::string ca_file;
};

// Only these schemes are fetched, also when a redirect points elsewhere.
inline constexpr const char* kHttpSchemes = "http,https";
inline constexpr long kHttpMaxRedirects = 5;

struct HttpResponse {
    enum class Failure {
        None,
        Request,  // no usable answer: connection, name resolution, time-out, error status
        Body,     // the answer started (2xx) but its body could not be read to the end
        Stopped,   // the stop flag ended it
        TooLarge,  // the body is longer than max_body
    };
    Failure failure = Failure::None;
    std::string error;  // curl's text, the refused status, or the size limit's text
    long status = 0;    // the HTTP status when one was received
    std::vector<unsigned char> body;

    bool ok() const { return failure == Failure::None; }
};

// The error text of a body past `max_body`: "réponse trop volumineuse (plus de 16 Mo)".
std::string too_large_text(std::size_t max_body);

// http and https only; up to kHttpMaxRedirects redirects are followed, within
// those schemes. Anything but a final 2xx answer is a failure.
HttpResponse http_get(const std::string& url, const HttpOptions& options = {});

}  // namespace veltrana::platform
