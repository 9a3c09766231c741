#include "platform/http.hpp"

#include <curl/curl.h>

#include <atomic>
#include <limits>
#include <memory>
#include <mutex>
#include <string>

#include "common/version.hpp"
#include "platform/error_text.hpp"

#if defined(_WIN32)
#include <fstream>
#include <sstream>

#include "platform/utf8_path.hpp"
#endif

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

// How often a running request looks at its stop flag: curl's own blocking loop
// waits up to a second between looks, too long for a program that is closing.
constexpr int kStopCheckMs = 100;

// Runs one transfer on a multi handle of its own, so the wait between looks at
// the stop flag is ours to choose. Returns the transfer's result, or
// CURLE_ABORTED_BY_CALLBACK when the flag ended it.
CURLcode perform(CURL* easy, const std::atomic<bool>* stop, bool& stopped) {
    stopped = false;
    CURLM* multi = curl_multi_init();
    if (!multi) return CURLE_OUT_OF_MEMORY;
    CURLcode result = CURLE_OK;
    if (curl_multi_add_handle(multi, easy) != CURLM_OK) {
        curl_multi_cleanup(multi);
        return CURLE_FAILED_INIT;
    }
    for (;;) {
        if (stop && stop->load()) {
            stopped = true;
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            result = CURLE_OUT_OF_MEMORY;
            break;
        }
        if (running == 0) {
            int queued = 0;
            result = CURLE_RECV_ERROR;  // no completion message: should not happen
            while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
                if (message->msg == CURLMSG_DONE && message->easy_handle == easy) result = message->data.result;
            }
            break;
        }
        if (curl_multi_poll(multi, nullptr, 0, kStopCheckMs, nullptr) != CURLM_OK) {
            result = CURLE_OUT_OF_MEMORY;
            break;
        }
    }
    curl_multi_remove_handle(multi, easy);
    curl_multi_cleanup(multi);
    return result;
}

// Fetches nothing but http and https, redirects included (a file:// address
// would read local files, other schemes talk to arbitrary services).
bool limit_schemes(CURL* c, bool https_only) {
#if LIBCURL_VERSION_NUM >= 0x075500  // 7.85: the protocol lists by name
    const char* names = https_only ? "https" : kHttpSchemes;
    return curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, names) == CURLE_OK &&
           curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, names) == CURLE_OK;
#else
    const long schemes = https_only ? CURLPROTO_HTTPS : (CURLPROTO_HTTP | CURLPROTO_HTTPS);
    return curl_easy_setopt(c, CURLOPT_PROTOCOLS, schemes) == CURLE_OK &&
           curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS, schemes) == CURLE_OK;
#endif
}

// Where the body goes, and what may end it early.
struct BodySink {
    std::vector<unsigned char>* body;
    std::size_t max_body;
    const std::atomic<bool>* stop;
    bool too_large = false;
};

std::size_t append_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<BodySink*>(user);
    const std::size_t n = size * count;
    // Anything but n ends the transfer at once (a write error).
    if (sink->stop && sink->stop->load()) return 0;
    if (n > sink->max_body - sink->body->size()) {
        sink->too_large = true;
        return 0;
    }
    sink->body->insert(sink->body->end(), reinterpret_cast<unsigned char*>(data),
                       reinterpret_cast<unsigned char*>(data) + n);
    return n;
}

// Called by curl several times a second and whenever data moves: a stop ends the
// transfer there, even inside one long run of curl_multi_perform on a fast link.
int check_stop(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* sink = static_cast<const BodySink*>(user);
    return sink->stop && sink->stop->load() ? 1 : 0;
}

long as_curl_ms(std::chrono::milliseconds ms) {
    // 0 means "no time-out" to curl; keep at least 1 ms.
    return ms.count() < 1 ? 1L : static_cast<long>(ms.count());
}

}  // namespace

