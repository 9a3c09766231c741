/*
 * Plays recorded calls in a timed transmit-and-listen loop and picks the sound card they go to.
 * The card is either found automatically by name or given by a numbered label the user chose. The
 * call memories are edited in place and saved through links_.save. Each frame calls loop_step,
 * which moves Starting → TxPeriod → RxPeriod → TxPeriod…, keying the radio with SetPtt and, when
 * the memory asks, DATA mode. An MP3 import runs the file dialog on a detached thread that shares
 * a Choice with poll_import, which the frames must call to take the result. Playback goes to a
 * local stream, or to the NetworkAudioPlayer while the network link is active.
 */
#include "gui/app/call_launcher.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <system_error>
#include <thread>

#include "database/value_text.hpp"
#include "gui/app/network_audio_player.hpp"
#include "platform/utf8_path.hpp"

namespace veltrana::app {

namespace {

// Phase lengths in seconds, used by phase_length_of when a memory's duration or interval is not
// finite or not positive.
constexpr float kDefaultDuration = 5;
constexpr float kDefaultInterval = 10;

std::string lower_ascii(std::string_view s) {
    std::string out(s);
    // The cast to unsigned char keeps std::tolower defined for bytes above 127, such as UTF-8
    // accents.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

// SDL names the default device itself, in English; the cards keep their own names.
std::string shown_name(std::string_view name) {
    if (name == "System audio output device") return "Sortie audio du système";
    return std::string(name);
}

}  // namespace

std::string device_label(std::size_t number, std::string_view name) {
    // The label is the 1-based position plus the shown name, e.g. (3, "Speakers") gives "3.
    // Speakers"; find_output_device compares stored labels with this same text, so changing the
    // format orphans saved choices.
    return std::to_string(number) + ". " + shown_name(name);
}

std::vector<std::string> list_output_devices(const platform::DeviceNames& devices) {
    // Null entries are skipped but keep their numbers, so labels stay positions: {A, null, B}
    // gives the automatic entry, "1. A", "3. B".
    std::vector<std::string> out{std::string(kAutomaticDevice)};
    for (std::size_t i = 0; i < devices.size(); ++i)
        if (devices[i]) out.push_back(device_label(i + 1, *devices[i]));
    return out;
}

// Returns the first card whose lowercased name contains "codec", "icom" or the model's
// device_match text, with its 1-based number.
std::optional<OutputDevice> find_radio_codec(const platform::DeviceNames& devices, comm::RadioModel model) {
    const std::string number(comm::model_info(model).device_match);
    for (std::size_t i = 0; i < devices.size(); ++i) {
        if (!devices[i]) continue;
        const std::string name = lower_ascii(*devices[i]);
        if (contains(name, "codec") || contains(name, "icom") || contains(name, number))
            return OutputDevice{i + 1, *devices[i]};
    }
    return std::nullopt;
}

std::optional<OutputDevice> find_output_device(const platform::DeviceNames& devices, std::string_view label,
                                               comm::RadioModel model) {
    // Any other label must match exactly, so a card renumbered after another was unplugged gives
    // nullopt.
    if (label == kAutomaticDevice) return find_radio_codec(devices, model);
    for (std::size_t i = 0; i < devices.size(); ++i)
        if (devices[i] && device_label(i + 1, *devices[i]) == label) return OutputDevice{i + 1, *devices[i]};
    return std::nullopt;
}

std::string routing_text(const platform::DeviceNames& devices, const std::optional<std::string>& default_device,
                         std::string_view chosen, comm::RadioModel model) {
    // Both an automatic search that finds nothing and a label that matches no card fall through to
    // the system's default device, then to the "no card" text.
    if (chosen == kAutomaticDevice) {
        if (auto d = find_radio_codec(devices, model)) return "Auto (Icom) : " + d->name;
    } else if (auto d = find_output_device(devices, chosen, model)) {
        return "Manuel : " + shown_name(d->name);
    }
    if (default_device) return "Système (Défaut) : " + shown_name(*default_device);
    return "Aucune carte son détectée !";
}

// Reads the text made by routing_text: the automatic prefix holds "Icom", while "CODEC" can only
// come from a card's own name, case included.
bool routing_names_radio(std::string_view status) { return contains(status, "Icom") || contains(status, "CODEC"); }

Duration phase_length_of(float seconds, float fallback) {
    // Example: NaN or -1 with fallback 10 gives 10 s; 2.5 gives 2.5e9 ns, rounded to whole
    // nanoseconds; anything longer is cut to kLongestPhase before the conversion, so it cannot
    // overflow.
    if (!std::isfinite(seconds) || seconds <= 0) seconds = fallback;
    const double s = std::min(static_cast<double>(seconds), std::chrono::duration<double>(kLongestPhase).count());
    return std::chrono::duration_cast<Duration>(std::chrono::nanoseconds(std::llround(s * 1e9)));
}

std::string remaining_text(float seconds) {
    // Positive only, so that nothing rounds to "-0.0".
    const double shown = seconds > 0 ? static_cast<double>(seconds) : 0.0;
    char buf[64];
    // Example: 3.26 gives "3.3s restantes", -0.04 gives "0.0s restantes".
    std::snprintf(buf, sizeof buf, "%.1fs restantes", shown);
    return buf;
}

CallLauncher::CallLauncher(Links links) : links_(std::move(links)) {
    // From here on links_.audio is never null, so the other methods call it without a check.
    if (!links_.audio) links_.audio = platform::no_audio_output();
    refresh_routing();
}

CallLauncher::~CallLauncher() {
    if (!choice_) return;
    // The detached dialog thread sees this flag under the same mutex and returns before touching
    // the choice's result or links_.repaint.
    const std::lock_guard lock(choice_->mutex);
    choice_->abandoned = true;
}

void CallLauncher::use_network(NetworkAudioPlayer* network, std::function<bool()> active) {
    network_ = network;
    network_active_ = std::move(active);
}

// True while either a local stream or a network clip plays.
bool CallLauncher::playing() const { return playback_ != nullptr || (network_ && network_->clip_playing()); }

void CallLauncher::stop_playback() {
    playback_.reset();
    if (network_) network_->stop_clip();
}

// --- devices ---

std::vector<std::string> CallLauncher::list_output_devices() {
    // Same labels as the free function, read from the current audio output each time.
    return app::list_output_devices(links_.audio->output_devices());
}

void CallLauncher::refresh_routing() {
    routing_status_ = routing_text(links_.audio->output_devices(), links_.audio->default_output_device(),
                                   links_.settings.keyer_chosen_device, links_.settings.selected_radio);
}

void CallLauncher::choose_device(const std::string& label) {
    // Choosing the current label again neither refreshes nor saves.
    if (label == links_.settings.keyer_chosen_device) return;
    links_.settings.keyer_chosen_device = label;
    refresh_routing();
    links_.save();
}

// --- memories ---

void CallLauncher::select(std::size_t slot) {
    // Ignored while the loop runs, so the memory being played cannot change under it.
    if (loop_running_ || slot >= kCallSlotCount) return;
    selected_slot_ = slot;
    keyer_message.clear();
}

void CallLauncher::write_back(const CallMemory& form) {
    if (loop_running_) return;
    auto& m = memories()[selected_slot_];
    // Saves only when the form really differs from the stored memory.
    if (form == m) return;
    m = form;
    links_.save();
}

void CallLauncher::import_mp3() {
    // Only one dialog at a time; the slot is kept now, so a selection changed meanwhile does not
    // move where the file goes.
    if (loop_running_ || !links_.choose_mp3 || choice_) return;
    choice_ = std::make_shared<Choice>();
    choice_slot_ = selected_slot_;
    // A modal dialog would stop the frames: the clock, the meters, the space bar's release.
    std::thread([choice = choice_, choose = links_.choose_mp3, repaint = &links_.repaint] {
        auto picked = choose();
        const std::lock_guard lock(choice->mutex);
        if (choice->abandoned) return;
        choice->picked = std::move(picked);
        choice->done = true;
        repaint->request_repaint();
    }).detach();
}

bool CallLauncher::poll_import() {
    // Returns true once per finished dialog, cancelled ones included, and false while none is
    // pending or the dialog is still open.
    if (!choice_) return false;
    std::optional<std::string> picked;
    {
        const std::lock_guard lock(choice_->mutex);
        if (!choice_->done) return false;
        picked = std::move(choice_->picked);
    }
    choice_.reset();
    // The loop may have started meanwhile: the memories stay as they are while it runs.
    if (picked && !loop_running_) take_imported(choice_slot_, *picked);
    return true;
}

void CallLauncher::take_imported(std::size_t slot, const std::string& picked) {
    std::error_code ec;
    // The error is ignored here: a missing directory makes the copy below fail, which leaves the
    // memory unchanged.
    std::filesystem::create_directories(links_.resolve("samples"), ec);  // a failure shows in the copy
    const std::filesystem::path source = platform::utf8_path(picked);
    if (!source.has_filename()) return;
    // The memory stores a path relative to the data directory, "samples" plus the file's name,
    // which links_.resolve turns back into a full path.
    const std::string destination =
        "samples" + std::string(1, static_cast<char>(std::filesystem::path::preferred_separator)) +
        platform::utf8_text(source.filename());
    const std::filesystem::path target = links_.resolve(destination);
    // A file already in `samples` is kept: copying it onto itself would empty it.
    if (!std::filesystem::equivalent(source, target, ec)) {
        ec.clear();
        std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing, ec);
        if (ec) return;
    }
    auto& m = memories()[slot];
    m.mp3_path = destination;
    keyer_message.clear();
    if (auto seconds = measure_duration(destination)) m.duration = static_cast<float>(*seconds);
    links_.save();
}

void CallLauncher::calculate_duration(CallMemory& form) {
    if (loop_running_) return;
    keyer_message.clear();
    const auto measured = links_.audio->measure_duration(links_.resolve(form.mp3_path));
    // An unopened file sets the missing-file message; an opened file whose length is unknown
    // changes nothing and shows no message.
    if (!measured.opened) {
        keyer_message = std::string(kMeasureMissing);
        return;
    }
    if (!measured.seconds) return;
    form.duration = static_cast<float>(*measured.seconds);
    memories()[selected_slot_].duration = form.duration;
    links_.save();
}

std::optional<double> CallLauncher::measure_duration(std::string_view path) {
    return links_.audio->measure_duration(links_.resolve(path)).seconds;
}

// --- the loop ---

void CallLauncher::send(const comm::RadioCommand& command) {
    // Commands are dropped while the radio is not connected; the callers still update the state
    // mirror themselves.
    if (links_.radio.connected) links_.session.send(command);
}

void CallLauncher::start_loop() {
    if (loop_running_) return;
    loop_running_ = true;
    // The Starting phase makes the next loop_step begin the first transmission.
    loop_phase_ = LoopPhase::Starting;
}

void CallLauncher::stop_loop() {
    loop_running_ = false;
    loop_phase_ = LoopPhase::Starting;
    stop_playback();
    auto& r = links_.radio;
    r.vfo().is_data_mode = false;
    r.transmitting = false;
    r.last_user_action = links_.clock.now();
    // Whatever the memory's DATA setting: a radio in DATA mode before the loop ends in normal mode.
    send(comm::cmd::SetPtt{false});
    send(comm::cmd::SetDataMode{false});
}

// Example with duration 5 and interval 10: transmit from 0 to 5 s, listen until 15 s, transmit
// again; each phase ends at the first step at least its length after it began, so a slow frame
// lengthens it a little. The loop stops when the radio's transmitting flag no longer matches the
// phase, that is, when something other than this loop keyed or unkeyed it.
bool CallLauncher::loop_step() {
    if (!loop_running_) return false;
    // Keeps frames coming while the loop runs even without input.
    links_.repaint.request_repaint_after(kLoopRedraw);
    const auto now = links_.clock.now();
    const CallMemory& m = selected();
    const auto phase = loop_phase_;
    const auto message = keyer_message;
    switch (loop_phase_) {
        case LoopPhase::Starting:
            begin_transmit_period(now);
            break;
        case LoopPhase::TxPeriod:
            if (!links_.radio.transmitting) {
                stop_loop();
            } else if (now - phase_start_ >= phase_length_) {
                stop_playback();
                loop_phase_ = LoopPhase::RxPeriod;
                phase_start_ = now;
                phase_length_ = phase_length_of(m.interval, kDefaultInterval);
                links_.radio.transmitting = false;
                links_.radio.last_user_action = now;
                send(comm::cmd::SetPtt{false});  // DATA mode stays on
            }
            break;
        case LoopPhase::RxPeriod:
            if (links_.radio.transmitting) {
                stop_loop();
            } else if (now - phase_start_ >= phase_length_) {
                begin_transmit_period(now);
            }
            break;
    }
    // True when the step changed the phase, stopped the loop or changed the message, so the caller
    // redraws only then.
    return loop_phase_ != phase || !loop_running_ || keyer_message != message;
}

void CallLauncher::begin_transmit_period(SteadyTime now) {
    const CallMemory& m = selected();
    auto& r = links_.radio;
    loop_phase_ = LoopPhase::TxPeriod;
    phase_start_ = now;
    phase_length_ = phase_length_of(m.duration, kDefaultDuration);
    // The mirror changes before the sends, so the next step already sees transmitting set and does
    // not stop the loop.
    if (m.data_mode) {
        r.vfo().is_data_mode = true;
        r.last_user_action = now;
        send(comm::cmd::SetDataMode{true});
    }
    r.transmitting = true;
    r.last_user_action = now;
    send(comm::cmd::SetPtt{true});  // after DATA mode, in the link's order
    start_playback(m);
}

void CallLauncher::start_playback(const CallMemory& m) {
    // A blank path still keys the radio for the whole period, with no audio.
    if (database::trim_white_space(m.mp3_path).empty()) return;  // a silent transmission
    // The library opens one device at a time: the previous stream goes first.
    stop_playback();
    if (network_ && network_active_ && network_active_()) {
        (void)start_network_playback(m);
        return;
    }
    std::string error;
    auto stream = links_.audio->open_stream(
        [&]() -> std::optional<std::string> {
            if (auto d = find_output_device(links_.audio->output_devices(), links_.settings.keyer_chosen_device,
                                            links_.settings.selected_radio))
                return d->name;
            return std::nullopt;  // the system's default device
        }(),
        &error);
    // Stream and decoding failures only set keyer_message; the loop keeps keying on its timetable.
    if (!stream) {
        keyer_message = std::string(kStreamFailed) + error;
        return;
    }
    keyer_message.clear();
    if (auto failed = stream->play(links_.resolve(m.mp3_path))) {
        keyer_message =
            std::string(failed->kind == platform::PlayError::Kind::Open ? kFileMissing : kDecodeFailed) + failed->text;
        return;
    }
    playback_ = std::move(stream);
}

// The same file, decoded whole and sent from the keying on; the loop's phases
// and keying stay as they are.
bool CallLauncher::start_network_playback(const CallMemory& m) {
    if (!network_->can_transmit()) {
        keyer_message = std::string(kStreamFailed) + "pas de flux audio vers la radio sur le réseau";
        return false;
    }
    auto decoded = links_.audio->decode_file(links_.resolve(m.mp3_path));
    if (decoded.error) {
        keyer_message = std::string(decoded.error->kind == platform::PlayError::Kind::Open ? kFileMissing
                                                                                           : kDecodeFailed) +
                        decoded.error->text;
        return false;
    }
    keyer_message.clear();
    network_->play_clip(std::move(decoded.samples), decoded.rate);
    return true;
}

CallLauncher::Progress CallLauncher::progress() const {
    const float length = std::chrono::duration<float>(phase_length_).count();
    const float elapsed = std::chrono::duration<float>(links_.clock.now() - phase_start_).count();
    Progress p;
    p.remaining = length - elapsed > 0 ? length - elapsed : 0.0f;
    // Example: length 5 s and 2 s elapsed give remaining 3 and fraction 0.4; a zero length, as
    // before any phase, gives fraction 1.
    p.fraction = length > 0 ? std::clamp(elapsed / length, 0.0f, 1.0f) : 1.0f;
    return p;
}

}  // namespace veltrana::app
