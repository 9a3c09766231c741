/*
 * Supplies the audio backend used where no audio library is built in, and the whole-file reader
 * that the backends share. NoAudio lists no devices and refuses every stream. It still reads the
 * file for a duration, so a readable file counts as opened.
 */
#include "platform/audio.hpp"

#include "platform/error_text.hpp"

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace veltrana::platform {

namespace {

class NoAudio final : public AudioOutput {
public:
    DeviceNames output_devices() override { return {}; }
    std::optional<std::string> default_output_device() override { return std::nullopt; }
    std::unique_ptr<AudioStream> open_stream(const std::optional<std::string>&, std::string* error) override {
        if (error) *error = "aucune sortie audio dans ce programme";
        return nullptr;
    }
    Duration measure_duration(const std::filesystem::path& file) override {
        // opened is true exactly when the file reads without error; seconds stays empty because
        // nothing decodes it.
        return {!read_whole_file(file).error.has_value(), std::nullopt};
    }
};

std::string errno_text(int code) { return error_text(code); }

}  // namespace

std::shared_ptr<AudioOutput> no_audio_output() { return std::make_shared<NoAudio>(); }

FileBytes read_whole_file(const std::filesystem::path& file) {
    FileBytes out;
    // Reset so that a failed open or read that sets no errno still reports ENOENT or EIO rather
    // than an old code.
    errno = 0;
#ifdef _WIN32
    std::FILE* f = _wfopen(file.c_str(), L"rb");
#else
    std::FILE* f = std::fopen(file.c_str(), "rb");
#endif
    if (f == nullptr) {
        out.error = errno_text(errno ? errno : ENOENT);
        return out;
    }
    unsigned char buffer[64 * 1024];
    for (;;) {
        const std::size_t n = std::fread(buffer, 1, sizeof buffer, f);
        out.bytes.insert(out.bytes.end(), buffer, buffer + n);
        // A short read ends the loop, whether at end of file or on an error. For example, a
        // 102400-byte file is read as 65536 bytes, then 36864 bytes, then the loop stops.
        if (n < sizeof buffer) break;
    }
    // A folder opens on some systems and fails at the first read.
    if (std::ferror(f)) out.error = errno_text(errno ? errno : EIO);
    std::fclose(f);
    // A failed read never hands back partial bytes.
    if (out.error) out.bytes.clear();
    return out;
}

}  // namespace veltrana::platform
