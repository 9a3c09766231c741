#include "platform/audio_sdl.hpp"

#include <SDL.h>
#include <SDL_mixer.h>

#include <cmath>
#include <functional>

namespace veltrana::platform {

namespace {

// The radio's USB codec takes 48 kHz; SDL converts for devices that differ.
constexpr int kRate = 48000;
constexpr int kChannels = 2;
constexpr int kChunk = 2048;

std::string sdl_error(const char* fallback) {
    const char* e = SDL_GetError();
    return e && *e ? std::string(e) : std::string(fallback);
}

class SdlAudio;

// The mixer has one device open at a time: a stream owns it while it lives.
class SdlStream final : public AudioStream {
public:
    explicit SdlStream(std::function<void()> closed) : closed_(std::move(closed)) {}
    ~SdlStream() override {
        Mix_HaltMusic();
        if (music_) Mix_FreeMusic(music_);
        Mix_CloseAudio();
        closed_();
    }
    std::optional<PlayError> play(const std::filesystem::path& file) override {
        auto read = read_whole_file(file);
        if (read.error) return PlayError{PlayError::Kind::Open, *read.error};
        bytes_ = std::move(read.bytes);
        SDL_ClearError();
        SDL_RWops* rw = SDL_RWFromConstMem(bytes_.data(), static_cast<int>(bytes_.size()));
        Mix_Music* music = rw ? Mix_LoadMUS_RW(rw, 1) : nullptr;
        if (music == nullptr) return PlayError{PlayError::Kind::Decode, sdl_error("format inconnu")};
        Mix_VolumeMusic(MIX_MAX_VOLUME);
        // 1 (like 0) plays it once.
        if (Mix_PlayMusic(music, 1) != 0) {
            const std::string text = sdl_error("lecture impossible");
            Mix_FreeMusic(music);
            return PlayError{PlayError::Kind::Decode, text};
        }
        music_ = music;
        return std::nullopt;
    }
    bool playing() const override { return music_ != nullptr && Mix_PlayingMusic() != 0; }

private:
    std::function<void()> closed_;
    std::vector<unsigned char> bytes_;  // the music reads from it while it plays
    Mix_Music* music_ = nullptr;
};

class SdlAudio final : public AudioOutput {
public:
    SdlAudio() { Mix_Init(MIX_INIT_MP3); }
    ~SdlAudio() override {
        Mix_Quit();
        if (started_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    DeviceNames output_devices() override {
        if (!start()) return {};
        DeviceNames names = device_names();
        rest();
        return names;
    }

    std::optional<std::string> default_output_device() override {
        if (!start()) return std::nullopt;
        std::optional<std::string> found;
#if SDL_VERSION_ATLEAST(2, 24, 0)
        char* name = nullptr;
        SDL_AudioSpec format;
        if (SDL_GetDefaultAudioInfo(&name, &format, 0) == 0 && name != nullptr) {
            found = std::string(name);
            SDL_free(name);
        }
#endif
        // Drivers that cannot name it (ALSA, the disk writer) list the default first.
        if (!found)
            for (auto& name : device_names())
                if (name) {
                    found = name;
                    break;
                }
        rest();
        return found;
    }

    std::unique_ptr<AudioStream> open_stream(const std::optional<std::string>& device, std::string* error) override {
        if (open_) {
            if (error) *error = "la sortie audio est déjà ouverte";
            return nullptr;
        }
        if (!start()) {
            if (error) *error = init_error_;
            return nullptr;
        }
        SDL_ClearError();
        if (Mix_OpenAudioDevice(kRate, AUDIO_S16SYS, kChannels, kChunk, device ? device->c_str() : nullptr, 0) != 0) {
            if (error) *error = sdl_error("ouverture impossible");
            rest();
            return nullptr;
        }
        open_ = true;
        return std::make_unique<SdlStream>([this] {
            open_ = false;
            rest();
        });
    }

    Duration measure_duration(const std::filesystem::path& file) override {
        Duration out;
        auto read = read_whole_file(file);
        if (read.error) return out;
        out.opened = true;
        if (!start()) return out;
        // The mixer decodes only with a device open: a playing stream's, or the
        // default device's for this moment.
        const bool borrowed = !open_;
        if (borrowed && Mix_OpenAudioDevice(kRate, AUDIO_S16SYS, kChannels, kChunk, nullptr, 0) != 0) {
            rest();
            return out;
        }
        SDL_RWops* rw = SDL_RWFromConstMem(read.bytes.data(), static_cast<int>(read.bytes.size()));
        if (Mix_Music* music = rw ? Mix_LoadMUS_RW(rw, 1) : nullptr) {
            const double seconds = Mix_MusicDuration(music);
            if (std::isfinite(seconds) && seconds > 0) out.seconds = seconds;
            Mix_FreeMusic(music);
        }
        if (borrowed) Mix_CloseAudio();
        rest();
        return out;
    }

private:
    // The audio subsystem runs only while it is used: started, its drivers watch
    // for devices coming and going with a thread that wakes ten times a second.
    bool start() {
        if (started_) return true;
        started_ = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
        if (!started_) init_error_ = sdl_error("pas de pilote audio");
        return started_;
    }
    void rest() {
        if (started_ && !open_) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            started_ = false;
        }
    }
    static DeviceNames device_names() {
        DeviceNames names;
        const int n = SDL_GetNumAudioDevices(0);
        for (int i = 0; i < n; ++i) {
            const char* name = SDL_GetAudioDeviceName(i, 0);
            names.push_back(name ? std::optional<std::string>(name) : std::nullopt);
        }
        return names;
    }

    bool started_ = false;
    bool open_ = false;
    std::string init_error_;
};

}  // namespace

std::shared_ptr<AudioOutput> sdl_audio_output() { return std::make_shared<SdlAudio>(); }

}  // namespace veltrana::platform
