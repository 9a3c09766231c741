/*
 * Builds the EiBi download address and runs the download on a worker thread. eibi_url picks the
 * address, start_eibi_download creates the stop flag and the thread, and run_eibi_download
 * fetches, decodes and imports, reporting each stage through report. The stop flag is shared
 * between the handle and the HTTP options the worker reads, so a stop seen at any stage ends the
 * work without a further status text.
 */
#include "gui/app/eibi_download.hpp"

#include <cstdlib>

#include "database/eibi_import.hpp"

namespace veltrana::app {

namespace {

void report(const EibiDownloadConfig& config, std::string text) {
    // A user interface that stopped listening does not stop the import.
    (void)config.status.send(std::move(text));
    if (config.repaint) config.repaint->request_repaint();
}

}  // namespace

std::string eibi_url(const database::SettingsMap& settings, const EibiSeason& season) {
    std::string address(kEibiPublisher);
    if (const char* env = std::getenv(kEibiUrlEnvironment); env && *env) {
        address = env;
    } else if (auto it = settings.find(std::string(kEibiUrlKey)); it != settings.end() && !it->second.empty()) {
        address = it->second;
    }
    const std::size_t scheme = address.find("://");
    const std::size_t path = address.find('/', scheme == std::string::npos ? 0 : scheme + 3);
    if (path != std::string::npos && path + 1 < address.size()) return address;  // a full address
    if (path != std::string::npos) address.pop_back();
    return address + season.file_path();
}

void run_eibi_download(EibiDownloadConfig config) {
    report(config, "Téléchargement de la base EiBi (" + config.season.code() + ")...");
    auto response = platform::http_get(config.url, config.http);
    switch (response.failure) {
        case platform::HttpResponse::Failure::None: break;
        case platform::HttpResponse::Failure::Stopped: return;  // the program is closing: nobody reads
        case platform::HttpResponse::Failure::Request:
        case platform::HttpResponse::Failure::TooLarge:
            report(config, "Erreur réseau : " + response.error);
            return;
        case platform::HttpResponse::Failure::Body:
            report(config, "Erreur lors de la lecture des données réseau.");
            return;
    }
    const std::string text = database::decode_season_bytes(response.body);
    response.body = std::vector<unsigned char>();  // megabytes: not held twice during the import
    // Checked before the import, so a stop during decoding skips the transaction entirely.
    if (config.http.stop && config.http.stop->load()) return;
    report(config, "Importation dans SQLite (Transaction)...");
    const auto imported = database::import_season(config.database, text, config.http.stop);
    if (imported.outcome == database::SeasonImport::Outcome::Stopped) return;
    report(config, database::season_import_text(imported));
}

EibiDownload start_eibi_download(EibiDownloadConfig config) {
    auto stop = std::make_shared<std::atomic<bool>>(false);
    // Any flag already in config is replaced; the transfer and the import both read this one.
    config.http.stop = stop.get();
    // The thread shares the flag, so it outlives a handle that is moved away.
    std::thread thread([config = std::move(config), stop]() mutable { run_eibi_download(std::move(config)); });
    return EibiDownload(std::move(thread), std::move(stop));
}

}  // namespace veltrana::app
