#pragma once
// The audio stream of the radios' UDP remote protocol, on its own so that a
// client and a server share it: the codecs (16-bit PCM, 8-bit unsigned PCM,
// mu-law; mono) and their sample rates, the 20 ms frames cut into datagrams of at
// most 1364 bytes of samples, and on the receiving side a jitter buffer that
// hides lost or late datagrams (the last frame again, then a fade, with short
// cross-fades so that nothing clicks). Pure but for AudioReceiver's mutex; the
// caller brings the clock's time.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "comm/civ.hpp"
#include "common/clock.hpp"

namespace veltrana::comm::net {

// The codec byte of the stream request (mono ones only).
enum class AudioCodec : std::uint8_t { Ulaw = 0x01, Pcm8 = 0x02, Pcm16 = 0x04 };
std::optional<AudioCodec> audio_codec_of(std::uint8_t value);
std::size_t bytes_per_sample(AudioCodec codec);

inline constexpr std::size_t kAudioHeader = 0x18;
inline constexpr std::size_t kAudioPayloadLimit = 1364;
inline constexpr auto kAudioFrame = std::chrono::milliseconds(20);

// The capability masks' bits, as the radio offers its rates.
std::vector<std::uint32_t> rates_in_mask(std::uint16_t mask);
std::uint16_t mask_of_rate(std::uint32_t rate);  // 0 for a rate the protocol does not know
// `wanted` when the mask offers it, else the highest rate offered; 0 when it offers none.
std::uint32_t choose_rate(std::uint16_t mask, std::uint32_t wanted = 48000);

struct AudioFormat {
    AudioCodec codec = AudioCodec::Pcm16;
    std::uint32_t rate = 48000;
    std::size_t frame_samples() const { return rate / 50; }
    std::size_t frame_bytes() const { return frame_samples() * bytes_per_sample(codec); }
    bool operator==(const AudioFormat&) const = default;
};

std::int16_t ulaw_decode(std::uint8_t code);
std::uint8_t ulaw_encode(std::int16_t sample);
std::vector<std::int16_t> decode_audio(AudioCodec codec, std::span<const std::uint8_t> bytes);
Bytes encode_audio(AudioCodec codec, std::span<const std::int16_t> samples);

// One audio datagram (the header's seq is left 0: the stream engine numbers it).
Bytes audio_packet(std::uint16_t audio_seq, std::span<const std::uint8_t> payload);
// A 20 ms frame's bytes as the datagrams that carry it, `audio_seq` counted on.
std::vector<Bytes> frame_datagrams(std::uint16_t& audio_seq, std::span<const std::uint8_t> frame);
// The samples of an audio datagram; nullopt for anything else (a cut one too).
std::optional<std::span<const std::uint8_t>> audio_payload(std::span<const std::uint8_t> datagram);

struct JitterStats {
    std::uint64_t packets = 0;    // played
    std::uint64_t lost = 0;       // not there at their turn: concealed
    std::uint64_t late = 0;       // came after their turn, dropped
    std::uint64_t dropped = 0;    // dropped because too much was waiting (the sender's clock runs fast)
    std::uint64_t underruns = 0;  // nothing left: played the concealment and filled up again
    std::uint64_t concealed_samples = 0;
    Duration hold{};  // how long the last packet played waited in the buffer
};

// Datagrams by their stream sequence number (the header's, so that a
// retransmitted one finds its place), played at the device's pace once
// `latency` of sound is waiting. A datagram missing at its turn is played as the
// last sound's period repeated for 20 ms, then fading out over the next 20 ms,
// then as silence; the return of real sound is cross-faded over 2 ms.
class JitterBuffer {
public:
    // `datagram_samples`: the most a datagram carries (a frame is cut into pieces
    // of that many), so that a lost one is concealed for as long as it lasted.
    JitterBuffer(std::uint32_t rate, Duration latency, std::size_t datagram_samples = kAudioPayloadLimit / 2);
    void push(std::uint16_t seq, std::vector<std::int16_t> samples, SteadyTime arrival);
    void pull(std::span<std::int16_t> out, SteadyTime now);
    std::size_t buffered_samples() const;
    bool playing() const { return primed_; }
    const JitterStats& stats() const { return stats_; }

private:
    struct Slot {
        std::vector<std::int16_t> samples;
        SteadyTime arrival;
    };
    float next_sample(SteadyTime now);
    float conceal_sample(std::size_t run) const;
    float ago(std::size_t k) const;  // the real sample played k samples ago (1: the last)
    void choose_lag();
    bool advance(SteadyTime now);
    void cross_fade_from_conceal();
    void remember(float s);

