#pragma once
// Audio output for the call launcher: the output devices as the audio library
// enumerates them, one output stream at a time, a file played once through it,
// and a file's total duration. No toolkit types: the application layer holds
// this interface and main hands it the SDL one.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace veltrana::platform {

// In enumeration order; a name that cannot be read is empty.
using DeviceNames = std::vector<std::optional<std::string>>;

// What failed while starting a playback, with the library's or the system's own text.
struct PlayError {
    enum class Kind { Open, Decode } kind;
    std::string text;
};

// One open output stream with its player. Dropping it stops the sound and
// closes the device.
class AudioStream {
public:
    virtual ~AudioStream() = default;
    // Reads and decodes the file, then plays it once from its start at unity
    // volume on the library's own thread.
    virtual std::optional<PlayError> play(const std::filesystem::path& file) = 0;
    // Still sounding (false once the file has played to its end).
    virtual bool playing() const = 0;
};

// A whole file decoded, mono, for a stream that is not a sound card (the network radio's).
struct DecodedAudio {
    std::vector<std::int16_t> samples;
    std::uint32_t rate = 0;
    std::optional<PlayError> error;
};

struct Duration {
    bool opened = false;            // the file could be read
    std::optional<double> seconds;  // what the decoder tells, when it knows
};

// An open device for a stream of 16-bit mono samples (the network radio's
// audio). Dropping it closes the device.
class PcmDevice {
public:
    virtual ~PcmDevice() = default;
    // Samples the device asks for at a time (its buffer), once open.
    virtual std::size_t buffer_samples() const = 0;
};
// Called on the audio library's thread: fill it to be played, or take what was recorded.
using PcmFill = std::function<void(std::span<std::int16_t>)>;
using PcmTake = std::function<void(std::span<const std::int16_t>)>;

class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    // The recording devices (microphones), in enumeration order.
    virtual DeviceNames input_devices() { return {}; }
    // Played at `rate` on the named device (the system's default without one); the
    // library converts for a device that runs at another rate. Null, with the
    // reason in `error`, when it cannot be opened.
    virtual std::unique_ptr<PcmDevice> open_pcm_output(const std::optional<std::string>& device, std::uint32_t rate,
                                                       PcmFill fill, std::string* error) {
        (void)device, (void)rate, (void)fill;
        if (error) *error = "pas de sortie audio";
        return nullptr;
    }
    virtual std::unique_ptr<PcmDevice> open_pcm_input(const std::optional<std::string>& device, std::uint32_t rate,
                                                      PcmTake take, std::string* error) {
        (void)device, (void)rate, (void)take;
        if (error) *error = "pas d'entrée audio";
        return nullptr;
    }
    virtual DeviceNames output_devices() = 0;
    // The system's default output device's name, when there is one.
    virtual std::optional<std::string> default_output_device() = 0;
    // On the named device, or on the system's default one without a name.
    virtual std::unique_ptr<AudioStream> open_stream(const std::optional<std::string>& device,
                                                     std::string* error) = 0;
    virtual Duration measure_duration(const std::filesystem::path& file) = 0;
    // The file's sound as the streams would play it, in one channel.
    virtual DecodedAudio decode_file(const std::filesystem::path& file) {
        (void)file;
        return {{}, 0, PlayError{PlayError::Kind::Decode, "pas de décodeur audio"}};
    }
};

// No audio at all: no device, every stream fails (a build without the audio library).
std::shared_ptr<AudioOutput> no_audio_output();

// The whole file, or the system's text for why it cannot be read.
struct FileBytes {
    std::vector<unsigned char> bytes;
    std::optional<std::string> error;
};
FileBytes read_whole_file(const std::filesystem::path& file);

}  // namespace veltrana::platform
