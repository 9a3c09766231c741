#pragma once
// The call launcher: the audio output device choice, the 20 call memories and
// the beacon loop that keys the radio, plays the selected memory's file for its
// duration, unkeys and listens for its interval, again and again. GUI thread
// only; the audio library plays on its own thread.
#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.hpp"
#include "common/repaint.hpp"
#include "database/stored_settings.hpp"
#include "gui/app/radio_session.hpp"
#include "gui/app/radio_state.hpp"
#include "platform/audio.hpp"

namespace veltrana::app {

class NetworkAudioPlayer;
using database::CallMemory;
using database::kAutomaticDevice;
using database::kCallSlotCount;

// --- output devices, over what the audio library enumerated ---

struct OutputDevice {
    std::size_t number = 0;  // from 1, in enumeration order; unreadable names keep theirs
    std::string name;
};
// "2. USB Audio CODEC"
std::string device_label(std::size_t number, std::string_view name);
// "Sélection automatique", then the label of every device whose name can be read.
std::vector<std::string> list_output_devices(const platform::DeviceNames& devices);
// The first device whose lower-case name holds "codec", "icom" or the model's number ("7300").
std::optional<OutputDevice> find_radio_codec(const platform::DeviceNames& devices,
                                             comm::RadioModel model = comm::RadioModel::Ic7300);
// The automatic choice, or the device whose label is exactly `label`.
std::optional<OutputDevice> find_output_device(const platform::DeviceNames& devices, std::string_view label,
                                               comm::RadioModel model = comm::RadioModel::Ic7300);
// The routing status for that choice: "Auto (Icom) : {}", "Manuel : {}",
// "Système (Défaut) : {}" or "Aucune carte son détectée !".
std::string routing_text(const platform::DeviceNames& devices, const std::optional<std::string>& default_device,
                         std::string_view chosen, comm::RadioModel model = comm::RadioModel::Ic7300);
// Green in the window when it names the radio's card (case-sensitive).
bool routing_names_radio(std::string_view status);

// --- the loop ---

enum class LoopPhase { Starting, TxPeriod, RxPeriod };

// No phase keys the transmitter for longer, whatever an edited table holds.
inline constexpr Duration kLongestPhase = std::chrono::hours(1);
inline constexpr auto kLoopRedraw = std::chrono::milliseconds(50);
// A memory's seconds as a phase length: rounded to the nanosecond, at most an
// hour; a value that is not finite or not above 0 gives `fallback` seconds.
Duration phase_length_of(float seconds, float fallback);

// "4.3s restantes", never below 0.0.
std::string remaining_text(float seconds);

inline constexpr std::string_view kStreamFailed = "Initialisation de la carte son échouée : ";
inline constexpr std::string_view kFileMissing = "Fichier audio introuvable : ";
inline constexpr std::string_view kDecodeFailed = "Erreur décodage MP3 : ";
inline constexpr std::string_view kMeasureMissing = "Fichier introuvable pour le calcul";

class CallLauncher {
public:
    struct Links {
        database::ProgramSettings& settings;  // the memories and the device choice live there
        RadioState& radio;
        RadioSession& session;
        const Clock& clock;
        Repainter& repaint;
        std::shared_ptr<platform::AudioOutput> audio;
        std::function<std::filesystem::path(std::string_view)> resolve;  // a relative path in the data folder
        std::function<void()> save;                                       // the whole settings store
        std::function<std::optional<std::string>()> choose_mp3;           // the file dialog
    };
    explicit CallLauncher(Links links);
    // While `active` says so (a radio on the network), the messages go into the
    // radio's transmit stream through `network` instead of a sound card.
    void use_network(NetworkAudioPlayer* network, std::function<bool()> active);
    ~CallLauncher();
    CallLauncher(const CallLauncher&) = delete;
    CallLauncher& operator=(const CallLauncher&) = delete;

    std::array<CallMemory, kCallSlotCount>& memories() { return links_.settings.call_slots; }
    const CallMemory& selected() const { return links_.settings.call_slots[selected_slot_]; }
    std::size_t selected_slot() const { return selected_slot_; }
    const std::string& chosen_device() const { return links_.settings.keyer_chosen_device; }
    const std::string& routing_status() const { return routing_status_; }
    std::string keyer_message;

    // --- devices ---
    std::vector<std::string> list_output_devices();
    void refresh_routing();
    // A pick in the device list: when it changes the choice, the status follows and the settings are saved.
    void choose_device(const std::string& label);

    // --- memories (ignored while the loop runs) ---
    void select(std::size_t slot);
    // The form's copy of the selected memory: stored and saved when it differs.
    void write_back(const CallMemory& form);
    // "Uploader 📁": opens the file dialog on a thread of its own, so the frames go
    // on meanwhile; poll_import then copies the chosen file into `samples` and gives
    // it to the memory that was selected.
    void import_mp3();
    bool choosing_file() const { return choice_ != nullptr; }
    // Once per frame: whether a dialog closed (and what it chose was taken).
    bool poll_import();
    // "Calculer ⏱" on the form's path.
    void calculate_duration(CallMemory& form);
    // The file's total duration; none when it cannot be read or the decoder cannot tell.
    std::optional<double> measure_duration(std::string_view path);

    // --- the loop ---
    bool loop_running() const { return loop_running_; }
    LoopPhase loop_phase() const { return loop_phase_; }
    void start_loop();
    void stop_loop();
    // Once per frame, after the radio events and before drawing. Returns whether
    // the phase or the message changed.
    bool loop_step();
    // Of the current phase: seconds left (at least 0) and the part done (0 to 1).
    struct Progress {
        float remaining = 0;
        float fraction = 0;
    };
    Progress progress() const;
    bool playing() const;

private:
    void begin_transmit_period(SteadyTime now);
    void start_playback(const CallMemory& m);
    bool start_network_playback(const CallMemory& m);
    void stop_playback();
    void send(const comm::RadioCommand& command);

    void take_imported(std::size_t slot, const std::string& picked);

    // What the dialog's thread hands back; the thread outlives the launcher when the
    // program ends with the dialog open, and then hands nothing.
    struct Choice {
        std::mutex mutex;
        bool done = false;
        bool abandoned = false;
        std::optional<std::string> picked;
    };
    Links links_;
    std::shared_ptr<Choice> choice_;
    std::size_t choice_slot_ = 0;
    std::size_t selected_slot_ = 0;
    std::string routing_status_;
    bool loop_running_ = false;
    LoopPhase loop_phase_ = LoopPhase::Starting;
    SteadyTime phase_start_{};
    Duration phase_length_{};
    std::unique_ptr<platform::AudioStream> playback_;
    NetworkAudioPlayer* network_ = nullptr;
    std::function<bool()> network_active_;
};

}  // namespace veltrana::app
