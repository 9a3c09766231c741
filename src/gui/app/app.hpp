#pragma once
// The application object: the radio mirror, the stored values, the windows'
// records, the connection and the timed jobs of each frame. GUI thread only;
// it includes no toolkit header, so the frame rules are tested headless.
#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "comm/civ.hpp"
#include "comm/link_worker.hpp"
#include "comm/radio_messages.hpp"
#include "common/channel.hpp"
#include "common/clock.hpp"
#include "common/repaint.hpp"
#include "database/eibi.hpp"
#include "database/eibi_download.hpp"
#include "database/memories.hpp"
#include "database/memory_form.hpp"
#include "database/stored_settings.hpp"
#include "gui/app/radio_state.hpp"
#include "gui/app/windows.hpp"
#include "gui/scope/scope_model.hpp"

namespace veltrana::app {

inline constexpr std::string_view kVersionText = "16.0.0";
inline constexpr std::string_view kReadyText = "Prêt (memories.db actif)";
inline constexpr std::string_view kReconnectingText = "Réaffectation USB... Reconnexion dans 1.5s";
inline constexpr Duration kFrequencyThrottle = std::chrono::milliseconds(50);
inline constexpr Duration kReconnectDelay = std::chrono::milliseconds(1500);

std::string main_window_title();  // "Veltrana --Tarnell-- - V16.0.0"

// True only the first time it is asked: the call launcher's saved visibility applies once.
bool take_keyer_first_frame();

// What the App needs from the outside world; every piece can be replaced by a test.
struct AppEnvironment {
    std::filesystem::path data_dir;  // empty: the working directory
    const Clock* clock = nullptr;    // null: the system clock
    std::shared_ptr<Repainter> repaint;
    std::function<std::optional<std::vector<std::string>>()> list_ports;  // null: the system's ports
    std::function<comm::StartResult(comm::LinkConfig)> start_link;       // null: comm::start_link
    std::ostream* out = nullptr;  // null: std::cout
    std::ostream* err = nullptr;  // null: std::cerr
};

class App {
public:
    explicit App(AppEnvironment env);
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // --- connection ---
    std::optional<std::string> connect();
    void disconnect();
    // Queues a command for the link worker; false when no link is open.
    bool send(const comm::RadioCommand& command);
    bool radio_answering() const { return radio.connected && radio.radio_alive; }

    // --- frame loop: throttle, reconnection, events (run before drawing) ---
    // Returns whether anything it did may change what the windows show (an event
    // that changed the state, a sweep, a status text, a reconnection): an update
    // that only took unchanged poll replies needs no new picture.
    bool before_draw();
    // Whether the last update's only news were sweeps, which only the scope
    // window shows.
    bool only_sweeps_changed() const { return only_sweeps_changed_; }
    // Space bar as push-to-talk (press or release); the caller checks focus.
    void space_key(bool pressed);
    // The space bar came up, wherever, or the program lost the keyboard focus:
    // ends a transmission that a held space bar started (`tx_lock` off), and
    // nothing else.
    void space_released();

    // --- tuning ---
    comm::FrequencyRange frequency_range() const { return comm::frequency_range(settings.selected_radio); }
    void set_frequency(std::uint64_t hz);
    void stamp_user_action() { radio.last_user_action = now(); }
    void refresh_station_lists();
    // Tunes and sets the mode in one go (band buttons, EiBi rows).
    void tune_preset(std::uint64_t hz, std::uint8_t mode);
    // Tunes the radio to a memory's frequency, mode, DATA flag, filter and preamp.
    void recall_memory(const database::Memory& memory);
    void reload_memories();

    // --- memory manager form ---
    void memory_form_confirm();
    void memory_form_cancel();
    void memory_form_capture();
    void memory_form_edit(const database::Memory& memory);
    void memory_delete(std::int32_t id);

