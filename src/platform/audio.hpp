#pragma once
// Audio output for the call launcher: the output devices as the audio library
// enumerates them, one output stream at a time, a file played once through it,
// and a file's total duration. No toolkit types: the application layer holds
// this interface and main hands it the SDL one.
#include <filesystem>
#include <memory>
#include <optional>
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

struct Duration {
    bool opened = false;            // the file could be read
    std::optional<double> seconds;  // what the decoder tells, when it knows
};

class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    virtual DeviceNames output_devices() = 0;
    // The system's default output device's name, when there is one.
    virtual std::optional<std::string> default_output_device() = 0;
    // On the named device, or on the system's default one without a name.
    virtual std::unique_ptr<AudioStream> open_stream(const std::optional<std::string>& device,
                                                     std::string* error) = 0;
    virtual Duration measure_duration(const std::filesystem::path& file) = 0;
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
