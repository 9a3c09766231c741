#pragma once
// The application object: it composes the radio mirror and its session, the
// stored choices, the stations (memories, EiBi, CSV), the scope and the windows'
// records, and runs the timed jobs of each frame. GUI thread only; it includes
// no toolkit header, so the frame rules are tested headless.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "comm/civ.hpp"
#include "comm/link_worker.hpp"
#include "comm/radio_messages.hpp"
#include "comm/radio_server.hpp"
#include "common/clock.hpp"
#include "common/repaint.hpp"
#include "common/version.hpp"
#include "database/stored_settings.hpp"
#include "gui/app/call_launcher.hpp"
#include "gui/app/cluster_client.hpp"
#include "gui/app/cw_keyer.hpp"
#include "gui/app/network_audio_player.hpp"
#include "gui/app/radio_detection.hpp"
#include "gui/app/radio_session.hpp"
#include "gui/app/radio_state.hpp"
#include "gui/app/stations.hpp"
#include "gui/app/window_layout.hpp"
#include "gui/app/windows.hpp"
#include "gui/scope/scope_model.hpp"
#include "platform/audio.hpp"
#include "platform/secret_store.hpp"

namespace veltrana::app {

inline constexpr std::string_view kVersionText = VELTRANA_VERSION;
// Supplies the network password for unattended starts and tests (read, never stored).
inline constexpr const char* kNetworkPasswordVariable = "VELTRANA_NETWORK_PASSWORD";

std::string main_window_title();

// `veltrana --add-server-user NAME`: the password is the first line of `in`; the
// user's salted hash goes into `db` (memories.db). The exit status, with the
// reason on `err` in French when it is not 0.
int add_server_user_command(const std::string& name, std::istream& in, std::ostream& err,
                            const std::filesystem::path& db);
  // "Veltrana --Tarnell-- - V16.0.0"

// What the App needs from the outside world; every piece can be replaced by a test.
struct AppEnvironment {
    std::filesystem::path data_dir;  // empty: the working directory
    const Clock* clock = nullptr;    // null: the system clock
    std::shared_ptr<Repainter> repaint;
    std::function<std::optional<std::vector<std::string>>()> list_ports;  // null: the system's ports
    std::function<comm::StartResult(comm::LinkConfig)> start_link;       // null: comm::start_link
    std::ostream* out = nullptr;  // null: std::cout
    std::ostream* err = nullptr;  // null: std::cerr
    std::shared_ptr<platform::AudioOutput> audio;                 // null: no audio output
    std::function<std::optional<std::string>()> choose_mp3;      // null: the native file dialog
    // The screens' usable areas, the main one first; null or empty: kFallbackScreen.
    std::function<std::vector<ScreenArea>()> screens;
    // The DX cluster's clock (its spots' ages, the client's back-off); null: the one
    // above. A test of the whole program moves it alone, the radio link keeping time.
    const Clock* cluster_clock = nullptr;
    // Where the network password may be remembered; null: the system's (secret_store.hpp).
    std::shared_ptr<platform::SecretStore> secret_store;
};

class App {
    // Declared first: the members below are built from it.
    AppEnvironment env_;
    const Clock* clock_;

public:
    explicit App(AppEnvironment env);
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // --- connection (the session does the work; connecting also closes the settings window) ---
    std::optional<std::string> connect();
    void disconnect() { session.disconnect(); }
    bool send(const comm::RadioCommand& command) { return session.send(command); }
    bool radio_answering() const { return session.answering(); }

    // --- frame loop: throttle, reconnection, events (run before drawing) ---
    // Returns whether anything it did may change what the windows show (an event
    // that changed the state, a sweep, a status text, a reconnection): an update
    // that only took unchanged poll replies needs no new picture.
    bool before_draw();
    // Whether the last update's only news were sweeps, which only the scope
    // window shows.
    bool only_sweeps_changed() const { return only_sweeps_changed_; }
    // Whether a meter reading changed in the last update, and whether sweeps and
    // meter readings were all it brought (the scope window and the meters' window
    // show them).
    bool meters_changed() const { return meters_changed_; }
    bool sweeps_changed() const { return swept_; }
    bool only_sweeps_and_meters_changed() const { return only_sweeps_and_meters_changed_; }
    // The whole seconds left before the transmit time-out ends the transmission, in
    // its last 10 seconds (the main bar shows them); absent otherwise.
    std::optional<int> tx_countdown() const;
    // The time-out's notice, in the first seconds after it ended a transmission
    // (the main bar shows it in place of the connection state); absent otherwise.
    std::optional<std::string> fresh_tx_notice() const;
    // Space bar as push-to-talk (press or release); the caller checks focus.
    void space_key(bool pressed);
    // The space bar came up, wherever, or the program lost the keyboard focus:
    // ends a transmission that a held space bar started (`tx_lock` off), and
    // nothing else.
    void space_released();

