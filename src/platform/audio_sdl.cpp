/*
 * Plays audio files through SDL_mixer and streams 16-bit mono PCM through SDL's own audio devices,
 * behind the AudioOutput interface. SdlAudio starts SDL's audio subsystem only when a method needs
 * it and calls rest() afterwards. rest() quits the subsystem again once no mixer stream (open_)
 * and no PCM device (pcm_open_) is left. SdlStream and SdlPcm each run a closed callback at the
 * end of their destructors, so dropping the last one lets the subsystem stop. Durations and
 * decoding borrow the default device when no stream holds it.
 */
#include "platform/audio_sdl.hpp"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <span>

namespace veltrana::platform {

namespace {

// SDL2_mixer brings some thirty shared libraries (MIDI synthesis and its codecs,
// about 4 MB resident): where it is a shared library it is loaded on the first
// use of the call launcher's audio, not at the start of every run.
struct Mixer {
    // Each pointer has the signature of the SDL_mixer function of the same name with the Mix_
    // prefix, so the dynamic and the linked build fill it alike.
    int (*Init)(int);
    void (*Quit)();
    int (*OpenAudioDevice)(int, Uint16, int, int, const char*, int);
    void (*CloseAudio)();
    Mix_Music* (*LoadMUS_RW)(SDL_RWops*, int);
    void (*FreeMusic)(Mix_Music*);
    int (*PlayMusic)(Mix_Music*, int);
    int (*HaltMusic)();
    int (*PlayingMusic)();
    int (*VolumeMusic)(int);
    double (*MusicDuration)(Mix_Music*);
    Mix_Chunk* (*LoadWAV_RW)(SDL_RWops*, int);
    void (*FreeChunk)(Mix_Chunk*);
    int (*QuerySpec)(int*, Uint16*, int*);
};

#if VELTRANA_MIXER_DYNAMIC
// Casts the looked-up symbol to the pointer's own type; false when the name is missing.
template <typename F>
bool resolve(void* library, const char* name, F& out) {
    out = reinterpret_cast<F>(SDL_LoadFunction(library, name));
    return out != nullptr;
}

// Null when the library cannot be loaded; SDL_GetError() then says why.
const Mixer* mixer() {
    // The lambda runs once, on the first call. A failed load leaves null for the whole run, so
    // later calls do not try again.
    static const Mixer* loaded = []() -> const Mixer* {
        void* library = SDL_LoadObject("libSDL2_mixer-2.0.so.0");
        if (library == nullptr) return nullptr;
        // Static so the returned pointer stays valid; when a name is missing it is left partly
        // filled but never returned.
        static Mixer m;
        // The && chain stops at the first missing name.
        const bool all = resolve(library, "Mix_Init", m.Init) && resolve(library, "Mix_Quit", m.Quit) &&
                         resolve(library, "Mix_OpenAudioDevice", m.OpenAudioDevice) &&
                         resolve(library, "Mix_CloseAudio", m.CloseAudio) &&
                         resolve(library, "Mix_LoadMUS_RW", m.LoadMUS_RW) &&
                         resolve(library, "Mix_FreeMusic", m.FreeMusic) &&
                         resolve(library, "Mix_PlayMusic", m.PlayMusic) &&
                         resolve(library, "Mix_HaltMusic", m.HaltMusic) &&
                         resolve(library, "Mix_PlayingMusic", m.PlayingMusic) &&
                         resolve(library, "Mix_VolumeMusic", m.VolumeMusic) &&
                         resolve(library, "Mix_MusicDuration", m.MusicDuration) &&
                         resolve(library, "Mix_LoadWAV_RW", m.LoadWAV_RW) &&
                         resolve(library, "Mix_FreeChunk", m.FreeChunk) &&
                         resolve(library, "Mix_QuerySpec", m.QuerySpec);
        // Kept loaded once tried: its functions may be in use until the end.
        return all ? &m : nullptr;
    }();
    return loaded;
}
#else
const Mixer* mixer() {
    // Linked build: the addresses are taken directly, so this is never null.
    static const Mixer m{Mix_Init,          Mix_Quit,       Mix_OpenAudioDevice, Mix_CloseAudio,   Mix_LoadMUS_RW,
                         Mix_FreeMusic,     Mix_PlayMusic,  Mix_HaltMusic,       Mix_PlayingMusic, Mix_VolumeMusic,
                         Mix_MusicDuration, Mix_LoadWAV_RW, Mix_FreeChunk,       Mix_QuerySpec};
    return &m;
}
#endif

// The radio's USB codec takes 48 kHz; SDL converts for devices that differ.
constexpr int kRate = 48000;
// Stereo output; kChunk is passed as the mixer's chunk size each time it opens a device.
constexpr int kChannels = 2;
constexpr int kChunk = 2048;

// Callers clear SDL's error before the call that may fail, so an empty message here means the
// library gave no reason.
std::string sdl_error(const char* fallback) {
    const char* e = SDL_GetError();
    return e && *e ? std::string(e) : std::string(fallback);
}

class SdlAudio;

// The mixer has one device open at a time: a stream owns it while it lives.
class SdlStream final : public AudioStream {
public:
    // closed is run last in the destructor and tells SdlAudio that the mixer device is free again.
    SdlStream(const Mixer& mix, std::function<void()> closed) : mix_(mix), closed_(std::move(closed)) {}
    // Order matters: stop the music, free it, close the device, then report the close so rest()
    // may quit the subsystem.
    ~SdlStream() override {
        mix_.HaltMusic();
        if (music_) mix_.FreeMusic(music_);
        mix_.CloseAudio();
        closed_();
    }
    std::optional<PlayError> play(const std::filesystem::path& file) override {
        auto read = read_whole_file(file);
        if (read.error) return PlayError{PlayError::Kind::Open, *read.error};
        // The memory reader does not copy, so the bytes are kept in the object for as long as the
        // music may read them.
        bytes_ = std::move(read.bytes);
        SDL_ClearError();
        SDL_RWops* rw = SDL_RWFromConstMem(bytes_.data(), static_cast<int>(bytes_.size()));
        // The second argument 1 hands rw to the mixer, which frees it together with the music.
        Mix_Music* music = rw ? mix_.LoadMUS_RW(rw, 1) : nullptr;
        // The error was cleared before the load, so a decoder that gives no reason yields the
        // fallback text.
        if (music == nullptr) return PlayError{PlayError::Kind::Decode, sdl_error("format inconnu")};
        mix_.VolumeMusic(MIX_MAX_VOLUME);
        // 1 (like 0) plays it once.
        if (mix_.PlayMusic(music, 1) != 0) {
            const std::string text = sdl_error("lecture impossible");
            // Freed here because it was never stored in music_, which the destructor frees.
            mix_.FreeMusic(music);
            return PlayError{PlayError::Kind::Decode, text};
        }
        music_ = music;
        return std::nullopt;
    }
    // music_ stays set after the end of the file, so the mixer's own flag decides; false before a
    // successful play.
    bool playing() const override { return music_ != nullptr && mix_.PlayingMusic() != 0; }

private:
    const Mixer& mix_;
    std::function<void()> closed_;
    std::vector<unsigned char> bytes_;  // the music reads from it while it plays
    Mix_Music* music_ = nullptr;
};

// SDL's own device, beside the mixer's: the samples go through a callback on SDL's thread.
class SdlPcm final : public PcmDevice {
public:
    // closed_ is run last in the destructor so that SdlAudio can lower its count of open PCM
    // devices.
    SdlPcm(std::function<void()> closed) : closed_(std::move(closed)) {}
    ~SdlPcm() override {
        if (id_ != 0) SDL_CloseAudioDevice(id_);
        closed_();
    }
    bool open(const std::optional<std::string>& device, bool capture, std::uint32_t rate, std::string* error) {
        SDL_AudioSpec want{};
        want.freq = static_cast<int>(rate);
        want.format = AUDIO_S16SYS;
        want.channels = 1;
        // 10 ms a callback: little added to the jitter buffer's latency (and a whole
        // number of milliseconds, which the disk driver's pace needs).
        want.samples = static_cast<Uint16>(std::max<std::uint32_t>(rate / 100, 64));
        want.callback = &SdlPcm::callback;
        // The callback reaches the object through this pointer, so it must stay at this address
        // until the destructor closes the device.
        want.userdata = this;
        SDL_AudioSpec have{};
        SDL_ClearError();
        // A null name lets SDL pick its default device. Allowed changes of 0 make SDL convert to
        // the format asked for, whatever the device runs at.
        id_ = SDL_OpenAudioDevice(device ? device->c_str() : nullptr, capture ? 1 : 0, &want, &have, 0);
        if (id_ == 0) {
            if (error) *error = sdl_error("ouverture impossible");
            return false;
        }
        // The buffer size SDL granted, which may differ from the request.
        samples_ = have.samples;
        // Devices open paused; unpausing starts the callbacks, which is why fill or take is set
        // before open().
        SDL_PauseAudioDevice(id_, 0);
        return true;
    }
    std::size_t buffer_samples() const override { return samples_; }
    PcmFill fill;
    PcmTake take;

private:
    // Runs on SDL's audio thread. len is in bytes and there are two per sample: 960 bytes give 480
    // samples. fill takes precedence; with neither fill nor take set the buffer is silenced.
    static void callback(void* self, Uint8* stream, int len) {
        auto* me = static_cast<SdlPcm*>(self);
        const std::span<std::int16_t> samples(reinterpret_cast<std::int16_t*>(stream),
                                              static_cast<std::size_t>(len) / 2);
        if (me->fill) {
            me->fill(samples);
        } else if (me->take) {
            me->take(samples);
        } else {
            std::fill(samples.begin(), samples.end(), std::int16_t{0});
        }
    }
    std::function<void()> closed_;
    SDL_AudioDeviceID id_ = 0;
    std::size_t samples_ = 0;
};

class SdlAudio final : public AudioOutput {
public:
    DeviceNames input_devices() override {
        // The subsystem is started just to enumerate; rest() stops it again unless a device is
        // open.
        if (!start()) return {};
        DeviceNames names;
        // 1 selects capture devices.
        const int n = SDL_GetNumAudioDevices(1);
        for (int i = 0; i < n; ++i) {
            const char* name = SDL_GetAudioDeviceName(i, 1);
            names.push_back(name ? std::optional<std::string>(name) : std::nullopt);
        }
        rest();
        return names;
    }