    std::uint32_t rate_;
    std::size_t latency_samples_;
    std::size_t frame_;
    std::size_t fade_;
    bool started_ = false;
    bool primed_ = false;
    std::int64_t next_index_ = 0;  // the unwrapped number of the next packet to play
    std::map<std::int64_t, Slot> slots_;
    std::vector<std::int16_t> current_;
    std::size_t current_pos_ = 0;
    std::size_t waiting_ = 0;       // samples in slots_
    std::size_t conceal_left_ = 0;  // of a lost packet, still to be concealed
    std::size_t conceal_run_ = 0;   // concealed samples since the last real one
    std::vector<float> history_;    // the last frame of real sound, circular
    std::size_t history_pos_ = 0;
    std::size_t lag_ = 1;
    std::size_t pieces_;                // datagrams a frame
    std::vector<std::size_t> lengths_;  // of the last packets played, by number modulo pieces_
    std::size_t lost_length(std::int64_t index) const;
    float last_out_ = 0;
    std::vector<float> fade_from_;
    std::size_t fade_pos_ = 0;
    JitterStats stats_;
};

// The peak of what was played since the last look, and whether it reached full scale.
struct AudioLevel {
    float peak = 0;  // 0 to 1
    bool clipped = false;
};

// The client's receiving side between the link's thread (datagrams) and the
// sound device's (pull). The link calls begin() once it asked for a format.
class AudioReceiver {
public:
    explicit AudioReceiver(Duration latency = 150ms) : latency_(latency) {}
    void set_latency(Duration latency);
    void begin(AudioFormat format);
    void end();
    void datagram(std::span<const std::uint8_t> d, SteadyTime arrival);
    std::optional<AudioFormat> format() const;
    // `out` at the format's rate, volume and mute applied; silence before begin().
    void pull(std::span<std::int16_t> out, SteadyTime now);
    void set_volume(float gain);  // 0 to 1
    void set_muted(bool muted);
    AudioLevel take_level();
    JitterStats stats() const;

private:
    mutable std::mutex mutex_;
    Duration latency_;
    std::optional<AudioFormat> format_;
    std::optional<JitterBuffer> buffer_;
    float volume_ = 1;
    bool muted_ = false;
    AudioLevel level_;
};

// Linear interpolation from one rate to another (a file decoded at 48 kHz sent
// at the radio's rate); the same samples when the rates match.
std::vector<std::int16_t> resample(std::span<const std::int16_t> in, std::uint32_t from, std::uint32_t to);

// The client's transmitting side between the sources (the microphone's thread,
// the call launcher) and the link's thread, which takes a 20 ms frame each 20 ms
// while keyed: what was put, or silence when nothing was (the radio's buffer
// stays fed). Nothing is taken while not keyed, and what was put then is dropped.
class AudioSender {
public:
    static constexpr std::size_t kQueueFrames = 50;  // 1 s: a source further ahead waits

    void begin(AudioFormat format);
    void end();
    std::optional<AudioFormat> format() const;
    void set_keyed(bool keyed);
    bool keyed() const;
    // Samples at the format's rate; false (nothing taken) when not keyed, not begun or full.
    bool put(std::span<const std::int16_t> samples);
    std::size_t queued() const;
    // The frames due at `now`, encoded in the format's codec.
    std::vector<Bytes> take_due(SteadyTime now);
    AudioLevel take_level();

private:
    mutable std::mutex mutex_;
    std::optional<AudioFormat> format_;
    bool keyed_ = false;
    bool started_ = false;  // the frames' clock runs from the first take after keying
    SteadyTime next_frame_{};
    std::vector<std::int16_t> queue_;
    AudioLevel level_;
};

}  // namespace veltrana::comm::net
