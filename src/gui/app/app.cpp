/*
 * Glues the stored settings, the live radio state, the radio session and the program's helpers
 * (station lists, scope model, call launcher, network audio, radio server, detection) into one
 * object driven by the window loop. The constructor reads memories.db once, copies what it holds
 * into `settings` and `radio`, places the windows and rebuilds the scope from its history file.
 * `before_draw` runs once per frame: it retries failed saves, pushes server changes, steps the
 * session and every helper, and reports whether a frame is needed. User actions change the local
 * radio state first, then send commands only while the radio answers. The flag `store_unreadable_`
 * stops every write to memories.db for the run. `close_for_exit` has to run before `shutdown`
 * stops the workers.
 */
#include "gui/app/app.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>

#include "comm/network_address.hpp"
#include "comm/network_link.hpp"
#include "database/csv_backup.hpp"
#include "database/database.hpp"
#include "database/server_user_store.hpp"
#include "database/settings.hpp"
#include "database/value_text.hpp"
#include "gui/app/wiki_text.hpp"
#include "gui/scope/waterfall_history.hpp"
#include "platform/file_dialog.hpp"
#include "platform/serial.hpp"
#include "platform/udp.hpp"
#include "platform/utf8_path.hpp"

namespace veltrana::app {

namespace {

// One file holds the settings, the memories and the server users; each of them is reached through
// `path()`.
constexpr const char* kDatabaseFile = "memories.db";
constexpr const char* kWikiFile = "info.txt";
// A save that met another program's lock is tried again after this.
constexpr auto kSaveRetry = std::chrono::seconds(5);

// Gives every later user of `env_.repaint` an object it can call without a null check. The
// constructor writes the result back into `env_` before the other members are built from it.
std::shared_ptr<Repainter> or_null(std::shared_ptr<Repainter> repaint) {
    return repaint ? std::move(repaint) : std::make_shared<NullRepainter>();
}

}  // namespace

// A demo port always wins over the network. Otherwise the link type must be exactly "network" and
// the selected model must support network control.
bool App::uses_network() const {
    return !demo_port && settings.link_type == "network" && comm::model_info(settings.selected_radio).network;
}

std::string App::network_address() const {
    return std::string(database::trim_white_space(settings.network_host)) + ":" + std::to_string(settings.network_port);
}

// Order of precedence: the environment variable, then the password typed this run, then the
// keychain copy. The keychain copy counts only while its key still equals the current host and
// user, so editing either one makes it stop applying.
std::string App::effective_network_password() const {
    // For unattended starts and tests: read, never stored.
    if (const char* from_environment = std::getenv(kNetworkPasswordVariable)) return from_environment;
    if (!network_password.empty()) return network_password;
    // A mismatched or absent stored key gives an empty password.
    if (stored_key_ && *stored_key_ == network_secret_key()) return stored_password_;
    return {};
}

// The warning applies only when the network is actually used and the typed host is not a local
// address.
bool App::network_address_outside() const { return uses_network() && !comm::address_is_local(settings.network_host); }

// Created on first use and kept in `env_`, so a store passed in by the environment (a test, for
// instance) is never replaced.
platform::SecretStore& App::secret_store() {
    if (!env_.secret_store) env_.secret_store = platform::system_secret_store();
    return *env_.secret_store;
}

// The host is trimmed as in `network_address`, but the user name is not. A user typed with a
// trailing space is therefore a different key.
platform::SecretKey App::network_secret_key() const {
    return {std::string(database::trim_white_space(settings.network_host)), settings.network_user};
}

// Cached after the first question to the store. `forget_network_password` and
// `find_network_password` clear the cache so the next call asks again.
const std::optional<std::string>& App::secret_store_unavailable() {
    if (!secret_store_state_) secret_store_state_ = secret_store().unavailable();
    return *secret_store_state_;
}

// Only the cached copy and the refusal mark of the current host and user are dropped; the copies
// for other keys are left alone. The store's `erase` returns failure text or nothing, and that
// choice picks the notice.
void App::forget_network_password() {
    const auto key = network_secret_key();
    if (stored_key_ == key) {
        stored_password_.clear();
        stored_key_.reset();
    }
    if (refused_key_ == key) refused_key_.reset();
    remember_network_password = false;
    secret_store_state_.reset();
    // The keychain entry is erased even when nothing was cached for this key.
    if (auto failed = secret_store().erase(key)) {
        secret_notice = "⚠️ Mot de passe non effacé du trousseau : " + *failed;
    } else {
        secret_notice = "🗑 Mot de passe de " + key.user + "@" + key.host + " effacé du trousseau";
    }
}

// Returns true when a connection can be tried with a password. It looks in order at the
// environment (nothing is stored then), the typed password (saved to the keychain if asked), the
// cached keychain copy, and finally a fresh keychain read. Otherwise it flags
// `network_password_wanted`, opens the communication window and returns false.
bool App::find_network_password() {
    network_password_wanted = false;
    if (std::getenv(kNetworkPasswordVariable)) return true;
    const auto key = network_secret_key();
    secret_store_state_.reset();  // asked afresh below, or at the window's next look
    if (!network_password.empty()) {
        if (remember_network_password) {
            // A failed save does not stop the connection: the typed password is still used for
            // this session.
            if (auto failed = secret_store().save(key, network_password)) {
                secret_notice = "⚠️ Mot de passe non mémorisé (" + *failed + ") : gardé pour cette session";
            } else {
                secret_notice = "🔒 Mot de passe mémorisé dans le trousseau du système";
                if (refused_key_ == key) refused_key_.reset();
            }
        }
        return true;
    }
    // A copy already read for this same key is reused without asking the store again.
    if (stored_key_ == key && !stored_password_.empty()) return true;
    // The store's password the radio refused is not read again this run.
    auto loaded = refused_key_ == key ? platform::SecretLoad{platform::SecretLoad::Status::Missing, {}, {}}
                                      : secret_store().load(key);
    // A found but empty secret is handled like a missing one, so the user is asked instead of an
    // empty password being sent.
    if (loaded.status == platform::SecretLoad::Status::Found && !loaded.secret.empty()) {
        stored_password_ = std::move(loaded.secret);
        stored_key_ = key;
        secret_notice = "🔒 Mot de passe lu dans le trousseau du système";
        return true;
    }
    // Asked for in the communication window, and kept for the run once typed.
    network_password_wanted = true;
    window(WindowId::Config).visible = true;
    // The refusal notice set in `before_draw` stays in place instead of "no password" or "store
    // unavailable".
    if (refused_key_ == key) return false;  // its notice stays
    secret_notice = loaded.status == platform::SecretLoad::Status::Unavailable
                        ? "Trousseau du système indisponible (" + loaded.reason + ")"
                        : "Aucun mot de passe mémorisé pour " + key.user + "@" + key.host;
    return false;
}

// Without the network, the session target gets no network part at all. The password comes from
// `effective_network_password`, so the environment variable and the keychain copy reach the link
// this way.
std::optional<comm::NetworkTarget> App::network_target() const {
    if (!uses_network()) return std::nullopt;
    comm::NetworkTarget t;
    t.host = std::string(database::trim_white_space(settings.network_host));
    t.control_port = settings.network_port;
    t.user = settings.network_user;
    t.password = effective_network_password();
    t.computer = "veltrana";
    t.audio_rx = network_audio.receiver();
    t.rx_codec = receive_codec(settings.network_audio_codec);
    t.audio_tx = network_audio.sender();
    return t;
}

// Version text is appended to the fixed name.
std::string main_window_title() { return "Veltrana --Tarnell-- - V" + std::string(kVersionText); }

// `env_.repaint` is replaced with a non-null repainter inside `session`'s initializer. `stations`,
// `call_launcher` and `detection` read it afterwards, which holds only while `session` is declared
// before them, since members are built in declaration order.
App::App(AppEnvironment env)
    : env_(std::move(env)),
      clock_(env_.clock ? env_.clock : &SystemClock::instance()),
      session(
          radio, *clock_, (env_.repaint = or_null(env_.repaint)),
          env_.start_link ? env_.start_link
                          : RadioSession::StartLink([](comm::LinkConfig c) { return comm::start_link(std::move(c)); }),
          [this] {
              // Built afresh on each call. Settings changed after construction (port, rate,
              // rigctld, network) are therefore what the session gets. The rigctld port is passed
              // only while rigctld is enabled.
              return RadioSession::Target{
                  connection_port(),
                  settings.baud_rate,
                  settings.selected_radio,
                  std::string(database::trim_white_space(settings.proxy_port_name)),
                  settings.rigctld_enabled ? std::optional<std::uint16_t>(settings.rigctld_port) : std::nullopt,
                  network_target(),
                  settings.civ_address,
                  server_control};
          },
          err()),
      stations(path(kDatabaseFile), env_.repaint),
      call_launcher({settings, radio, session, *clock_, *env_.repaint, env_.audio,
                     [this](std::string_view name) { return path(name); }, [this] { save_settings(); },
                     env_.choose_mp3
                         ? env_.choose_mp3
                         : [] { return platform::open_file_dialog({"Audio MP3", "mp3"}, "Choisir un fichier MP3"); }}),
      network_audio(settings, *clock_, env_.audio),
      server_sound(settings, *clock_, env_.audio),
      cw_keyer(settings, session),
      detection(env_.repaint) {
    // Must be in place before `refresh_ports`, which calls `env_.list_ports` with no check.
    if (!env_.list_ports) env_.list_ports = [] { return platform::list_serial_ports(); };
    // The startup moment counts as the last user action; the same moment is also the scope model's
    // start time.
    const auto start = now();
    radio.last_user_action = start;

    refresh_ports();
    call_launcher.use_network(&network_audio, [this] { return uses_network() && radio.connected; });
    server_control->sound = server_sound.card();
    // The first port found, or "COM3" when none is listed, is the port handed to
    // `settings_from_map` with the stored map.
    const std::string provisional = port_list.empty() ? std::string("COM3") : port_list.front();
    // Set by the `stations` constructor, which read the memories from the same file just before.
    const database::Status& memories_read = stations.memories_read_error;
    // A lock that outlasted the memories' wait is not waited for again.
    auto read = memories_read.busy() ? database::Result<database::SettingsMap>::failure(memories_read)
                                     : database::read_settings(path(kDatabaseFile));
    // Either failure blocks all writes to memories.db. If only the memories failed, the settings
    // that were read are still applied; the notice then says "mémoires absentes" instead of
    // "réglages par défaut".
    if (!read.ok() || !memories_read.ok()) {
        // Defaults saved at exit would replace every setting the file holds:
        // the run goes on without writing to it, and says so.
        store_unreadable_ = true;
        const database::Status& failed = read.ok() ? memories_read : read.status();
        start_notice_ = "⚠️ memories.db illisible (" + database::failure_reason(failed) +
                        ") : " + (read.ok() ? "mémoires absentes" : "réglages par défaut") +
                        ", rien ne sera enregistré";
        err() << "Lecture de memories.db impossible : " << failed.error() << std::endl;
    }
    // A failed read gives an empty map, so every setting takes its default.
    const auto stored = database::settings_from_map(read.ok() ? read.value() : database::SettingsMap{}, provisional);
    apply_settings(stored);
    // Server users are loaded even when the store was marked unreadable.
    server_users = database::load_server_users(path(kDatabaseFile));
    {
        // A window with no recorded place (a first start, a missing key) still has
        // the table's: it takes its place in the layout of this screen instead.
        const auto layout = default_layout(screens().front());
        for (auto id : kStoredWindows) {
            // A stored geometry equal to the table's default counts as "not recorded". Such a
            // window is moved to the screen layout, even if the user had left it exactly at that
            // spot.
            if (stored.window(id) != window_traits(id).layout) continue;
            auto& w = window(id);
            const auto& g = layout[index_of(id)];
            w.size[0] = g.width;
            w.size[1] = g.height;
            w.position[0] = g.x;
            w.position[1] = g.y;
        }
    }
    call_launcher.refresh_routing();  // for the stored device choice

    scope::ScopeSettings scope_settings{stored.scope_waterfall_width, stored.scope_waterfall_height,
                                        stored.scope_waterfall_offset, stored.scope_waterfall_gain,
                                        stored.scope_waterfall_palette};
    // Clamped before the history is read, so the history file is read at the width and row count
    // the model will really use.
    scope_settings = scope::clamp_scope_size(scope_settings);
    scope = scope::make_scope_model(
        scope_settings, scope::read_history(path(scope::history_file_name), scope_settings.width, scope_settings.rows),
        start);

    // A file that could not be read gives no lists either; each lookup would wait for its lock again.
    if (!store_unreadable_) refresh_station_lists();
    // Read once here; `reload_wiki_text` reads it again on demand.
    wiki_text = load_wiki_text(path(kWikiFile));
}

App::~App() = default;

// With no data directory, names are resolved against the current working directory.
std::filesystem::path App::path(std::string_view name) const {
    const std::filesystem::path file = platform::utf8_path(name);  // UTF-8, as typed in the windows
    return env_.data_dir.empty() ? file : env_.data_dir / file;
}

// Streams given by the environment replace the standard ones, so tests can capture the output.
std::ostream& App::out() const { return env_.out ? *env_.out : std::cout; }
std::ostream& App::err() const { return env_.err ? *env_.err : std::cerr; }

// Used at startup and after an import. The `RadioSettings` part of `s` is sliced into `radio`,
// then fitted to the model. `last_sent_frequency` is set to the resulting frequency so the
// throttle sees nothing pending. Windows that are not stored get only the table's size and keep
// their position. Visibility changes only for windows that have a visibility key.
void App::apply_settings(const database::StoredSettings& s) {
    settings = s;
    static_cast<database::RadioSettings&>(radio) = s;
    fit_to_model(radio, settings.selected_radio);
    session.last_sent_frequency = radio.vfo().frequency;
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

// The inverse of `apply_settings`. Program values come from `settings`, radio values from the live
// `radio`, scope values from the live scope model, and geometry and visibility from the live
// windows. Windows missing from `kStoredWindows` are not written.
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

// The startup notice lasts the whole run. A save notice is appended after " — " while one exists.
std::string App::store_notice() const {
    if (start_notice_.empty()) return save_notice_;
    if (save_notice_.empty()) return start_notice_;
    return start_notice_ + " — " + save_notice_;
}

// Returns true when the settings were saved, or when saving is skipped because the store is
// unreadable. `busy_timeout_ms` is how long the save may wait for another program's lock. On
// success any pending retry is cancelled.
bool App::save_settings_waiting(int busy_timeout_ms) {
    if (store_unreadable_) return true;  // deliberately nothing, as the notice says
    const auto st = database::save_settings(path(kDatabaseFile), database::settings_to_pairs(stored_settings()),
                                            busy_timeout_ms);
    if (st.ok()) {
        save_notice_.clear();
        save_retry_at_.reset();
        return true;
    }
    err() << "Échec de la sauvegarde des réglages : " << st.error() << std::endl;
    save_notice_ = "⚠️ Réglages non enregistrés (" + database::failure_reason(st) + ")";
    return false;
}

// Uses the short wait suited to the window thread. On failure `before_draw` retries after five
// seconds, and a repaint is requested for that moment so a frame runs even if nothing else
// happens.
void App::save_settings() {
    if (save_settings_waiting(database::kWindowBusyTimeoutMs)) return;
    save_notice_ += " : nouvel essai dans 5 s";
    save_retry_at_ = now() + kSaveRetry;
    repaint().request_repaint_after(std::chrono::duration_cast<std::chrono::milliseconds>(kSaveRetry));
}

// The history is written even when the settings failed. The first failure's text is returned, with
// the settings taking precedence; nothing is returned when both succeed.
std::optional<std::string> App::save_everything(int busy_timeout_ms) {
    std::optional<std::string> failed;
    if (!save_settings_waiting(busy_timeout_ms)) failed = save_notice_;
    if (!scope::write_history(path(scope::history_file_name), scope.history, scope.rows)) {
        err() << "Échec de la sauvegarde de l'historique du waterfall." << std::endl;
        if (!failed) failed = "⚠️ Historique du waterfall non enregistré";
    }
    return failed;
}

// Same as `save_everything` with the short wait and the retry. The history failure here goes only
// to the error stream.
void App::save_all() {
    save_settings();
    if (!scope::write_history(path(scope::history_file_name), scope.history, scope.rows)) {
        err() << "Échec de la sauvegarde de l'historique du waterfall." << std::endl;
    }
}

// A failed listing (no value) keeps the previous port list.
void App::refresh_ports() {
    if (auto ports = env_.list_ports()) port_list = std::move(*ports);
}

void App::reload_wiki_text() {
    // A failed read keeps the text already loaded.
    if (auto text = read_wiki_file(path(kWikiFile))) wiki_text = std::move(*text);
}

// --- connection and frame loop ---

std::optional<std::string> App::connect() {
    // The search holds the port until it ends.
    if (detection.running()) return std::string("Recherche de la radio en cours : patientez");
    // Taken before `session.connect()`, so the steps that apply only to a new connection can tell
    // it apart from a reconnection of a live link.
    const bool was_connected = radio.connected;
    // The password is looked for only when a new network connection starts. When it is missing,
    // the request is both returned and shown in the main bar.
    if (!was_connected && uses_network() && !find_network_password()) {
        std::string asked = "🔑 Mot de passe réseau demandé (Paramètres de Communication)";
        session.status_text = asked;
        return asked;
    }
    auto error = session.connect();
    // The communication window closes only after a successful new connection.
    if (!error && !was_connected) window(WindowId::Config).visible = false;
    // Told in the main bar for as long as the link holds (a new connection clears it).
    if (!error && !was_connected && network_address_outside()) session.status_text = comm::kOutsideAddressWarning;
    // Told in the main bar too ("Erreur d'ouverture: …"), until the next connection.
    if (error) session.status_text = *error;
    return error;
}

// Takes the password as one line of `in`, so it never appears on the command line. A trailing CR
// from a Windows line end is dropped. The line is read before any check, so the input is consumed
// either way. Returns 2 for a refused name or password, 1 when encryption or saving fails, and 0
// on success.
int add_server_user_command(const std::string& name, std::istream& in, std::ostream& err,
                            const std::filesystem::path& db) {
    std::string password;
    std::getline(in, password);
    if (!password.empty() && password.back() == '\r') password.pop_back();
    if (!comm::net::usable_user_name(name)) {
        err << "Nom d'utilisateur refusé : 1 à 16 caractères ASCII imprimables" << std::endl;
        return 2;
    }
    if (!comm::net::usable_password(password)) {
        err << "Mot de passe refusé (lu sur l'entrée standard) : 1 à 16 caractères ASCII imprimables" << std::endl;
        return 2;
    }
    const auto user = comm::net::make_server_user(name, password);
    if (!user) {
        err << "Le mot de passe n'a pas pu être chiffré" << std::endl;
        return 1;
    }
    if (auto saved = database::save_server_user(db, *user); !saved.ok()) {
        err << "Utilisateur non enregistré : " << saved.error() << std::endl;
        return 1;
    }
    return 0;
}

// Returns nothing when the server is disabled; no error text is written in that case. `error` is
// written only when a pointer is given and a real problem was found.
std::optional<comm::RadioServerSettings> App::server_settings(std::string* error) const {
    if (!settings.server_enabled) return std::nullopt;
    if (uses_network()) {
        if (error) *error = "Serveur réseau : la radio est elle-même sur le réseau, rien à partager";
        return std::nullopt;
    }
    // A dotted address only: a name would be looked up on the window thread.
    const std::string address(database::trim_white_space(settings.server_bind_address));
    std::optional<std::uint32_t> bind;
    // Only digits and dots get through. An empty address, "localhost" or any other name reaches
    // the error below without being resolved.
    if (!address.empty() && address.find_first_not_of("0123456789.") == std::string::npos)
        bind = platform::resolve_ipv4(address);
    if (!bind) {
        if (error) *error = "Serveur réseau : adresse d'écoute invalide « " + address + " »";
        return std::nullopt;
    }
    comm::RadioServerSettings s;
    s.bind_address = *bind;
    s.control_port = settings.server_control_port;
    const auto next = [](std::uint16_t port, int step) {
        // The sum is done in `int`, so it cannot wrap before the clamp. Control port 50001 gives
        // CI-V 50002 and audio 50003. Control port 65535 gives 65535 for both.
        return static_cast<std::uint16_t>(std::min(65535, port + step));
    };
    // A stored port of 0 means "next to the control port".
    s.civ_port = settings.server_civ_port != 0 ? settings.server_civ_port : next(s.control_port, 1);
    s.audio_port = settings.server_audio_port != 0 ? settings.server_audio_port : next(s.control_port, 2);
    return s;
}

// Called each frame. The server is told only when the computed settings differ from the last ones
// sent or the user list changed. A repeated `nullopt` is therefore not sent again.
void App::update_server_control() {
    const auto wanted = server_settings();
    if (wanted == server_told_ && !server_users_changed_) return;
    server_told_ = wanted;
    server_users_changed_ = false;
    server_control->set(wanted, server_users);
}

// Checks in order: name, password, encryption, then the store. The in-memory list changes only
// after the file accepted the user. An existing user with the same name is replaced, the list is
// kept sorted by name, and the change reaches the server at the next `update_server_control`.
std::optional<std::string> App::add_server_user(const std::string& name, const std::string& password) {
    if (!comm::net::usable_user_name(name)) return "Nom d'utilisateur : 1 à 16 caractères ASCII imprimables";
    if (!comm::net::usable_password(password)) return "Mot de passe : 1 à 16 caractères ASCII imprimables";
    auto user = comm::net::make_server_user(name, password);
    if (!user) return "Le mot de passe n'a pas pu être chiffré";
    if (store_unreadable_) return "memories.db illisible : utilisateur non enregistré";
    if (auto saved = database::save_server_user(path(kDatabaseFile), *user); !saved.ok())
        return "Utilisateur non enregistré : " + database::failure_reason(saved);
    std::erase_if(server_users, [&](const auto& u) { return u.name == name; });
    server_users.push_back(std::move(*user));
    std::sort(server_users.begin(), server_users.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    server_users_changed_ = true;
    return std::nullopt;
}

// The in-memory list loses the user whatever the file removal returns, and even when the store is
// unreadable.
void App::remove_server_user(const std::string& name) {
    if (!store_unreadable_) (void)database::remove_server_user(path(kDatabaseFile), name);
    std::erase_if(server_users, [&](const auto& u) { return u.name == name; });
    server_users_changed_ = true;
}

// Runs before each frame. Returns true when something changed, or when sweeps or meters moved. It
// also leaves flags that tell the drawing code whether only sweeps and meters changed.
bool App::before_draw() {
    bool saved_again = false;
    // A save that failed on lock is retried here once its time has come. A new failure schedules
    // the next try through `save_settings`.
    if (save_retry_at_ && now() >= *save_retry_at_) {
        save_retry_at_.reset();
        save_settings();
        saved_again = true;
    }
    session.set_tx_timeout(settings.tx_timeout_seconds);
    update_server_control();
    // The session's report of this frame (`news`) feeds the reconnection, timeout, frequency and
    // redraw decisions below.
    const auto news = session.before_draw(scope);
    spots.configure(settings, cluster_clock(), env_.repaint.get());
    const bool spots_changed = spots.step(cluster_clock().now(), spot_max_age(settings));
    // The radio's scope controls are read back on contact and in each new band of edges.
    if (!session.answering()) {
        scope::forget_radio_reports(scope.controls);
    } else if (auto read = scope::scope_read_due(scope.controls, settings.selected_radio, radio.vfo().frequency)) {
        send(*read);
    }
    cw_keyer.before_draw(window(WindowId::CwKeyer).visible);
    bool detected = false;
    if (auto outcome = detection.take_outcome()) {
        apply_detection(*outcome);
        detected = true;
    }
    // The store's password refused by the radio: not sent again this run, the next connection asks.
    if (stored_key_ && network_password.empty() && !std::getenv(kNetworkPasswordVariable) && !radio.connected &&
        session.status_text.find(comm::kNetworkRefusedText) != std::string::npos) {
        stored_password_.clear();
        refused_key_ = stored_key_;
        stored_key_.reset();
        secret_notice = "⚠️ Mot de passe du trousseau refusé par la radio : tapez le bon";
    }
    // A reconnection closes the communication window and shows the outside-address warning again,
    // as a new connection does.
    if (news.reconnected) {
        window(WindowId::Config).visible = false;
        if (network_address_outside()) session.status_text = comm::kOutsideAddressWarning;
    }
    // The worker has unkeyed the radio; a beacon left running would key it again.
    if (news.tx_timed_out && call_launcher.loop_running()) call_launcher.stop_loop();
    if (session.tx_deadline && radio.transmitting) {
        // A frame when the countdown appears, then one for each second shown.
        const Duration left = *session.tx_deadline - now();
        // While the countdown is still hidden, the wait lasts until it appears. Once shown, the
        // wait is the fraction up to the next whole second: with 4.3 s left it is 0.3 s. An exact
        // whole second gives 0, which the clamp raises to 20 ms.
        const Duration wait = left > kTxCountdownShown ? left - kTxCountdownShown : left % std::chrono::seconds(1);
        repaint().request_repaint_after(std::clamp(std::chrono::ceil<std::chrono::milliseconds>(wait),
                                                   std::chrono::milliseconds(20), std::chrono::milliseconds(1000)));
    }
    // A frame when the notice gives the connection state its place back.
    if (fresh_tx_notice()) {
        // Time left until the timeout notice expires, with at least 20 ms so the request never
        // asks for zero.
        const Duration left = *session.tx_timed_out_at + kTxNoticeShown - now();
        repaint().request_repaint_after(
            std::max(std::chrono::ceil<std::chrono::milliseconds>(left), std::chrono::milliseconds(20)));
    }
    if (news.frequency_changed) refresh_station_lists();
    // A hidden launcher has no stop button: its loop ends with its window.
    if (call_launcher.loop_running() && !keyer_visible) call_launcher.stop_loop();
    // The bitwise `|` makes both calls run every frame; `||` would skip the loop step whenever an
    // import finished.
    const bool loop_changed = call_launcher.poll_import() | call_launcher.loop_step();
    // Network audio is sent only while connected over the network, transmitting, and with the
    // radio having reported the transmission.
    const bool audio_changed = network_audio.step(radio.connected && radio.transmitting && radio.tx_reported &&
                                                  uses_network());
    {
        bool listening = false;
        {
            // The lock is held only for the copy, so `server_sound.step` runs without it.
            std::lock_guard lock(server_control->mutex);
            listening = server_control->listening;
        }
        server_sound.step(listening);
    }
    // The level meter moves while the radio's audio plays.
    if (network_audio.playing()) repaint().request_repaint_after(std::chrono::milliseconds(100));
    // `drain_eibi_status` comes first in the chain, so it always runs; the other terms are flags
    // computed earlier.
    const bool changed = stations.drain_eibi_status(radio.vfo().frequency) || news.changed || loop_changed ||
                         saved_again || spots_changed || audio_changed || detected;
    // True when a sweep arrived and nothing else changed, meters included.
    only_sweeps_changed_ = news.swept && !changed && !news.meters_changed;
    meters_changed_ = news.meters_changed;
    swept_ = news.swept;
    only_sweeps_and_meters_changed_ = !changed;
    return changed || news.swept || news.meters_changed;
}

// Nothing when there is no deadline, when not transmitting, or while more time is left than the
// shown span. Seconds are rounded up: 2.1 s left shows 3. A passed deadline shows 0.
std::optional<int> App::tx_countdown() const {
    if (!session.tx_deadline || !radio.transmitting) return std::nullopt;
    const Duration left = *session.tx_deadline - now();
    if (left > kTxCountdownShown) return std::nullopt;
    return static_cast<int>(std::max<std::int64_t>(0, std::chrono::ceil<std::chrono::seconds>(left).count()));
}

// The notice lasts `kTxNoticeShown` from the timeout. It also ends early if another status
// replaced it, because the status must still start with the timeout text.
std::optional<std::string> App::fresh_tx_notice() const {
    const auto& at = session.tx_timed_out_at;
    if (!at || now() - *at >= kTxNoticeShown || !session.status_text.starts_with(kTxTimeoutNoticeStart))
        return std::nullopt;
    return session.status_text;
}

// Ignored until the radio is alive. With `tx_lock`, each press toggles transmission and releases
// do nothing. Without it, pressing keys the radio and releasing unkeys it. The local state changes
// even when not connected; PTT is sent only when connected.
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
    // Records that the space bar holds this transmission, which `space_released` uses to unkey.
    space_holds_transmission_ = next && !radio.tx_lock;
    radio.transmitting = next;
    stamp_user_action();
    if (radio.connected) send(comm::cmd::SetPtt{next});
    repaint().request_repaint();
}

void App::space_released() {
    // Unkeys only a transmission the held space bar started, and only if the lock was not turned
    // on since.
    const bool held = space_holds_transmission_;
    space_holds_transmission_ = false;
    if (held && radio.transmitting && !radio.tx_lock) space_key(false);
}

// The first send that fails stops the rest, so later commands are never sent without the earlier
// ones.
void App::send_if_answering(std::initializer_list<comm::RadioCommand> commands) {
    if (!radio_answering()) return;
    for (const auto& c : commands)
        if (!send(c)) return;
}

void App::select_model(comm::RadioModel model) {
    // Choosing the same model again returns early, so a baud rate or address set by hand is not
    // reset.
    if (model == settings.selected_radio) return;
    settings.selected_radio = model;
    settings.baud_rate = comm::model_info(model).default_baud;
    settings.civ_address = comm::model_info(model).address;
    call_launcher.refresh_routing();  // the automatic device choice looks for this model's number
    // `fit_to_model` returning true is taken to mean the radio state changed, which is why only
    // then is the action stamped and the lists refreshed.
    if (fit_to_model(radio, model)) {
        // Written by the next connection's push, not by the frequency throttle.
        session.last_sent_frequency = radio.vfo().frequency;
        stamp_user_action();
        refresh_station_lists();
    }
}

void App::set_frequency(std::uint64_t hz) {
    // Nothing outside the model's ranges is tuned: the nearest edge of a range instead.
    const auto f = comm::nearest_tunable(settings.selected_radio, hz);
    // An unchanged frequency (after clamping) stamps nothing and refreshes nothing.
    if (f == radio.vfo().frequency) return;
    // Nothing is sent here. The new value differs from `last_sent_frequency`, and that difference
    // is what the throttle sends later.
    radio.vfo().frequency = f;
    stamp_user_action();
    refresh_station_lists();
}

void App::select_vfo(bool vfo_b) {
    const auto before = radio.vfo().frequency;
    // Tuning the throttle still holds belongs to the VFO being left.
    if (radio_answering() && before != session.last_sent_frequency) send(comm::cmd::SetFrequency{before});
    // Switched locally even when the radio does not answer.
    radio.active_vfo = vfo_b;
    stamp_user_action();
    send_if_answering({comm::cmd::SelectVfo{vfo_b}});
    // The radio's VFO keeps its own frequency: nothing to tune after the switch.
    session.last_sent_frequency = radio.vfo().frequency;
    // The lists are refreshed only if the two VFOs held different frequencies.
    if (radio.vfo().frequency != before) refresh_station_lists();
}

void App::equalize_vfo() {
    // Copies the active VFO over the other one locally, matching what `EqualizeVfo` asks of the
    // radio.
    radio.vfo(!radio.active_vfo) = radio.vfo();
    stamp_user_action();
    send_if_answering({comm::cmd::EqualizeVfo{}});
}

void App::set_split(bool on) {
    radio.split_active = on;
    stamp_user_action();
    send_if_answering({comm::cmd::SetSplit{on}});
}

void App::set_mode(std::uint8_t mode) {
    auto& vfo = radio.vfo();
    vfo.mode = mode;
    stamp_user_action();
    // The radio gets the mode with the current filter, followed by the data-mode flag, so both
    // stay consistent with the VFO.
    send_if_answering({comm::cmd::SetMode{mode, vfo.filter}, comm::cmd::SetDataMode{vfo.is_data_mode}});
}

void App::set_filter(std::uint8_t filter) {
    auto& vfo = radio.vfo();
    vfo.filter = filter;
    stamp_user_action();
    send_if_answering({comm::cmd::SetMode{vfo.mode, filter}, comm::cmd::SetDataMode{vfo.is_data_mode}});
}

void App::set_data_mode(bool on) {
    radio.vfo().is_data_mode = on;
    stamp_user_action();
    send_if_answering({comm::cmd::SetDataMode{on}});
}

void App::tune_preset(std::uint64_t hz, std::uint8_t mode) {
    // Clamps to the model's range first. The clamped value is what gets sent below.
    set_frequency(hz);
    auto& vfo = radio.vfo();
    // Sent directly below, so the throttle must not send it a second time.
    session.last_sent_frequency = vfo.frequency;
    vfo.mode = mode;
    stamp_user_action();
    send_if_answering({comm::cmd::SetFrequency{vfo.frequency}, comm::cmd::SetMode{mode, vfo.filter},
                       comm::cmd::SetDataMode{vfo.is_data_mode}});
    refresh_station_lists();
}

void App::recall_memory(const database::Memory& m) {
    // A memory stored for another model may lie outside this one's range.
    const auto hz = comm::nearest_tunable(settings.selected_radio, m.frequency);
    session.last_sent_frequency = hz;
    const auto mode = static_cast<std::uint8_t>(m.mode);
    // The whole active VFO is replaced, preamp included, and the same four values go to the radio.
    radio.vfo() = {hz, mode, m.filter, m.is_data};
    radio.values[comm::ValueId::Preamp] = m.preamp;
    stamp_user_action();
    send_if_answering({comm::cmd::SetFrequency{hz}, comm::cmd::SetMode{mode, m.filter},
                       comm::cmd::SetDataMode{m.is_data}, comm::cmd::SetValue{comm::ValueId::Preamp, m.preamp}});
    refresh_station_lists();
}

void App::csv_import(CsvTable table) {
    // Settings are reapplied only when the import says it succeeded.
    if (stations.csv_import(table, radio.vfo().frequency)) apply_imported_settings();
}

void App::apply_imported_settings() {
    // The whole table, not only what the file held: the exit save writes every
    // key from the running values, so anything left out here would be undone.
    auto read = database::read_settings(path(kDatabaseFile));
    // Unread, the table would give every default, and the exit would save them.
    if (!read.ok()) return;
    // The map is kept, because `settings_to_apply` reads the frequency from it further down.
    const auto map = std::move(read.value());
    if (store_unreadable_) {
        // The file is readable again: what it holds is what the program now runs on.
        stations.reload_memories();
        // The store is trusted again only when the memories load too; otherwise writes stay
        // blocked.
        if (stations.memories_read_error.ok()) {
            store_unreadable_ = false;
            start_notice_.clear();
        }
    }
    // The current port name is the fallback, so an import without a port keeps the one in use.
    const auto stored = database::settings_from_map(map, settings.port_name);
    apply_settings(stored);
    apply_scope_settings(stored);
    // The windows move to the imported geometry at the next frame.
    for (auto id : kStoredWindows) window(id).open = false;
    // Set here because windows are not reopened until the next frame, yet the keyer's visibility
    // is read directly from this flag.
    keyer_visible = stored.shows(WindowId::Keyer);
    call_launcher.refresh_routing();
    // An imported frequency takes effect as typed in the VFO panel: clamped to the model's range.
    if (const auto values = database::settings_to_apply(map); values.frequency)
        set_frequency(*values.frequency < 0 ? 0 : static_cast<std::uint64_t>(*values.frequency));
    stamp_user_action();
    // A radio that is listening gets the imported state, or its next reports
    // would bring its own values back into the program.
    if (radio_answering()) {
        for (const auto& c : full_state_commands(radio, settings.selected_radio)) send(c);
        // Only the local flag changes here; the commands sent above carry the imported state.
        radio.transmitting = false;
    }
    refresh_station_lists();
}

void App::csv_export(CsvTable table) {
    // Saving first lets the exported table match the running values. A failed save leaves a retry
    // scheduled, and that stops the export. With an unreadable store nothing is saved, and the
    // file's own content is exported.
    if (table == CsvTable::Settings && !store_unreadable_) {
        save_settings();
        if (save_retry_at_) {
            // The table would give older settings than the running ones.
            stations.csv_status = "Erreur : " + save_notice_;
            return;
        }
    }
    stations.csv_export(table);
}

void App::apply_scope_settings(const database::StoredSettings& s) {
    const auto settings = scope::clamp_scope_size({s.scope_waterfall_width, s.scope_waterfall_height,
                                                   s.scope_waterfall_offset, s.scope_waterfall_gain,
                                                   s.scope_waterfall_palette});
    // A new size rebuilds the model. History is kept only when the width is unchanged (rows alone
    // changed). Otherwise only offset, gain and palette change, and the image is redrawn from the
    // existing history.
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

std::vector<ScreenArea> App::screens() const {
    // Areas with zero or negative width or height are dropped. The fallback screen guarantees that
    // `front()` is always valid.
    auto found = env_.screens ? env_.screens() : std::vector<ScreenArea>{};
    std::erase_if(found, [](const ScreenArea& a) { return a.width <= 0 || a.height <= 0; });
    if (found.empty()) found.push_back(kFallbackScreen);
    return found;
}

void App::fit_on_screen(WindowId id) {
    const auto& traits = window_traits(id);
    auto& w = window(id);
    // Size is kept at least at the window's minimum, and the window is placed within the screens
    // found now.
    const auto g = app::fit_on_screen({w.size[0], w.size[1], w.position[0], w.position[1]}, traits.min_width,
                                      traits.min_height, screens());
    w.size[0] = g.width;
    w.size[1] = g.height;
    w.position[0] = g.x;
    w.position[1] = g.y;
}

void App::reset_window_layout() {
    // Every stored window gets the first screen's layout. `open = false` makes the new geometry
    // apply at the next frame.
    const auto layout = default_layout(screens().front());
    for (auto id : kStoredWindows) {
        auto& w = window(id);
        const auto& g = layout[index_of(id)];
        w.size[0] = g.width;
        w.size[1] = g.height;
        w.position[0] = g.x;
        w.position[1] = g.y;
        w.open = false;
    }
    for (auto id : {WindowId::Vfo, WindowId::Mid, WindowId::Right, WindowId::Scope, WindowId::Clock, WindowId::Menu,
                    WindowId::Keyer, WindowId::Memories})
        window(id).visible = true;
    keyer_visible = true;
    // The new layout and visibility are saved at once, retry included.
    save_all();
}

// Stops the download and the launcher loop, disconnects, then saves with the long wait, because
// this is the last chance. The first failure returns false and shows a message, so the window can
// stay open. The next call tries to save again but returns true whatever happens.
bool App::close_for_exit() {
    stations.request_download_stop();  // ends while the settings are saved
    // The loop unkeys first and can no longer key again.
    if (call_launcher.loop_running()) call_launcher.stop_loop();
    disconnect();
    // A pending retry would be useless after this save.
    save_retry_at_.reset();
    // Closing may wait for another program's lock as long as any store does.
    const auto failed = save_everything(database::kBusyTimeoutMs);
    if (failed && !exit_warned_) {
        exit_warned_ = true;
        save_notice_ = *failed + ". Fermez à nouveau pour quitter sans enregistrer";
        repaint().request_repaint();
        return false;
    }
    exit_done_ = true;
    return true;
}

void App::start_detection() {
    static constexpr std::uint32_t kRates[] = {4800, 9600, 19200, 38400, 57600, 115200};
    // The current rate is tried first, then the others in ascending order without repeating it. At
    // 19200 the order is 19200, 4800, 9600, 38400, 57600, 115200.
    std::vector<std::uint32_t> rates{settings.baud_rate};
    for (std::uint32_t r : kRates)
        if (r != settings.baud_rate) rates.push_back(r);
    detection.start(connection_port(), std::move(rates), settings.civ_address);
}

void App::apply_detection(const comm::ProbeOutcome& outcome) {
    if (outcome.found) {
        // The radio's own ID names its model; select_model would put back the model's rate and address.
        if (outcome.found->model) select_model(*outcome.found->model);
        settings.baud_rate = outcome.found->baud;
        settings.civ_address = outcome.found->address;
        detection.set_status(detection_found_text(*outcome.found));
    } else if (!outcome.error.empty()) {
        detection.set_status(outcome.error);
    } else if (outcome.cancelled) {
        detection.set_status("Recherche interrompue.");
    } else {
        detection.set_status(std::string(kDetectionNoneText));
    }
}

void App::shutdown() {
    // Cancelled first, so the search does not hold the port while closing.
    detection.cancel();
    if (!exit_done_) {
        // Setting `exit_warned_` before the call makes `close_for_exit` save once and finish even
        // when saving fails.
        exit_warned_ = true;  // no window is kept to tell it: the error stream has it
        (void)close_for_exit();
    }
    // Every worker has been told to stop; wait so none outlives what it uses.
    // A download in progress is cut short rather than waited for.
    stations.stop_download();
    session.close();
}

}  // namespace veltrana::app