    std::unique_ptr<PcmDevice> open_pcm_output(const std::optional<std::string>& device, std::uint32_t rate,
                                               PcmFill fill, std::string* error) override {
        return open_pcm(device, false, rate, std::move(fill), {}, error);
    }
    std::unique_ptr<PcmDevice> open_pcm_input(const std::optional<std::string>& device, std::uint32_t rate,
                                              PcmTake take, std::string* error) override {
        return open_pcm(device, true, rate, {}, std::move(take), error);
    }

    ~SdlAudio() override {
        // The mixer is quit only if it was loaded, and the subsystem only if it is still running.
        if (mix_) mix_->Quit();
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
        // SDL_GetDefaultAudioInfo exists from SDL 2.24; older headers go straight to the
        // first-listed device.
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
        // A single mixer stream: a second open fails until the first stream is dropped.
        if (open_) {
            if (error) *error = "la sortie audio est déjà ouverte";
            return nullptr;
        }
        // init_error_ holds the text from whichever of the two steps failed.
        if (!load_mixer() || !start()) {
            if (error) *error = init_error_;
            return nullptr;
        }
        SDL_ClearError();
        // 48 kHz stereo at 16 bits on the named device, or the default device without a name.
        if (mix_->OpenAudioDevice(kRate, AUDIO_S16SYS, kChannels, kChunk, device ? device->c_str() : nullptr, 0) != 0) {
            if (error) *error = sdl_error("ouverture impossible");
            rest();
            return nullptr;
        }
        open_ = true;
        // The stream keeps references to the mixer table and to this object, which must outlive
        // it.
        return std::make_unique<SdlStream>(*mix_, [this] {
            open_ = false;
            rest();
        });
    }