    // --- EiBi download ---
    void start_eibi_download();
    bool eibi_download_running() const { return eibi_status_rx_.has_value(); }

    // --- CSV backups: each sets csv_status ---
    enum class CsvTable { Settings, Memories, Eibi };
    void csv_export(CsvTable table);
    void csv_import(CsvTable table);

    // --- layout and settings ---
    FloatingWindow& window(WindowId id) { return windows[index_of(id)]; }
    const FloatingWindow& window(WindowId id) const { return windows[index_of(id)]; }
    void reset_window_layout();
    database::StoredSettings stored_settings() const;
    // Saves the settings, then the waterfall history.
    void save_all();
    // Exit: transmitter off and link closed first, then the save; waits for the link threads.
    void shutdown();
    void refresh_ports();
    void reload_wiki_text();

    std::filesystem::path path(std::string_view name) const;
    SteadyTime now() const { return clock_->now(); }
    const Clock& clock() const { return *clock_; }
    Repainter& repaint() { return *env_.repaint; }
    std::ostream& out() const;
    std::ostream& err() const;

    // --- state (the names are those of the values they hold) ---
    RadioState radio;
    database::ProgramSettings settings;  // the program's stored choices, as stored
    // Demo mode: the simulator's port, used for this run only and never saved.
    std::optional<std::string> demo_port;
    const std::string& connection_port() const { return demo_port ? *demo_port : settings.port_name; }
    std::vector<std::string> port_list;

    std::array<FloatingWindow, kWindowCount> windows{};
    bool keyer_visible = false;  // the call launcher's own visibility flag
    std::optional<std::string> focused_window, last_focused_window;

    scope::ScopeModel scope;
    std::vector<database::Memory> memories;
    database::MemoryForm memory_form;
    std::string memory_form_error;  // why the last confirm stored nothing; empty after a success

    // Bands / memories / EiBi panel.
    std::uint8_t panel_tab = 0;    // 0 bands, 1 memories, 2 EiBi
    std::uint8_t expand_request = 2;  // 0 collapse all, 1 expand all, 2 none
    std::string eibi_search_text;
    std::vector<database::EibiEntry> search_results;
    std::vector<database::EibiEntry> nearby_stations;
    std::string eibi_status;  // latest text of the download

    // CSV window.
    std::string csv_settings_file = "settings_backup.csv";
    std::string csv_memories_file = "memories_backup.csv";
    std::string csv_eibi_file = "eibi_backup.csv";
    std::string csv_status = "En attente...";
    std::string wiki_text;

    std::string status_text{kReadyText};
    unsigned reconnect_budget = 0;
    std::optional<SteadyTime> reconnect_at;
    std::uint64_t last_sent_frequency = 0;
    SteadyTime last_frequency_send{};

    // VFO panel values that the window-level input shares with the panel.
    float knob_angle = 0, knob_accumulator = 0;
    bool frequency_display_hovered = false;

private:
    void push_full_state();
    void apply_settings(const database::StoredSettings& s);
    // After a settings import: the running state rebuilt from the whole table.
    void apply_imported_settings();
    void apply_scope_settings(const database::StoredSettings& s);
    bool drain_events(bool& swept);  // whether the state changed; `swept` whether a sweep came
    void collect_finished_links();

    AppEnvironment env_;
    const Clock* clock_;
    std::optional<Sender<comm::RadioCommand>> commands_;
    std::optional<Receiver<comm::RadioEvent>> events_;
    // The current connection's stop flag; each connection has its own.
    std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(true);
    bool drain_eibi_status();  // whether a status text arrived or the download ended

    std::optional<Receiver<std::string>> eibi_status_rx_;
    database::EibiDownload eibi_download_;
    std::unique_ptr<comm::LinkHandle> link_;
    bool bridge_error_shown_ = false;
    bool only_sweeps_changed_ = false;
    bool space_holds_transmission_ = false;  // started by a press of the space bar, held
};

}  // namespace veltrana::app
