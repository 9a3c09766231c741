#include "gui/app/app.hpp"

#include <atomic>
#include <iostream>
#include <type_traits>

#include "database/csv_backup.hpp"
#include "database/settings.hpp"
#include "gui/app/wiki_text.hpp"
#include "gui/scope/waterfall_history.hpp"
#include "platform/serial.hpp"

namespace veltrana::app {

namespace {

constexpr const char* kDatabaseFile = "memories.db";
constexpr const char* kWikiFile = "info.txt";

// Cleared the first time the call launcher's visibility is evaluated.
std::atomic<bool> g_keyer_first_frame{true};

std::string trimmed(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t\r\n\f\v");
    return std::string(s.substr(first, last - first + 1));
}

}  // namespace

bool take_keyer_first_frame() { return g_keyer_first_frame.exchange(false); }

std::string main_window_title() { return "Veltrana --Tarnell-- - V" + std::string(kVersionText); }

App::App(AppEnvironment env) : env_(std::move(env)), clock_(env_.clock ? env_.clock : &SystemClock::instance()) {
    if (!env_.repaint) env_.repaint = std::make_shared<NullRepainter>();
    if (!env_.list_ports) env_.list_ports = [] { return platform::list_serial_ports(); };
    if (!env_.start_link) env_.start_link = [](comm::LinkConfig c) { return comm::start_link(std::move(c)); };
    const auto start = now();
    radio.last_user_action = start;
    last_frequency_send = start;

    refresh_ports();
    const std::string provisional = port_list.empty() ? std::string("COM3") : port_list.front();
    memories = database::load_memories(path(kDatabaseFile));
    const auto stored = database::settings_from_map(database::load_settings(path(kDatabaseFile)), provisional);
    apply_settings(stored);

    scope::ScopeSettings scope_settings{stored.scope_waterfall_width, stored.scope_waterfall_height,
                                        stored.scope_waterfall_offset, stored.scope_waterfall_gain,
                                        stored.scope_waterfall_palette};
    scope_settings = scope::clamp_scope_size(scope_settings);
    scope = scope::make_scope_model(
        scope_settings, scope::read_history(path(scope::history_file_name), scope_settings.width), start);

    refresh_station_lists();
    wiki_text = load_wiki_text(path(kWikiFile));
}

App::~App() {
    stop_->store(true);
    link_.reset();
}

std::filesystem::path App::path(std::string_view name) const {
    return env_.data_dir.empty() ? std::filesystem::path(name) : env_.data_dir / name;
}

std::ostream& App::out() const { return env_.out ? *env_.out : std::cout; }
std::ostream& App::err() const { return env_.err ? *env_.err : std::cerr; }

void App::apply_settings(const database::StoredSettings& s) {
    settings = s;
    static_cast<database::RadioSettings&>(radio) = s;
    load_active_vfo(radio);
    last_sent_frequency = radio.frequency;
    for (const auto& traits : kWindows) {
        auto& w = window(traits.id);
        if (traits.key_index == kNotStored) {
            w.size[0] = traits.layout.width;
            w.size[1] = traits.layout.height;
            continue;
        }
        const auto& g = s.window(traits.id);
        w.size[0] = g.width;
        w.size[1] = g.height;
        w.position[0] = g.x;
        w.position[1] = g.y;
        if (!traits.visibility_key.empty()) w.visible = s.shows(traits.id);
    }
}

database::StoredSettings App::stored_settings() const {
    database::StoredSettings s;
    static_cast<database::ProgramSettings&>(s) = settings;
    static_cast<database::RadioSettings&>(s) = radio;
    s.scope_waterfall_offset = scope.waterfall_offset;
    s.scope_waterfall_gain = scope.waterfall_gain;
    s.scope_waterfall_palette = scope.waterfall_palette;
    s.scope_waterfall_width = scope.width;
    s.scope_waterfall_height = scope.rows;
    for (auto id : kStoredWindows) {
        const auto& w = window(id);
        s.window(id) = {w.size[0], w.size[1], w.position[0], w.position[1]};
        if (!window_traits(id).visibility_key.empty()) s.shows(id) = w.visible;
    }
    return s;
}

void App::save_all() {
    // Nothing else would tell that the values of this run are lost.
    if (auto st = database::save_settings(path(kDatabaseFile), database::settings_to_pairs(stored_settings()));
        !st.ok()) {
        err() << "Échec de la sauvegarde des réglages : " << st.error() << std::endl;
    }
    if (!scope::write_history(path(scope::history_file_name), scope.history)) {
        err() << "Échec de la sauvegarde de l'historique du waterfall." << std::endl;
    }
}

void App::refresh_ports() {
    if (auto ports = env_.list_ports()) port_list = std::move(*ports);
}

void App::reload_wiki_text() {
    if (auto text = read_wiki_file(path(kWikiFile))) wiki_text = std::move(*text);
}

// --- connection ---

std::optional<std::string> App::connect() {
    // A manual connection and the reconnection timer never both connect.
    reconnect_at.reset();
    if (radio.connected) return std::nullopt;
    // The port opens exclusively, so the previous link (already told to stop, and
    // done within its start pause or the commands still queued before its
    // Disconnect) must have let it go first.
    link_.reset();
    auto [commands_tx, commands_rx] = make_channel<comm::RadioCommand>();
    auto [events_tx, events_rx] = make_channel<comm::RadioEvent>();
    // A flag of this connection's own: a worker still finishing after a disconnection
    // keeps its own set flag, whatever the next connection does.
    auto stop = std::make_shared<std::atomic<bool>>(false);
    const std::string bridge = trimmed(settings.proxy_port_name);
    comm::LinkConfig config;
    config.port_name = connection_port();
    config.baud_rate = settings.baud_rate;
    config.radio_address = comm::model_info(settings.selected_radio).address;
    config.window = frequency_range();
    if (!bridge.empty()) config.bridge_port = bridge;
    config.commands = std::move(commands_rx);
    config.events = std::move(events_tx);
    config.bridge_commands = commands_tx;
    config.stop = stop;
    config.repaint = env_.repaint;
    config.clock = clock_;
    auto result = env_.start_link(std::move(config));
    if (!result.handle) return result.error;
    stop_ = std::move(stop);
    commands_ = std::move(commands_tx);
    events_ = std::move(events_rx);
    link_ = std::move(result.handle);
    bridge_error_shown_ = false;
    radio.connected = true;
    radio.radio_alive = false;
    status_text = std::string(kReadyText);  // a notice of the lost link no longer holds
    window(WindowId::Config).visible = false;
    return std::nullopt;
}

void App::disconnect() {
    reconnect_at.reset();
    if (radio.transmitting) {
        send(comm::cmd::SetPtt{false});
        radio.transmitting = false;
    }
    if (commands_) commands_->send(comm::cmd::Disconnect{});
    stop_->store(true);
    radio.connected = false;
    radio.radio_alive = false;
    commands_.reset();
    events_.reset();
}

bool App::send(const comm::RadioCommand& command) { return commands_ && commands_->send(command); }

void App::collect_finished_links() {
    if (!radio.connected && link_ && link_->finished()) link_.reset();
}

void App::push_full_state() {
    radio.radio_alive = true;
    reconnect_budget = 0;
    for (const auto& c : full_state_commands(radio)) send(c);
}

// --- frame loop ---

bool App::before_draw() {
    const auto t = now();
    bool changed = false;
    // Frequency throttle: at most one SetFrequency per 50 ms, always the latest value.
    if (radio.connected && radio.radio_alive && radio.frequency != last_sent_frequency) {
        if (t - last_frequency_send >= kFrequencyThrottle) {
            send(comm::cmd::SetFrequency{radio.frequency});
            last_sent_frequency = radio.frequency;
            last_frequency_send = t;
        } else {
            repaint().request_repaint_after(std::chrono::milliseconds(10));
        }
    }
    // Automatic reconnection after a lost link armed by "Allumer".
    if (reconnect_at) {
        if (t < *reconnect_at) {
            repaint().request_repaint_after(std::chrono::milliseconds(100));
        } else {
            reconnect_at.reset();
            changed = true;
            if (auto error = connect()) {
                err() << "Échec reconnexion automatique : " << *error << std::endl;
                status_text = "Échec reconnexion automatique : " + *error;
                reconnect_budget = 0;
            }
        }
    }
    bool swept = false;
    changed = drain_events(swept) || changed;
    changed = drain_eibi_status() || changed;
    // The bridge's open error is shown while the link stays up.
    if (link_ && radio.connected && !bridge_error_shown_ && link_->bridge_tried()) {
        bridge_error_shown_ = true;
        if (auto e = link_->bridge_error()) {
            status_text = *e;
            changed = true;
        }
    }
    collect_finished_links();
    only_sweeps_changed_ = swept && !changed;
    return changed || swept;
}

bool App::drain_events(bool& swept) {
    swept = false;
    if (!events_) return false;
    std::optional<std::string> lost;
    bool any = false, frequency_changed = false;
    const RadioState before = radio;
    comm::RadioEvent event;
    while (events_ && events_->try_recv(event) == RecvStatus::Value) {
        any = true;
        if (auto* l = std::get_if<comm::ev::LinkLost>(&event)) {
            lost = l->text;
            continue;
        }
        if (!radio.radio_alive) push_full_state();
        if (auto* sweep = std::get_if<comm::ev::ScopeData>(&event)) {
            scope::push_sweep(scope, sweep->sweep);
            swept = true;
            continue;
        }
        frequency_changed |= apply_event(radio, event, now());
    }
    if (lost) {
        if (reconnect_budget > 0) {
            --reconnect_budget;
            disconnect();
            status_text = std::string(kReconnectingText);
            reconnect_at = now() + kReconnectDelay;
        } else {
            disconnect();
            status_text = *lost;
        }
    }
    if (frequency_changed) refresh_station_lists();
    if (any) repaint().request_repaint();
    return lost.has_value() || frequency_changed || !(radio == before);
}

void App::space_key(bool pressed) {
    if (!radio.radio_alive) return;
    bool next = radio.transmitting;
    if (radio.tx_lock) {
        if (pressed) next = !radio.transmitting;
    } else if (pressed && !radio.transmitting) {
        next = true;
    } else if (!pressed && radio.transmitting) {
        next = false;
    }
    if (next == radio.transmitting) return;
    space_holds_transmission_ = next && !radio.tx_lock;
    radio.transmitting = next;
    stamp_user_action();
    if (radio.connected) send(comm::cmd::SetPtt{next});
    repaint().request_repaint();
}

void App::space_released() {
    const bool held = space_holds_transmission_;
    space_holds_transmission_ = false;
    if (held && radio.transmitting && !radio.tx_lock) space_key(false);
}

void App::set_frequency(std::uint64_t hz) {
    const auto f = frequency_range().clamp(hz);
    if (f == radio.frequency) return;
    radio.frequency = f;
    (radio.active_vfo ? radio.frequency_b : radio.frequency_a) = f;
    stamp_user_action();
    refresh_station_lists();
}

void App::refresh_station_lists() {
    auto lists = database::station_lists(path(kDatabaseFile), eibi_search_text, radio.frequency);
    search_results = std::move(lists.search_results);
    nearby_stations = std::move(lists.nearby_stations);
}

void App::tune_preset(std::uint64_t hz, std::uint8_t mode) {
    set_frequency(hz);
    last_sent_frequency = hz;
    radio.mode = mode;
    (radio.active_vfo ? radio.mode_b : radio.mode_a) = mode;
    stamp_user_action();
    if (radio_answering()) {
        send(comm::cmd::SetFrequency{radio.frequency}) && send(comm::cmd::SetMode{mode, radio.filter}) &&
            send(comm::cmd::SetDataMode{radio.is_data_mode});
    }
    refresh_station_lists();
}

void App::recall_memory(const database::Memory& m) {
    auto& r = radio;
    // A memory stored for another model may lie outside this one's range.
    const auto hz = frequency_range().clamp(m.frequency);
    r.frequency = hz;
    last_sent_frequency = hz;
    const auto mode = static_cast<std::uint8_t>(m.mode);
    if (r.active_vfo) {
        r.frequency_b = hz, r.mode_b = mode, r.filter_b = m.filter, r.is_data_mode_b = m.is_data;
    } else {
        r.frequency_a = hz, r.mode_a = mode, r.filter_a = m.filter, r.is_data_mode_a = m.is_data;
    }
    r.mode = mode;
    r.is_data_mode = m.is_data;
    r.filter = m.filter;
    r.preamp = m.preamp;
    stamp_user_action();
    if (radio_answering()) {
        send(comm::cmd::SetFrequency{hz});
        send(comm::cmd::SetMode{mode, m.filter});
        send(comm::cmd::SetDataMode{m.is_data});
        send(comm::cmd::SetPreamp{m.preamp});
    }
    refresh_station_lists();
}

void App::reload_memories() { memories = database::load_memories(path(kDatabaseFile)); }

void App::memory_form_confirm() {
    auto& f = memory_form;
    if (!database::form_is_valid(f)) return;
    auto memory = database::memory_from_form(f);
    database::Status st = database::Status::success();
    if (f.editing_id) {
        memory.id = *f.editing_id;
        st = database::update_memory(path(kDatabaseFile), memory);
    } else {
        st = database::insert_memory(path(kDatabaseFile), memory);
    }
    if (!st.ok()) {
        // The form keeps what was typed, so the entry is not lost with the error.
        memory_form_error = "Erreur : " + st.error();
        return;
    }
    memory_form_error.clear();
    f.editing_id.reset();
    reload_memories();
    database::clear_entry(f);
}

void App::memory_form_cancel() {
    memory_form.editing_id.reset();
    memory_form_error.clear();
    database::clear_entry(memory_form);
}

void App::memory_form_capture() {
    database::capture_into_form(memory_form, radio.frequency,
                                comm::mode_from_byte(radio.mode).value_or(comm::OperatingMode::Usb),
                                radio.is_data_mode, radio.filter, radio.preamp);
}

void App::memory_form_edit(const database::Memory& memory) {
    memory_form_error.clear();
    database::start_editing(memory_form, memory);
}

void App::memory_delete(std::int32_t id) {
    (void)database::delete_memory(path(kDatabaseFile), id);
    reload_memories();
}

void App::start_eibi_download() {
    if (eibi_status_rx_) return;
    auto [tx, rx] = make_channel<std::string>();
    eibi_status_rx_ = std::move(rx);
    database::EibiDownloadConfig config;
    config.season = database::eibi_season(clock_->utc_seconds());
    config.url = database::eibi_url(database::load_settings(path(kDatabaseFile)), config.season);
    config.database = path(kDatabaseFile);
    config.status = std::move(tx);
    config.repaint = env_.repaint;
    eibi_download_ = database::start_eibi_download(std::move(config));
}

bool App::drain_eibi_status() {
    if (!eibi_status_rx_) return false;
    bool changed = false;
    std::string text;
    RecvStatus st;
    while ((st = eibi_status_rx_->try_recv(text)) == RecvStatus::Value) {
        eibi_status = text;
        changed = true;
    }
    if (st == RecvStatus::Closed) {
        eibi_status_rx_.reset();
        eibi_download_.join();
        changed = true;
    }
    return changed;
}

void App::csv_export(CsvTable table) {
    database::Status st = database::Status::success();
    const char* done = "";
    switch (table) {
        case CsvTable::Settings:
            st = database::export_settings_csv(path(kDatabaseFile), path(csv_settings_file));
            done = "Réglages exportés !";
            break;
        case CsvTable::Memories:
            st = database::export_memories_csv(path(kDatabaseFile), path(csv_memories_file));
            done = "Mémoires exportées !";
            break;
        case CsvTable::Eibi:
            st = database::export_eibi_csv(path(kDatabaseFile), path(csv_eibi_file));
            done = "EiBi exportée !";
            break;
    }
    csv_status = st.ok() ? std::string(done) : "Erreur : " + st.error();
}

void App::csv_import(CsvTable table) {
    database::Status st = database::Status::success();
    switch (table) {
        case CsvTable::Settings:
            st = database::import_settings_csv(path(kDatabaseFile), path(csv_settings_file));
            if (!st.ok()) break;
            csv_status = "Réglages importés !";
            apply_imported_settings();
            return;
        case CsvTable::Memories:
            st = database::import_memories_csv(path(kDatabaseFile), path(csv_memories_file));
            if (!st.ok()) break;
            csv_status = "Mémoires restaurées !";
            reload_memories();
            return;
        case CsvTable::Eibi:
            st = database::import_eibi_csv(path(kDatabaseFile), path(csv_eibi_file));
            if (!st.ok()) break;
            csv_status = "EiBi importée !";
            refresh_station_lists();
            return;
    }
    csv_status = "Erreur : " + st.error();
}

void App::apply_imported_settings() {
    // The whole table, not only what the file held: the exit save writes every
    // key from the running values, so anything left out here would be undone.
    const auto map = database::load_settings(path(kDatabaseFile));
    const auto stored = database::settings_from_map(map, settings.port_name);
    apply_settings(stored);
    apply_scope_settings(stored);
    // The windows move to the imported geometry at the next frame.
    for (auto id : kStoredWindows) window(id).open = false;
    keyer_visible = stored.shows(WindowId::Keyer);
    // An imported frequency takes effect as typed in the VFO panel: clamped to the model's range.
    if (const auto values = database::settings_to_apply(map); values.frequency)
        set_frequency(*values.frequency < 0 ? 0 : static_cast<std::uint64_t>(*values.frequency));
    stamp_user_action();
    // A radio that is listening gets the imported state, or its next reports
    // would bring its own values back into the program.
    if (radio_answering())
        for (const auto& c : full_state_commands(radio)) send(c);
    refresh_station_lists();
}

void App::apply_scope_settings(const database::StoredSettings& s) {
    const auto settings = scope::clamp_scope_size({s.scope_waterfall_width, s.scope_waterfall_height,
                                                   s.scope_waterfall_offset, s.scope_waterfall_gain,
                                                   s.scope_waterfall_palette});
    if (settings.width != scope.width || settings.rows != scope.rows) {
        // Rows of another width cannot be drawn at this one, as when the radio changes it.
        auto history = settings.width == scope.width ? std::move(scope.history) : scope::ScopeHistory{};
        const auto texture = scope.texture_id;
        scope = scope::make_scope_model(settings, std::move(history), now());
        scope.texture_id = texture;  // the view still owns it and replaces it at the next upload
        scope.texture_dirty = true;
        return;
    }
    scope.waterfall_offset = settings.offset;
    scope.waterfall_gain = settings.gain;
    scope.waterfall_palette = settings.palette;
    scope::regenerate_waterfall(scope);
}

void App::reset_window_layout() {
    for (auto id : kStoredWindows) {
        auto& w = window(id);
        const auto& layout = window_traits(id).layout;
        w.size[0] = layout.width;
        w.size[1] = layout.height;
        w.position[0] = layout.x;
        w.position[1] = layout.y;
        w.open = false;
    }
    for (auto id : {WindowId::Vfo, WindowId::Mid, WindowId::Right, WindowId::Scope, WindowId::Clock, WindowId::Menu,
                    WindowId::Keyer, WindowId::Memories})
        window(id).visible = true;
    keyer_visible = true;
    save_all();
}

void App::shutdown() {
    eibi_download_.request_stop();  // ends while the settings are saved
    disconnect();
    save_all();
    // Every worker has been told to stop; wait so none outlives what it uses.
    // A download in progress is cut short rather than waited for.
    eibi_download_.stop_and_join();
    link_.reset();
}

}  // namespace veltrana::app