std::string too_large_text(std::size_t max_body) {
    constexpr std::size_t kb = std::size_t{1} << 10, mb = std::size_t{1} << 20;
    std::string limit;
    if (max_body >= mb && max_body % mb == 0) {
        limit = std::to_string(max_body / mb) + " Mo";
    } else if (max_body >= kb && max_body % kb == 0) {
        limit = std::to_string(max_body / kb) + " ko";
    } else {
        limit = std::to_string(max_body) + " octets";
    }
    return "réponse trop volumineuse (plus de " + limit + ")";
}

HttpResponse http_get(const std::string& url, const HttpOptions& options) {
    global_init_once();
    HttpResponse response;
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) {
        response.failure = HttpResponse::Failure::Request;
        response.error = "initialisation de libcurl impossible";
        return response;
    }
    CURL* c = easy.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    // Signals cannot be used for time-outs on a worker thread.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, as_curl_ms(options.connect_timeout));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, as_curl_ms(options.total_timeout));
    curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    BodySink sink{&response.body, options.max_body, options.stop};
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, append_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    // A body announced longer than the limit is refused before any of it is read.
    if (options.max_body <= static_cast<std::size_t>(std::numeric_limits<curl_off_t>::max())) {
        curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.max_body));
    }
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, check_stop);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &sink);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_USERAGENT, "Veltrana/" VELTRANA_VERSION);
    // A site that moves (to HTTPS, say) answers with a redirect.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, kHttpMaxRedirects);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
#if defined(_WIN32)
    // libcurl opens a CA file name in the ANSI code page unless built for
    // Unicode: the bundle is read here through the wide calls and handed over.
    std::string ca_bundle;
    if (!options.ca_file.empty()) {
        std::ifstream in(utf8_path(options.ca_file), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        ca_bundle = text.str();
        if (!in || ca_bundle.empty()) {
            response.failure = HttpResponse::Failure::Request;
            response.error = "fichier de certificats illisible : " + options.ca_file;
            return response;
        }
        curl_blob blob{ca_bundle.data(), ca_bundle.size(), CURL_BLOB_COPY};
        curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &blob);
    }
#else
    if (!options.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, options.ca_file.c_str());
#endif
    if (!limit_schemes(c, options.https_only)) {
        response.failure = HttpResponse::Failure::Request;
        response.error = "libcurl ne peut pas être limitée à http et https";
        return response;
    }

    bool stopped = false;
    const CURLcode rc = perform(c, options.stop, stopped);
    if (stopped || (rc != CURLE_OK && options.stop && options.stop->load())) {
        response.failure = HttpResponse::Failure::Stopped;
        response.error = "interrompu";
        response.body.clear();
        return response;
    }
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
    if (sink.too_large || rc == CURLE_FILESIZE_EXCEEDED) {
        response.failure = HttpResponse::Failure::TooLarge;
        response.error = too_large_text(options.max_body);
        response.body = std::vector<unsigned char>();  // the memory too, not only the size
        return response;
    }
    const bool answered = response.status >= 200 && response.status < 300;
    if (rc != CURLE_OK) {
        response.failure = answered ? HttpResponse::Failure::Body : HttpResponse::Failure::Request;
        // libcurl's own detail is English: the code's French phrase is shown.
        if (rc == CURLE_HTTP_RETURNED_ERROR && response.status > 0) {
            response.error = "le serveur a répondu HTTP " + std::to_string(response.status);
        } else if (rc == CURLE_TOO_MANY_REDIRECTS) {
            response.error = curl_error_text(rc) + " (plus de " + std::to_string(kHttpMaxRedirects) + ")";
        } else {
            response.error = curl_error_text(rc);
        }
        response.body.clear();
        return response;
    }
    if (!answered) {
        response.failure = HttpResponse::Failure::Request;
        response.error = "le serveur a répondu HTTP " + std::to_string(response.status);
        response.body.clear();
    }
    return response;
}

}  // namespace veltrana::platform
