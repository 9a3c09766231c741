#include "platform/http.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <string>

namespace veltrana::platform {

namespace {

// curl_global_init is not guaranteed thread-safe on every libcurl build, so it
// runs once, whichever thread asks first. It is never undone: the process ends first.
void global_init_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

std::size_t append_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* body = static_cast<std::vector<unsigned char>*>(user);
    const std::size_t n = size * count;
    body->insert(body->end(), reinterpret_cast<unsigned char*>(data), reinterpret_cast<unsigned char*>(data) + n);
    return n;
}

long as_curl_ms(std::chrono::milliseconds ms) {
    // 0 means "no time-out" to curl; keep at least 1 ms.
    return ms.count() < 1 ? 1L : static_cast<long>(ms.count());
}

}  // namespace

HttpResponse http_get(const std::string& url, const HttpOptions& options) {
    global_init_once();
    HttpResponse response;
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) {
        response.failure = HttpResponse::Failure::Request;
        response.error = "curl_easy_init failed";
        return response;
    }
    CURL* c = easy.get();
    char error_buffer[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer);
    // Signals cannot be used for time-outs on a worker thread.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, as_curl_ms(options.connect_timeout));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, as_curl_ms(options.total_timeout));
    curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, append_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &response.body);
    curl_easy_setopt(c, CURLOPT_USERAGENT, "Veltrana/16.0.0");

    const CURLcode rc = curl_easy_perform(c);
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
    const bool answered = response.status >= 200 && response.status < 300;
    if (rc != CURLE_OK) {
        response.failure = answered ? HttpResponse::Failure::Body : HttpResponse::Failure::Request;
        response.error = error_buffer[0] ? std::string(error_buffer) : std::string(curl_easy_strerror(rc));
        response.body.clear();
        return response;
    }
    if (!answered) {
        response.failure = HttpResponse::Failure::Request;
        response.error = "The requested URL returned status " + std::to_string(response.status);
        response.body.clear();
    }
    return response;
}

}  // namespace veltrana::platform
