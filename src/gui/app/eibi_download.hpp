#pragma once
// The EiBi download: fetch the publisher's season file over plain HTTP and
// import it into the eibi table (database/eibi_import), on a thread of its own.
// Progress goes to the user interface as French status texts on a channel,
// each followed by a repaint request.
//
// Use from the App:
//   auto [tx, rx] = make_channel<std::string>();
//   download_rx = std::move(rx);
//   const EibiSeason season = eibi_season(clock.utc_seconds());
//   download = start_eibi_download({eibi_url(settings, season), kDatabaseFile, {}, std::move(tx), repainter, season});
//   ... every frame drain download_rx; Closed means the worker is done ...
//   download.stop_and_join();   // at exit: a transfer in progress ends within a fraction of a second
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "common/channel.hpp"
#include "common/repaint.hpp"
#include "gui/app/eibi_season.hpp"
#include "database/settings.hpp"
#include "platform/http.hpp"

namespace veltrana::app {

// The publisher's site; the season's file path is added to it.
inline constexpr std::string_view kEibiPublisher = "http://www.eibispace.de";
// A settings key that replaces the address (not among the keys the program saves).
inline constexpr std::string_view kEibiUrlKey = "eibi_url";
// An environment variable that wins over both, so a test can serve the file locally.
inline constexpr const char* kEibiUrlEnvironment = "VELTRANA_EIBI_URL";

// The address to download the season's file from: the environment variable,
// else the setting, else the publisher's site; empty values are ignored. A
// full address (one with a path) is used as it is; a bare site, such as
// "http://mirror.example" or "http://mirror.example/", gets the season's path.
std::string eibi_url(const database::SettingsMap& settings, const EibiSeason& season);

// The largest season file read: the publisher's are under a megabyte.
inline constexpr std::size_t kEibiMaxBody = std::size_t{16} << 20;
inline platform::HttpOptions eibi_http_options() {
    platform::HttpOptions options;
    options.max_body = kEibiMaxBody;
    return options;
}

struct EibiDownloadConfig {
    std::string url;
    std::filesystem::path database;
    platform::HttpOptions http = eibi_http_options();
    Sender<std::string> status;
    std::shared_ptr<Repainter> repaint;  // null: no repaint requests
    EibiSeason season;                   // named in the first status text
};

// The download thread and its stop flag. Destroying a handle that still runs
// stops the download and waits for it.
class EibiDownload {
public:
    EibiDownload() = default;
    EibiDownload(std::thread thread, std::shared_ptr<std::atomic<bool>> stop)
        : thread_(std::move(thread)), stop_(std::move(stop)) {}
    EibiDownload(EibiDownload&&) noexcept = default;
    EibiDownload& operator=(EibiDownload&& other) noexcept {
        stop_and_join();
        thread_ = std::move(other.thread_);
        stop_ = std::move(other.stop_);
        return *this;
    }
    ~EibiDownload() { stop_and_join(); }

    bool joinable() const { return thread_.joinable(); }
    void join() {
        if (thread_.joinable()) thread_.join();
    }
    // A transfer or an import in progress ends within a fraction of a second and
    // the table is left as it was (the import is one transaction, rolled back).
    void request_stop() {
        if (stop_) stop_->store(true);
    }
    void stop_and_join() {
        request_stop();
        join();
    }

private:
    std::thread thread_;
    std::shared_ptr<std::atomic<bool>> stop_;
};

// Runs the whole download on the calling thread; the status sender is dropped
// at the end. A stop (config.http.stop) sends no further text. A body longer
// than config.http.max_body is a network error.
void run_eibi_download(EibiDownloadConfig config);

// Runs it on a new thread with a stop flag of its own (any flag in config.http is replaced).
EibiDownload start_eibi_download(EibiDownloadConfig config);

}  // namespace veltrana::app
