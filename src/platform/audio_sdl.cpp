#include "platform/audio_sdl.hpp"

#include <SDL.h>
#include <SDL_mixer.h>

#include <cmath>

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
    explicit SdlStream(bool& open_flag) : open_(open_flag) { open_ = true; }
    ~SdlStream() override {
        Mix_HaltMusic();
        if (music_) Mix_FreeMusic(music_);
        Mix_CloseAudio();
        open_ = false;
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
    bool& open_;
    std::vector<unsigned char> bytes_;  // the music reads from it while it plays
    Mix_Music* music_ = nullptr;
};

class SdlAudio final : public AudioOutput {
public:
    SdlAudio() {
        started_ = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
        if (!started_) init_error_ = sdl_error("pas de pilote audio");
        if (started_) Mix_Init(MIX_INIT_MP3);
    }
    ~SdlAudio() override {
        if (!started_) return;
        Mix_Quit();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    DeviceNames output_devices() override {
        DeviceNames names;
        if (!started_) return names;
        const int n = SDL_GetNumAudioDevices(0);
        for (int i = 0; i < n; ++i) {
            const char* name = SDL_GetAudioDeviceName(i, 0);
            names.push_back(name ? std::optional<std::string>(name) : std::nullopt);
        }
        return names;
    }

    std::optional<std::string> default_output_device() override {
        if (!started_) return std::nullopt;
#if SDL_VERSION_ATLEAST(2, 24, 0)
        char* name = nullptr;
        SDL_AudioSpec spec;
        if (SDL_GetDefaultAudioInfo(&name, &spec, 0) == 0 && name != nullptr) {
            std::string text(name);
            SDL_free(name);
            return text;
        }
#endif
        // Drivers that cannot name it (ALSA, the disk writer) list the default first.
        for (auto& name : output_devices())
            if (name) return name;
        return std::nullopt;
    }

    std::unique_ptr<AudioStream> open_stream(const std::optional<std::string>& device, std::string* error) override {
        if (!started_) {
            if (error) *error = init_error_;
            return nullptr;
        }
        if (open_) {
            if (error) *error = "la sortie audio est déjà ouverte";
            return nullptr;
        }
        SDL_ClearError();
        if (Mix_OpenAudioDevice(kRate, AUDIO_S16SYS, kChannels, kChunk, device ? device->c_str() : nullptr, 0) != 0) {
            if (error) *error = sdl_error("ouverture impossible");
            return nullptr;
        }
        return std::make_unique<SdlStream>(open_);
    }

    Duration measure_duration(const std::filesystem::path& file) override {
        Duration out;
        auto read = read_whole_file(file);
        if (read.error) return out;
        out.opened = true;
        if (!started_) return out;
        // The mixer decodes only with a device open: a playing stream's, or the
        // default device's for this moment.
        const bool borrowed = !open_;
        if (borrowed && Mix_OpenAudioDevice(kRate, AUDIO_S16SYS, kChannels, kChunk, nullptr, 0) != 0) return out;
        SDL_RWops* rw = SDL_RWFromConstMem(read.bytes.data(), static_cast<int>(read.bytes.size()));
        if (Mix_Music* music = rw ? Mix_LoadMUS_RW(rw, 1) : nullptr) {
            const double seconds = Mix_MusicDuration(music);
            if (std::isfinite(seconds) && seconds > 0) out.seconds = seconds;
            Mix_FreeMusic(music);
        }
        if (borrowed) Mix_CloseAudio();
        return out;
    }

private:
    bool started_ = false;
    bool open_ = false;
    std::string init_error_;
};

}  // namespace

std::shared_ptr<AudioOutput> sdl_audio_output() { return std::make_shared<SdlAudio>(); }

}  // namespace veltrana::platform
