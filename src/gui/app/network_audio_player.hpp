#pragma once
// The radio's audio over the network on this computer's sound devices: the
// receiver the network link fills (network_audio.hpp), the output device it plays
// on while the stream runs, the volume, the mute and the level meter. GUI
// thread only; the device pulls on the audio library's thread.
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "comm/network_audio.hpp"
#include "comm/radio_server.hpp"
#include "common/clock.hpp"
#include "database/stored_settings.hpp"
#include "platform/audio.hpp"

namespace veltrana::app {

inline constexpr const char* kLanInputNotice =
    "Pour la phonie et les modes numériques par le réseau, l'entrée de modulation de la radio doit être "
    "LAN (WLAN sur l'IC-705).";

// The receive codecs offered, in the order of `network_audio_codec`; a value
// outside them is the first.
inline constexpr std::array<comm::net::AudioCodec, 3> kReceiveCodecs{
    comm::net::AudioCodec::Pcm16, comm::net::AudioCodec::Ulaw, comm::net::AudioCodec::Pcm8};
inline constexpr std::array<const char*, 3> kReceiveCodecLabels{"PCM 16 bits", "µ-law (8 bits)", "PCM 8 bits"};
inline comm::net::AudioCodec receive_codec(std::uint8_t choice) {
    return choice < kReceiveCodecs.size() ? kReceiveCodecs[choice] : kReceiveCodecs[0];
}

class NetworkAudioPlayer {
public:
    NetworkAudioPlayer(database::ProgramSettings& settings, const Clock& clock,
                       std::shared_ptr<platform::AudioOutput> audio);
    ~NetworkAudioPlayer();

    // For the network link: set to the latency of the settings at each connection.
    std::shared_ptr<comm::net::AudioReceiver> receiver() const;
    std::shared_ptr<comm::net::AudioSender> sender() const { return sender_; }
    // Once a frame: the device opened when the radio's stream begins and closed
    // when it ends, the volume and mute applied, the meter's level taken. Returns
    // whether what the window shows changed.
    // `keyed`: the radio transmits, by the user's word and by its own report;
    // only then is audio sent (the call launcher's clip, else the microphone).
    bool step(bool keyed = false);

    // The transmit stream is up (the link opened it).
    bool can_transmit() const { return sender_->format().has_value(); }
    // The call launcher's message, at `rate`: sent from the next keyed frame on,
    // in place of the microphone, until it ends or stop_clip().
    void play_clip(std::vector<std::int16_t> samples, std::uint32_t rate);
    void stop_clip();
    bool clip_playing() const { return clip_ != nullptr; }
    std::vector<std::string> list_input_devices();
    void choose_input(const std::string& label);
    comm::net::AudioLevel transmit_level() const { return tx_level_; }

    // "Sélection automatique" (the system's default), then the output devices.
    std::vector<std::string> list_output_devices();
    // A pick in the list: the device is opened again on it, the settings saved by the caller.
    void choose_output(const std::string& label);
    bool playing() const { return device_ != nullptr; }
    const std::string& error() const { return error_; }  // why the device could not be opened
    comm::net::AudioLevel level() const { return level_; }
    std::optional<comm::net::AudioFormat> format() const { return format_; }
    comm::net::JitterStats stats() const { return receiver_->stats(); }

private:
    void open();
    void feed(bool keyed);
    void open_microphone();

    database::ProgramSettings& settings_;
    const Clock& clock_;
    std::shared_ptr<platform::AudioOutput> audio_;
    std::shared_ptr<comm::net::AudioReceiver> receiver_ = std::make_shared<comm::net::AudioReceiver>();
    std::optional<comm::net::AudioFormat> format_;
    std::unique_ptr<platform::PcmDevice> device_;
    std::string error_;
    comm::net::AudioLevel level_;
    comm::net::AudioLevel tx_level_;
    SteadyTime level_at_{};
    std::shared_ptr<comm::net::AudioSender> sender_ = std::make_shared<comm::net::AudioSender>();
    struct Clip {
        std::vector<std::int16_t> samples;
        std::size_t sent = 0;
    };
    std::unique_ptr<Clip> clip_;
    std::unique_ptr<platform::PcmDevice> microphone_;
    bool was_keyed_ = false;
};

// The radio's USB sound card while the radio is served (radio_server.hpp): the
// capture device feeding the sound card's queue and the playback device
// draining its jitter buffer, open while the server listens, on the devices of
// the settings server_audio_input / server_audio_output. GUI thread only.
class ServerSoundDevices {
public:
    ServerSoundDevices(database::ProgramSettings& settings, const Clock& clock,
                       std::shared_ptr<platform::AudioOutput> audio);
    ~ServerSoundDevices();

    std::shared_ptr<comm::ServerSoundCard> card() const { return card_; }
    // Once a frame: the devices opened when the server starts listening, closed when it stops.
    void step(bool listening);
    std::vector<std::string> list_input_devices();
    std::vector<std::string> list_output_devices();
    // A pick in a list: the device opened again on it, the settings saved by the caller.
    void choose_input(const std::string& label);
    void choose_output(const std::string& label);
    bool open() const { return capture_ || playback_; }
    const std::string& error() const { return error_; }

private:
    void open_devices();

    database::ProgramSettings& settings_;
    const Clock& clock_;
    std::shared_ptr<platform::AudioOutput> audio_;
    std::shared_ptr<comm::ServerSoundCard> card_ = std::make_shared<comm::ServerSoundCard>();
    std::unique_ptr<platform::PcmDevice> capture_;
    std::unique_ptr<platform::PcmDevice> playback_;
    bool listening_ = false;
    std::string error_;
};

}  // namespace veltrana::app
