#pragma once
// The EiBi download: fetch the publisher's season file over plain HTTP and
// replace the eibi table with it in one transaction, on a thread of its own.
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
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include "common/channel.hpp"
#include "common/repaint.hpp"
#include "database/eibi_season.hpp"
#include "database/settings.hpp"
#include "platform/http.hpp"

namespace veltrana::database {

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
std::string eibi_url(const SettingsMap& settings, const EibiSeason& season);

// The body as UTF-8 text: kept as is when it is valid UTF-8, otherwise read as
// Windows-1252 (the publisher's files are Latin-1).
std::string decode_season_bytes(std::span<const unsigned char> bytes);

struct SeasonImport {
    // WriteFailed: the database refused the rows (locked, read-only, not a database);
    // NothingAccepted: the body had lines and none was a schedule row (an HTML page).
    // Both leave the table as it was.
    enum class Outcome { Stored, OpenFailed, BeginFailed, WriteFailed, NothingAccepted, CommitFailed };
    Outcome outcome = Outcome::Stored;
    std::uint32_t stations = 0;  // rows attempted, failed inserts included
};

// Replaces the eibi table with the rows of a season file in one transaction.
// Header ("kHz..."), blank, short (< 7 parts) and non-numeric lines are skipped.
SeasonImport import_season(const std::filesystem::path& db, std::string_view text);

// The final status text of an import: success with the count, or the error.
std::string season_import_text(const SeasonImport& result);

struct EibiDownloadConfig {
    std::string url;
    std::filesystem::path database;
    platform::HttpOptions http;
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
    // A transfer in progress ends within a fraction of a second and nothing is
    // imported; an import already under way is finished (it is one transaction).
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
// at the end. A stop (config.http.stop) sends no further text.
void run_eibi_download(EibiDownloadConfig config);

// Runs it on a new thread with a stop flag of its own (any flag in config.http is replaced).
EibiDownload start_eibi_download(EibiDownloadConfig config);

}  // namespace veltrana::database
