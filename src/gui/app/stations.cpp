/*
 * Keeps the memory list, the station search lists, the EiBi download and the CSV backup state that
 * the windows draw from. Each action writes the database at the given path and then reloads what
 * it shows. Failures become status text in memories_read_error, memory_form_error or csv_status.
 * The EiBi download reports through a channel that drain_eibi_status empties each frame until the
 * channel closes.
 */
#include "gui/app/stations.hpp"

#include "database/csv_backup.hpp"
#include "database/database.hpp"
#include "database/settings.hpp"

namespace veltrana::app {

Stations::Stations(std::filesystem::path database, std::shared_ptr<Repainter> repaint)
    : database_(std::move(database)), repaint_(std::move(repaint)) {
    // Memories are read once at construction; every later write reloads them.
    reload_memories();
}

// A running download is stopped and waited for before the object goes.
Stations::~Stations() { eibi_download_.stop_and_join(); }

// The backup files sit beside the database.
std::filesystem::path Stations::file(const std::string& name) const { return database_.parent_path() / name; }

void Stations::reload_memories() {
    auto read = database::read_memories(database_);
    memories_read_error = read.ok() ? database::Status::success() : read.status();
    // An unreadable database shows an empty list, with the reason kept apart for
    // memories_unreadable_text.
    memories = read.ok() ? std::move(read.value()) : std::vector<database::Memory>{};
}

std::string Stations::memories_unreadable_text() const {
    // Empty while the memories read fine.
    if (memories_read_error.ok()) return {};
    return "⚠️ Mémoires illisibles : " + database::failure_reason(memories_read_error) + ".";
}

void Stations::memory_form_confirm() {
    auto& f = memory_form;
    // An invalid form is left as typed, with no error text set.
    if (!form_is_valid(f)) return;
    auto memory = memory_from_form(f);
    database::Status st = database::Status::success();
    // A lock held elsewhere is not waited out with every window frozen: the
    // form says so and keeps the entry for another try.
    if (f.editing_id) {
        // With an id being edited, that row is updated; otherwise a new row is inserted.
        memory.id = *f.editing_id;
        st = database::update_memory(database_, memory, database::kWindowBusyTimeoutMs);
    } else {
        st = database::insert_memory(database_, memory, database::kWindowBusyTimeoutMs);
    }
    if (!st.ok()) {
        // The form keeps what was typed, so the entry is not lost with the error.
        memory_form_error = "Erreur : " + database::failure_reason(st);
        return;
    }
    memory_form_error.clear();
    // Editing ends and the list is reloaded before the entry is cleared, so the saved row shows at
    // once.
    f.editing_id.reset();
    reload_memories();
    clear_entry(f);
}

void Stations::memory_form_cancel() {
    memory_form.editing_id.reset();
    memory_form_error.clear();
    clear_entry(memory_form);
}

void Stations::memory_form_capture(const RadioState& radio) {
    const auto& vfo = radio.vfo();
    // A mode byte with no known mode is captured as USB.
    capture_into_form(memory_form, vfo.frequency, comm::mode_from_byte(vfo.mode).value_or(comm::OperatingMode::Usb),
                      vfo.is_data_mode, vfo.filter, radio.values[comm::ValueId::Preamp]);
}

void Stations::memory_form_edit(const database::Memory& memory) {
    memory_form_error.clear();
    start_editing(memory_form, memory);
}

void Stations::memory_delete(std::int32_t id) {
    // A failed delete shows in the form's error line and leaves the list as it was.
    if (auto st = database::delete_memory(database_, id, database::kWindowBusyTimeoutMs); !st.ok()) {
        memory_form_error = "Erreur : " + database::failure_reason(st);
        return;
    }
    reload_memories();
}

void Stations::refresh_station_lists(std::uint64_t frequency) {
    auto lists = database::station_lists(database_, eibi_search_text, frequency);
    search_results = std::move(lists.search_results);
    nearby_stations = std::move(lists.nearby_stations);
}

void Stations::start_eibi_download(std::int64_t utc_seconds) {
    // The receiver is present only while a download runs, so a second start does nothing.
    if (eibi_status_rx_) return;
    auto [tx, rx] = make_channel<std::string>();
    eibi_status_rx_ = std::move(rx);
    EibiDownloadConfig config;
    config.season = eibi_season(utc_seconds);
    // The address depends on both the stored settings and the season of the given UTC time.
    config.url = eibi_url(database::load_settings(database_), config.season);
    config.database = database_;
    config.status = std::move(tx);
    config.repaint = repaint_;
    eibi_download_ = app::start_eibi_download(std::move(config));
}

bool Stations::drain_eibi_status(std::uint64_t frequency) {
    if (!eibi_status_rx_) return false;
    bool changed = false;
    std::string text;
    RecvStatus st;
    // Only the newest status text is kept; each one received marks a change.
    while ((st = eibi_status_rx_->try_recv(text)) == RecvStatus::Value) {
        eibi_status = text;
        changed = true;
    }
    // A closed channel means the download ended: the thread is joined and the lists are rebuilt so
    // that the stations it stored show up. An empty but open channel changes nothing.
    if (st == RecvStatus::Closed) {
        eibi_status_rx_.reset();
        eibi_download_.join();
        refresh_station_lists(frequency);
        changed = true;
    }
    return changed;
}

void Stations::csv_export(CsvTable table) {
    database::Status st = database::Status::success();
    const char* done = "";
    switch (table) {
        case CsvTable::Settings:
            st = database::export_settings_csv(database_, file(csv_settings_file));
            done = "Réglages exportés !";
            break;
        case CsvTable::Memories:
            st = database::export_memories_csv(database_, file(csv_memories_file));
            done = "Mémoires exportées !";
            break;
        case CsvTable::Eibi:
            st = database::export_eibi_csv(database_, file(csv_eibi_file));
            done = "EiBi exportée !";
            break;
    }
    // On failure the database's own error text replaces the done message.
    csv_status = st.ok() ? std::string(done) : "Erreur : " + st.error();
}

// Returns true only after a settings import; memories and EiBi reload their own lists here
// instead.
bool Stations::csv_import(CsvTable table, std::uint64_t frequency) {
    database::Status st = database::Status::success();
    switch (table) {
        case CsvTable::Settings:
            st = database::import_settings_csv(database_, file(csv_settings_file));
            if (!st.ok()) break;
            csv_status = "Réglages importés !";
            return true;
        case CsvTable::Memories:
            st = database::import_memories_csv(database_, file(csv_memories_file));
            if (!st.ok()) break;
            csv_status = "Mémoires restaurées !";
            reload_memories();
            return false;
        case CsvTable::Eibi:
            st = database::import_eibi_csv(database_, file(csv_eibi_file));
            if (!st.ok()) break;
            csv_status = "EiBi importée !";
            refresh_station_lists(frequency);
            return false;
    }
    // Each failed import breaks out of the switch to here.
    csv_status = "Erreur : " + st.error();
    return false;
}

}  // namespace veltrana::app