    Duration measure_duration(const std::filesystem::path& file) override {
        Duration out;
        auto read = read_whole_file(file);
        // An unreadable file gives opened false and no seconds.
        if (read.error) return out;
        out.opened = true;
        // A readable file without a mixer or driver still counts as opened, with its length
        // unknown.
        if (!load_mixer() || !start()) return out;
        // The mixer decodes only with a device open: a playing stream's, or the
        // default device's for this moment.
        const bool borrowed = !open_;
        if (borrowed && mix_->OpenAudioDevice(kRate, AUDIO_S16SYS, kChannels, kChunk, nullptr, 0) != 0) {
            rest();
            return out;
        }
        SDL_RWops* rw = SDL_RWFromConstMem(read.bytes.data(), static_cast<int>(read.bytes.size()));
        if (Mix_Music* music = rw ? mix_->LoadMUS_RW(rw, 1) : nullptr) {
            const double seconds = mix_->MusicDuration(music);
            // A non-finite or non-positive answer leaves seconds empty.
            if (std::isfinite(seconds) && seconds > 0) out.seconds = seconds;
            mix_->FreeMusic(music);
        }
        // Only a device opened here is closed here.
        if (borrowed) mix_->CloseAudio();
        rest();
        return out;
    }

    DecodedAudio decode_file(const std::filesystem::path& file) override {
        DecodedAudio out;
        auto read = read_whole_file(file);
        if (read.error) {
            out.error = PlayError{PlayError::Kind::Open, *read.error};
            return out;
        }
        if (!load_mixer() || !start()) {
            out.error = PlayError{PlayError::Kind::Decode, init_error_};
            return out;
        }
        // As for the duration: the mixer decodes into an open device's format.
        const bool borrowed = !open_;
        SDL_ClearError();
        if (borrowed && mix_->OpenAudioDevice(kRate, AUDIO_S16SYS, kChannels, kChunk, nullptr, 0) != 0) {
            out.error = PlayError{PlayError::Kind::Decode, sdl_error("ouverture impossible")};
            rest();
            return out;
        }
        int rate = 0;
        int channels = 0;
        Uint16 format = 0;
        // The device's actual format, which is what the loaded chunk gets converted to.
        mix_->QuerySpec(&rate, &format, &channels);
        SDL_RWops* rw = SDL_RWFromConstMem(read.bytes.data(), static_cast<int>(read.bytes.size()));
        Mix_Chunk* chunk = rw ? mix_->LoadWAV_RW(rw, 1) : nullptr;
        // Only 16-bit samples in native order can be copied out; any other format is reported as
        // undecodable.
        if (chunk == nullptr || format != AUDIO_S16SYS || channels < 1) {
            out.error = PlayError{PlayError::Kind::Decode, sdl_error("format inconnu")};
        } else {
            const auto* samples = reinterpret_cast<const std::int16_t*>(chunk->abuf);
            // alen is in bytes, two per sample and channels samples per frame: 192000 bytes of
            // stereo give 48000 frames, one second at 48 kHz.
            const std::size_t frames = chunk->alen / 2 / static_cast<std::size_t>(channels);
            out.samples.resize(frames);
            for (std::size_t i = 0; i < frames; ++i) {
                int sum = 0;
                // Each frame becomes the mean of its channels: left 1000 and right -3000 give
                // -1000.
                for (int c = 0; c < channels; ++c) sum += samples[i * static_cast<std::size_t>(channels) + c];
                out.samples[i] = static_cast<std::int16_t>(sum / channels);
            }
            // The device's rate, not the file's, since the chunk was converted to it.
            out.rate = static_cast<std::uint32_t>(rate);
        }
        // The chunk is freed on both the error and the success path.
        if (chunk) mix_->FreeChunk(chunk);
        if (borrowed) mix_->CloseAudio();
        rest();
        return out;
    }

private:
    // The PCM path does not use the mixer, so it needs only the subsystem.
    std::unique_ptr<PcmDevice> open_pcm(const std::optional<std::string>& device, bool capture, std::uint32_t rate,
                                        PcmFill fill, PcmTake take, std::string* error) {
        if (!start()) {
            if (error) *error = init_error_;
            return nullptr;
        }
        // Counted before the device exists, because SdlPcm's destructor lowers the count even when
        // open() fails and the object is dropped at the return.
        ++pcm_open_;
        auto pcm = std::make_unique<SdlPcm>([this] {
            --pcm_open_;
            rest();
        });
        pcm->fill = std::move(fill);
        pcm->take = std::move(take);
        // On failure the object is destroyed here; its callback lowers the count and lets rest()
        // stop the subsystem.
        if (!pcm->open(device, capture, rate, error)) return nullptr;
        return pcm;
    }
    // The audio subsystem runs only while it is used: started, its drivers watch
    // for devices coming and going with a thread that wakes ten times a second.
    bool start() {
        if (started_) return true;
        // A failure is remembered as text, and the next call tries again.
        started_ = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
        if (!started_) init_error_ = sdl_error("pas de pilote audio");
        return started_;
    }
    // The mixer, loaded and initialised on first use (it needs no audio device).
    bool load_mixer() {
        if (mix_) return true;
        mix_ = mixer();
        if (!mix_) {
            init_error_ = "SDL2_mixer introuvable : " + sdl_error("bibliothèque absente");
            return false;
        }
        // Asks the mixer to load its MP3 decoder.
        mix_->Init(MIX_INIT_MP3);
        return true;
    }
    void rest() {
        // Quits only when nothing holds a device, so a live stream or PCM device keeps the
        // subsystem running.
        if (started_ && !open_ && pcm_open_ == 0) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            started_ = false;
        }
    }
    // Playback devices only (0); the subsystem must be started before this is called.
    static DeviceNames device_names() {
        DeviceNames names;
        const int n = SDL_GetNumAudioDevices(0);
        for (int i = 0; i < n; ++i) {
            const char* name = SDL_GetAudioDeviceName(i, 0);
            names.push_back(name ? std::optional<std::string>(name) : std::nullopt);
        }
        return names;
    }

    const Mixer* mix_ = nullptr;
    bool started_ = false;
    // True while an SdlStream owns the mixer's one device.
    bool open_ = false;
    // Number of live SdlPcm objects, including one whose open is in progress.
    int pcm_open_ = 0;
    // Text of the last start or load failure, passed on through error outputs.
    std::string init_error_;
};

}  // namespace

// Each call makes a new backend, with the subsystem not yet started and the mixer not yet loaded.
std::shared_ptr<AudioOutput> sdl_audio_output() { return std::make_shared<SdlAudio>(); }

}  // namespace veltrana::platform
