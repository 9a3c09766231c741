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

NetworkAudioPlayer::~NetworkAudioPlayer() { device_.reset(); }

std::shared_ptr<comm::net::AudioReceiver> NetworkAudioPlayer::receiver() const {
    receiver_->set_latency(std::chrono::milliseconds(std::max(settings_.network_audio_latency_ms, kShortestLatencyMs)));
    return receiver_;
}

std::vector<std::string> NetworkAudioPlayer::list_output_devices() {
    return app::list_output_devices(audio_->output_devices());
}

void NetworkAudioPlayer::choose_output(const std::string& label) {
    if (label == settings_.network_audio_output) return;
    settings_.network_audio_output = label;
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

bool NetworkAudioPlayer::step() {
    bool changed = false;
    receiver_->set_volume(static_cast<float>(settings_.network_audio_volume) / 100.0f);
    receiver_->set_muted(settings_.network_audio_muted);
    const auto format = receiver_->format();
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
    if (device_ && now - level_at_ >= kLevelPeriod) {
        level_at_ = now;
        const auto level = receiver_->take_level();
        if (level.peak != level_.peak || level.clipped != level_.clipped) changed = true;
        level_ = level;
    } else if (!device_ && level_.peak != 0) {
        level_ = {};
        changed = true;
    }
    return changed;
}

}  // namespace veltrana::app
