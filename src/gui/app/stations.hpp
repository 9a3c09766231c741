#pragma once
// What the program knows of stations: the memories and the manager's form, the
// EiBi lists and their download, and the CSV backups of the database tables.
// GUI thread only.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/channel.hpp"
#include "common/repaint.hpp"
#include "database/eibi.hpp"
#include "database/memories.hpp"
#include "gui/app/eibi_download.hpp"
#include "gui/app/memory_form.hpp"
#include "gui/app/radio_state.hpp"

namespace veltrana::app {

class Stations {
public:
    Stations(std::filesystem::path database, std::shared_ptr<Repainter> repaint);
    ~Stations();
    Stations(const Stations&) = delete;
    Stations& operator=(const Stations&) = delete;

    // --- memories and the manager's form ---
    void reload_memories();
    void memory_form_confirm();
    void memory_form_cancel();
    void memory_form_capture(const RadioState& radio);
    void memory_form_edit(const database::Memory& memory);
    void memory_delete(std::int32_t id);

    // --- EiBi ---
    // The search results and the stations near `frequency`.
    void refresh_station_lists(std::uint64_t frequency);
    void start_eibi_download(std::int64_t utc_seconds);
    bool eibi_download_running() const { return eibi_status_rx_.has_value(); }
    // Whether a status text arrived or the download ended; an end refills the
    // lists at `frequency`, as the table may be new.
    bool drain_eibi_status(std::uint64_t frequency);
    // Exit: the download is told to stop first, then waited for (cut short, not finished).
    void request_download_stop() { eibi_download_.request_stop(); }
    void stop_download() { eibi_download_.stop_and_join(); }

    // --- CSV backups: each sets csv_status ---
    enum class CsvTable { Settings, Memories, Eibi };
    void csv_export(CsvTable table);
    // True when the settings table was replaced: the caller rebuilds its running state.
    bool csv_import(CsvTable table, std::uint64_t frequency);

    std::vector<database::Memory> memories;
    // Why the last read of the list failed (the list is then empty, but the
    // table may not be); success when it was read.
    database::Status memories_read_error = database::Status::success();
    // What the memory lists show in place of an empty list when it could not
    // be read; empty when it was.
    std::string memories_unreadable_text() const;
    MemoryForm memory_form;
    std::string memory_form_error;  // why the last confirm stored nothing; empty after a success

    std::string eibi_search_text;
    std::vector<database::EibiEntry> search_results;
    std::vector<database::EibiEntry> nearby_stations;
    std::string eibi_status;  // latest text of the download

    std::string csv_settings_file = "settings_backup.csv";
    std::string csv_memories_file = "memories_backup.csv";
    std::string csv_eibi_file = "eibi_backup.csv";
    std::string csv_status = "En attente...";

private:
    std::filesystem::path file(const std::string& name) const;

    std::filesystem::path database_;
    std::shared_ptr<Repainter> repaint_;
    std::optional<Receiver<std::string>> eibi_status_rx_;
    EibiDownload eibi_download_;
};

}  // namespace veltrana::app
