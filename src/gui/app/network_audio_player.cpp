/*
 * Drives the sound devices for two audio paths. NetworkAudioPlayer plays the network receiver's
 * stream on an output device and feeds the transmit sender from a clip or the microphone.
 * ServerSoundDevices connects a local capture and playback device to the served sound card. Both
 * advance once a frame through step, which opens or closes devices as the stream format or
 * listening state changes, while device callbacks hold shared copies of the receiver, sender or
 * card.
 */
#include "gui/app/network_audio_player.hpp"

#include "gui/app/call_launcher.hpp"

namespace veltrana::app {

namespace {

constexpr auto kLevelPeriod = std::chrono::milliseconds(100);
constexpr std::uint32_t kShortestLatencyMs = 20;  // one frame

}  // namespace

NetworkAudioPlayer::NetworkAudioPlayer(database::ProgramSettings& settings, const Clock& clock,
                                       std::shared_ptr<platform::AudioOutput> audio)
    : settings_(settings), clock_(clock), audio_(audio ? std::move(audio) : platform::no_audio_output()) {}

NetworkAudioPlayer::~NetworkAudioPlayer() {
    // Both devices are closed before any other member is destroyed.
    microphone_.reset();
    device_.reset();
}

std::vector<std::string> NetworkAudioPlayer::list_input_devices() {
    return app::list_output_devices(audio_->input_devices());
}

void NetworkAudioPlayer::choose_input(const std::string& label) {
    if (label == settings_.network_audio_input) return;
    settings_.network_audio_input = label;
    if (microphone_) open_microphone();
}

void NetworkAudioPlayer::play_clip(std::vector<std::int16_t> samples, std::uint32_t rate) {
    const auto format = sender_->format();
    // Without a transmit stream there is no rate to resample to, so the clip is dropped.
    if (!format) return;
    clip_ = std::make_unique<Clip>();
    clip_->samples = comm::net::resample(samples, rate, format->rate);
    // The clip replaces the microphone: feed does not reopen it while a clip is set.
    microphone_.reset();
}

void NetworkAudioPlayer::stop_clip() { clip_.reset(); }

void NetworkAudioPlayer::open_microphone() {
    microphone_.reset();
    const auto format = sender_->format();
    if (!format) return;
    std::optional<std::string> name;
    // The automatic label, or a label no longer in the list, leaves name empty, so the system's
    // default input is used.
    if (settings_.network_audio_input != database::kAutomaticDevice) {
        if (auto d = find_output_device(audio_->input_devices(), settings_.network_audio_input)) name = d->name;
    }
    std::shared_ptr<comm::net::AudioSender> sender = sender_;
    std::string error;
    microphone_ = audio_->open_pcm_input(
        name, format->rate, [sender](std::span<const std::int16_t> in) { (void)sender->put(in); }, &error);
}

// The clip goes in a little ahead of the frames (the sender holds a second at
// most); the microphone records only while keyed and no clip plays.
void NetworkAudioPlayer::feed(bool keyed) {
    const bool can = keyed && can_transmit();
    sender_->set_keyed(can);
    // Unkeyed: the microphone closes and was_keyed_ resets, so the next keying opens it again.
    if (!can) {
        microphone_.reset();
        was_keyed_ = false;
        return;
    }
    if (clip_) {
        const auto format = *sender_->format();
        // The queue is topped up to 15 frames in chunks of 5; when put refuses, the rest waits for
        // the next frame. At 20 ms frames that is at most 300 ms queued, added 100 ms at a time.
        const std::size_t ahead = format.frame_samples() * 15;  // 300 ms
        while (clip_->sent < clip_->samples.size() && sender_->queued() < ahead) {
            const std::size_t n = std::min(format.frame_samples() * 5, clip_->samples.size() - clip_->sent);
            if (!sender_->put(std::span(clip_->samples).subspan(clip_->sent, n))) break;
            clip_->sent += n;
        }
    } else if (!microphone_ && !was_keyed_) {
        open_microphone();
    }
    was_keyed_ = true;
}

std::shared_ptr<comm::net::AudioReceiver> NetworkAudioPlayer::receiver() const {
    // The latency setting has a 20 ms floor: a setting of 0 gives 20 ms.
    receiver_->set_latency(std::chrono::milliseconds(std::max(settings_.network_audio_latency_ms, kShortestLatencyMs)));
    return receiver_;
}

std::vector<std::string> NetworkAudioPlayer::list_output_devices() {
    return app::list_output_devices(audio_->output_devices());
}

void NetworkAudioPlayer::choose_output(const std::string& label) {
    if (label == settings_.network_audio_output) return;
    settings_.network_audio_output = label;
    // Only an open device is reopened; a closed one picks up the new choice when the stream
    // starts.
    if (device_) open();
}

void NetworkAudioPlayer::open() {
    device_.reset();
    error_.clear();
    if (!format_) return;
    std::optional<std::string> name;
    if (settings_.network_audio_output != database::kAutomaticDevice) {
        if (auto d = find_output_device(audio_->output_devices(), settings_.network_audio_output)) name = d->name;
    }
    std::shared_ptr<comm::net::AudioReceiver> receiver = receiver_;
    const Clock* clock = &clock_;
    device_ = audio_->open_pcm_output(
        name, format_->rate, [receiver, clock](std::span<std::int16_t> out) { receiver->pull(out, clock->now()); },
        &error_);
}

bool NetworkAudioPlayer::step(bool keyed) {
    bool changed = false;
    feed(keyed);
    // Volume is kept in percent: 50 gives a gain of 0.5.
    receiver_->set_volume(static_cast<float>(settings_.network_audio_volume) / 100.0f);
    receiver_->set_muted(settings_.network_audio_muted);
    const auto format = receiver_->format();
    // A stream starting, ending or changing format opens, closes or reopens the device, and always
    // counts as a change.
    if (format != format_) {
        format_ = format;
        if (format_) {
            open();
        } else {
            device_.reset();
            error_.clear();
        }
        changed = true;
    }
    const SteadyTime now = clock_.now();
    // The meter is sampled at most every 100 ms and counts as a change only when peak or clipping
    // differ.
    if (device_ && now - level_at_ >= kLevelPeriod) {
        level_at_ = now;
        const auto level = receiver_->take_level();
        const auto tx = sender_->take_level();
        if (level.peak != level_.peak || level.clipped != level_.clipped || tx.peak != tx_level_.peak ||
            tx.clipped != tx_level_.clipped)
            changed = true;
        level_ = level;
        tx_level_ = tx;
    } else if (!device_ && level_.peak != 0) {
        level_ = {};
        changed = true;
    }
    return changed;
}

ServerSoundDevices::ServerSoundDevices(database::ProgramSettings& settings, const Clock& clock,
                                       std::shared_ptr<platform::AudioOutput> audio)
    : settings_(settings), clock_(clock), audio_(audio ? std::move(audio) : platform::no_audio_output()) {}

ServerSoundDevices::~ServerSoundDevices() {
    capture_.reset();
    playback_.reset();
}

std::vector<std::string> ServerSoundDevices::list_input_devices() {
    return app::list_output_devices(audio_->input_devices());
}

std::vector<std::string> ServerSoundDevices::list_output_devices() {
    return app::list_output_devices(audio_->output_devices());
}

void ServerSoundDevices::choose_input(const std::string& label) {
    if (label == settings_.server_audio_input) return;
    settings_.server_audio_input = label;
    if (listening_) open_devices();
}

void ServerSoundDevices::choose_output(const std::string& label) {
    if (label == settings_.server_audio_output) return;
    settings_.server_audio_output = label;
    if (listening_) open_devices();
}

void ServerSoundDevices::step(bool listening) {
    // Only a change of listening state acts, so calling this every frame costs nothing while it
    // holds.
    if (listening == listening_) return;
    listening_ = listening;
    if (listening) {
        open_devices();
    } else {
        capture_.reset();
        playback_.reset();
        error_.clear();
    }
}

void ServerSoundDevices::open_devices() {
    capture_.reset();
    playback_.reset();
    error_.clear();
    const auto named = [](const platform::DeviceNames& devices, const std::string& label) {
        std::optional<std::string> name;
        if (label != database::kAutomaticDevice) {
            if (auto d = find_output_device(devices, label)) name = d->name;
        }
        return name;
    };
    std::shared_ptr<comm::ServerSoundCard> card = card_;
    const Clock* clock = &clock_;
    std::string error;
    capture_ = audio_->open_pcm_input(
        named(audio_->input_devices(), settings_.server_audio_input), comm::net::kServedAudioRate,
        [card](std::span<const std::int16_t> in) { card->captured(in); }, &error);
    // Capture and playback open independently; one failing leaves the other running.
    if (!capture_) error_ = error;
    playback_ = audio_->open_pcm_output(
        named(audio_->output_devices(), settings_.server_audio_output), comm::net::kServedAudioRate,
        [card, clock](std::span<std::int16_t> out) { card->pull(out, clock->now()); }, &error);
    // When both fail, the two texts are joined with " ; ".
    if (!playback_) error_ = error_.empty() ? error : error_ + " ; " + error;
}

}  // namespace veltrana::app