    // --- tuning and the VFO, mode and split controls ---
    // Each changes the mirror, stamps the user's action and sends its commands only
    // while the radio answers (the frequency goes through the throttle instead).
    comm::FrequencyRange frequency_range() const { return comm::frequency_range(settings.selected_radio); }
    const comm::RadioModelInfo& model() const { return comm::model_info(settings.selected_radio); }
    // The model choice: its default baud rate, and VFO frequencies it cannot tune moved
    // to its home frequency. Takes effect on the radio at the next connection.
    void select_model(comm::RadioModel model);
    void set_frequency(std::uint64_t hz);
    // Selects VFO A or B (the radio's 07 00 / 07 01); "A / B" selects the other one.
    void select_vfo(bool vfo_b);
    // "A = B": the active VFO copied into the other one.
    void equalize_vfo();
    void set_split(bool on);
    // The mode of the active VFO, sent with its filter and then its DATA flag.
    void set_mode(std::uint8_t mode);
    void set_filter(std::uint8_t filter);
    void set_data_mode(bool on);
    void stamp_user_action() { radio.last_user_action = now(); }
    void refresh_station_lists() { stations.refresh_station_lists(radio.vfo().frequency); }
    // Tunes and sets the mode in one go (band buttons, EiBi rows).
    void tune_preset(std::uint64_t hz, std::uint8_t mode);
    // Tunes the radio to a memory's frequency, mode, DATA flag, filter and preamp.
    void recall_memory(const database::Memory& memory);

    // --- EiBi download and CSV backups ---
    void start_eibi_download() { stations.start_eibi_download(clock_->utc_seconds()); }
    using CsvTable = Stations::CsvTable;
    // The settings export writes the running settings (saved first: a first
    // session has nothing in the table yet).
    void csv_export(CsvTable table);
    // A settings import rebuilds the running state from the whole table.
    void csv_import(CsvTable table);

    // --- layout and settings ---
    FloatingWindow& window(WindowId id) { return windows[index_of(id)]; }
    const FloatingWindow& window(WindowId id) const { return windows[index_of(id)]; }
    // Every window back to the default layout of the main screen as it is now.
    void reset_window_layout();
    // Before a window is placed at its recorded geometry: that geometry moved
    // inside the screens there are now.
    void fit_on_screen(WindowId id);
    std::vector<ScreenArea> screens() const;
    database::StoredSettings stored_settings() const;
    // The whole settings store (the call launcher saves on each change). It
    // does not wait out another program's lock: a failed save is said in the
    // main bar and tried again a little later.
    void save_settings();
    // Saves the settings, then the waterfall history.
    void save_all();
    // The main window was closed: transmitter off and link closed first, then
    // the save. False when it failed: the main bar says so and the window
    // stays, once; the next call ends the program whatever the save gives.
    bool close_for_exit();
    // Exit: the same steps when close_for_exit has not run, without keeping
    // any window; then waits for the link threads.
    void shutdown();
    // What could not be read or saved of memories.db, in French; empty when
    // all is well. The main bar shows it.
    std::string store_notice() const;
    void refresh_ports();
    void reload_wiki_text();

    std::filesystem::path path(std::string_view name) const;
    SteadyTime now() const { return clock_->now(); }
    const Clock& clock() const { return *clock_; }
    const Clock& cluster_clock() const { return env_.cluster_clock ? *env_.cluster_clock : *clock_; }
    Repainter& repaint() { return *env_.repaint; }
    std::ostream& out() const;
    std::ostream& err() const;

    // --- state ---
    RadioState radio;
    database::ProgramSettings settings;  // the program's stored choices, as stored
    RadioSession session;
    Stations stations;
    scope::ScopeModel scope;
    DxSpots spots;  // the DX cluster's, drawn on the scope and listed with the stations
    // Its loop runs only while its window is shown.
    CallLauncher call_launcher;
    // The radio's audio when it is on the network.
    NetworkAudioPlayer network_audio;
    // The radio's USB sound card while it is served.
    ServerSoundDevices server_sound;
    CwKeyer cw_keyer;
    // The "Détecter" search of the communication window; connecting waits for its end.
    RadioDetection detection;
    // Starts it on the serial port: the current rate first, then the others of the list.
    void start_detection();
    // Demo mode: the simulator's port, used for this run only and never saved.
    std::optional<std::string> demo_port;
    const std::string& connection_port() const { return demo_port ? *demo_port : settings.port_name; }
    // The network link is chosen and the model has a network port.
    bool uses_network() const;
    std::string network_address() const;  // "HOST:PORT", for the main bar
    std::optional<comm::NetworkTarget> network_target() const;
    // The network password: VELTRANA_NETWORK_PASSWORD when set (read, never
    // stored), else the one typed in the communication window, else the one of the
    // system's secret store for this user and radio. Typed or read from the store,
    // it is kept for this run only, never in memories.db, a CSV backup or a log.
    std::string network_password;
    std::string effective_network_password() const;
    // "Mémoriser dans le trousseau du système": a typed password goes into the
    // store at the next connection.
    bool remember_network_password = false;
    // nullopt when the system's store answers, else why not (French). Asked once,
    // then again after each save or erase and at each network connection.
    const std::optional<std::string>& secret_store_unavailable();
    // Erases the stored password of this user and radio, and forgets it for the run.
    void forget_network_password();
    // What the store did last, in French, for the communication window; empty before.
    std::string secret_notice;
    // No password anywhere at the last connection: the communication window asks for it.
    bool network_password_wanted = false;
    // The radio's address is not a local one: the warning that the protocol is not encrypted.
    bool network_address_outside() const;
    std::vector<std::string> port_list;

    // The radio served to network clients while it is on a serial port (off until
    // `server_enabled`): its users, from memories.db, and what the link worker is
    // told at each frame (a connection in progress follows a change at once).
    std::vector<comm::net::ServerUser> server_users;
    std::shared_ptr<comm::RadioServerControl> server_control = std::make_shared<comm::RadioServerControl>();
    // Adds the user (or replaces its password) and saves it; the reason in French when it cannot.
    std::optional<std::string> add_server_user(const std::string& name, const std::string& password);
    void remove_server_user(const std::string& name);
    // The server's settings from the program's, or why they cannot serve (`error`); nullopt when off.
    std::optional<comm::RadioServerSettings> server_settings(std::string* error = nullptr) const;

    std::array<FloatingWindow, kWindowCount> windows{};
    bool keyer_visible = false;  // the call launcher's own visibility flag
    std::optional<std::string> focused_window, last_focused_window;
    std::string wiki_text;

private:
    // The user's commands go only to a radio that answers; until then the state
    // push on first contact brings it in line.
    void send_if_answering(std::initializer_list<comm::RadioCommand> commands);
    void apply_settings(const database::StoredSettings& s);
    // After a settings import: the running state rebuilt from the whole table.
    void apply_imported_settings();
    void apply_scope_settings(const database::StoredSettings& s);
    // The search's outcome: the model, rate and address it found become the settings.
    void apply_detection(const comm::ProbeOutcome& outcome);
    // Empty on success, else why the settings or the history were not saved.
    std::optional<std::string> save_everything(int busy_timeout_ms);
    bool save_settings_waiting(int busy_timeout_ms);

    platform::SecretStore& secret_store();
    platform::SecretKey network_secret_key() const;
    // Before a network connection: false when there is no password to send, and
    // the communication window now asks for one.
    bool find_network_password();
    std::optional<std::optional<std::string>> secret_store_state_;
    // The store's password, read at a connection, for this run and this key only.
    std::string stored_password_;
    std::optional<platform::SecretKey> stored_key_;
    std::optional<platform::SecretKey> refused_key_;  // its stored password was refused this run

    // memories.db could not be read at start: its settings were not loaded,
    // so nothing is written over them (nor anything else) this run.
    bool store_unreadable_ = false;
    std::string start_notice_;
    std::string save_notice_;
    std::optional<SteadyTime> save_retry_at_;
    bool exit_warned_ = false;  // the user was told that the exit save failed
    bool exit_done_ = false;    // the exit save ran (or was given up)

    bool only_sweeps_changed_ = false;
    bool meters_changed_ = false;
    bool swept_ = false;
    bool only_sweeps_and_meters_changed_ = false;
    bool space_holds_transmission_ = false;  // started by a press of the space bar, held
    void update_server_control();
    std::optional<comm::RadioServerSettings> server_told_;
    bool server_users_changed_ = true;
};

}  // namespace veltrana::app
