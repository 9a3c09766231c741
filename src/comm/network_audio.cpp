/*
 * Converts mono samples between 16-bit PCM, 8-bit unsigned PCM and mu-law, picks a rate from the
 * radio's capability mask, and builds and reads datagrams of a 24-byte header followed by samples.
 * On the receiving side, datagram() takes a payload through audio_payload() and decode_audio()
 * into JitterBuffer::push(). The device's pull() then asks advance() for the next packet and, when
 * none is ready, conceals from the stored history. On the sending side, put() queues samples and
 * take_due() turns them into one encoded frame per 20 ms. Both classes guard their state with one
 * mutex, and nothing is played or sent before begin().
 */
#include "comm/network_audio.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "comm/network_protocol.hpp"

namespace veltrana::comm::net {

namespace {

struct RateBit {
    std::uint16_t bit;
    std::uint32_t rate;
};
// In the order of the bits.
constexpr std::array<RateBit, 9> kRateBits{{{0x0001, 8000},
                                            {0x0002, 16000},
                                            {0x0004, 32000},
                                            {0x0008, 48000},
                                            {0x0010, 11025},
                                            {0x0020, 22050},
                                            {0x0040, 44100},
                                            {0x0080, 12000},
                                            {0x0100, 24000}}};

// Rounds to the nearest value and saturates, so 40000.4 gives 32767 and -40000 gives -32768.
std::int16_t clamp16(float s) { return static_cast<std::int16_t>(std::clamp(std::lround(s), -32768L, 32767L)); }

}  // namespace

std::optional<AudioCodec> audio_codec_of(std::uint8_t value) {
    switch (value) {
        case 0x01: return AudioCodec::Ulaw;
        case 0x02: return AudioCodec::Pcm8;
        case 0x04: return AudioCodec::Pcm16;
        default: return std::nullopt;
    }
}

std::size_t bytes_per_sample(AudioCodec codec) { return codec == AudioCodec::Pcm16 ? 2 : 1; }

// Sorted because the bit order does not follow the rates: mask 0x0051 gives 8000, 11025, 44100.
std::vector<std::uint32_t> rates_in_mask(std::uint16_t mask) {
    std::vector<std::uint32_t> out;
    for (const RateBit& r : kRateBits)
        if (mask & r.bit) out.push_back(r.rate);
    std::sort(out.begin(), out.end());
    return out;
}

std::uint16_t mask_of_rate(std::uint32_t rate) {
    for (const RateBit& r : kRateBits)
        if (r.rate == rate) return r.bit;
    return 0;
}

// Mask 0x0009 with 48000 wanted gives 48000, and mask 0x0041 gives 44100, the higher of its two
// rates. An unknown wanted rate maps to bit 0 and falls through to the highest.
std::uint32_t choose_rate(std::uint16_t mask, std::uint32_t wanted) {
    if (const std::uint16_t bit = mask_of_rate(wanted); bit != 0 && (mask & bit)) return wanted;
    const auto offered = rates_in_mask(mask);
    return offered.empty() ? 0 : offered.back();
}

// G.711 mu-law.
std::int16_t ulaw_decode(std::uint8_t code) {
    // Codes are stored complemented. The 4-bit mantissa plus the 0x84 bias is shifted by the 3-bit
    // exponent, then the bias is removed, so 0xFF and 0x7F give 0 and 0x00 gives -32124.
    const int u = static_cast<std::uint8_t>(~code);
    int t = ((u & 0x0F) << 3) + 0x84;
    t <<= (u & 0x70) >> 4;
    return static_cast<std::int16_t>((u & 0x80) ? 0x84 - t : t - 0x84);
}

std::uint8_t ulaw_encode(std::int16_t sample) {
    constexpr int kBias = 0x84;
    constexpr int kClip = 32635;
    int x = sample;
    const int sign = x < 0 ? 0x80 : 0;
    if (sign) x = -x;
    // The clip keeps magnitude plus bias below bit 15, and the bias puts the leading one at bit 7
    // or higher.
    x = std::min(x, kClip) + kBias;
    int exponent = 7;
    // The exponent is the leading one's position minus 7. For silence x is 0x84, so the exponent
    // is 0, the mantissa is 0 and the complemented code is 0xFF.
    for (int mask = 0x4000; (x & mask) == 0 && exponent > 0; mask >>= 1) --exponent;
    const int mantissa = (x >> (exponent + 3)) & 0x0F;
    return static_cast<std::uint8_t>(~(sign | (exponent << 4) | mantissa));
}

std::vector<std::int16_t> decode_audio(AudioCodec codec, std::span<const std::uint8_t> bytes) {
    std::vector<std::int16_t> out;
    switch (codec) {
        case AudioCodec::Pcm16:
            out.reserve(bytes.size() / 2);
            // Little-endian pairs; an odd last byte is left out.
            for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
                out.push_back(static_cast<std::int16_t>(bytes[i] | (bytes[i + 1] << 8)));
            break;
        case AudioCodec::Pcm8:
            out.reserve(bytes.size());
            // Unsigned with 128 as zero, so 0 gives -32768 and 255 gives 32512.
            for (std::uint8_t b : bytes) out.push_back(static_cast<std::int16_t>((b - 128) * 256));
            break;
        case AudioCodec::Ulaw:
            out.reserve(bytes.size());
            for (std::uint8_t b : bytes) out.push_back(ulaw_decode(b));
            break;
    }
    return out;
}

Bytes encode_audio(AudioCodec codec, std::span<const std::int16_t> samples) {
    Bytes out;
    out.reserve(samples.size() * bytes_per_sample(codec));
    for (std::int16_t s : samples) {
        switch (codec) {
            case AudioCodec::Pcm16:
                out.push_back(static_cast<std::uint8_t>(s & 0xFF));
                out.push_back(static_cast<std::uint8_t>((s >> 8) & 0xFF));
                break;
            // Keeps the top byte as unsigned: 32767 gives 255 and -32768 gives 0.
            case AudioCodec::Pcm8: out.push_back(static_cast<std::uint8_t>((s >> 8) + 128)); break;
            case AudioCodec::Ulaw: out.push_back(ulaw_encode(s)); break;
        }
    }
    return out;
}

Bytes audio_packet(std::uint16_t audio_seq, std::span<const std::uint8_t> payload) {
    // The first four bytes hold the whole datagram's length, header included.
    Bytes d(kAudioHeader + payload.size(), 0);
    put_le32(d, 0, static_cast<std::uint32_t>(d.size()));
    d[0x10] = 0x80;
    d[0x11] = 0x00;
    put_be16(d, 0x12, audio_seq);
    put_be16(d, 0x16, static_cast<std::uint16_t>(payload.size()));
    std::copy(payload.begin(), payload.end(), d.begin() + kAudioHeader);
    return d;
}

std::vector<Bytes> frame_datagrams(std::uint16_t& audio_seq, std::span<const std::uint8_t> frame) {
    std::vector<Bytes> out;
    // A 48 kHz PCM16 frame of 1920 bytes goes out as 1364 and 556 bytes, and audio_seq advances by
    // two, wrapping past 65535.
    for (std::size_t at = 0; at < frame.size(); at += kAudioPayloadLimit) {
        const std::size_t n = std::min(kAudioPayloadLimit, frame.size() - at);
        out.push_back(audio_packet(audio_seq++, frame.subspan(at, n)));
    }
    return out;
}

std::optional<std::span<const std::uint8_t>> audio_payload(std::span<const std::uint8_t> d) {
    // A datagram no longer than the header, or with a type field at offset 4 other than data, is
    // not audio.
    if (d.size() <= kAudioHeader || le16(d, 4) != kTypeData) return std::nullopt;
    const std::size_t n = be16(d, 0x16);
    const std::size_t carried = d.size() - kAudioHeader;
    if (n > carried) return std::nullopt;  // cut on the way
    // A sender that leaves the field 0 sends what the datagram holds.
    return d.subspan(kAudioHeader, n > 0 ? n : carried);
}

// --- the jitter buffer ---

JitterBuffer::JitterBuffer(std::uint32_t rate, Duration latency, std::size_t datagram_samples)
    : rate_(std::max<std::uint32_t>(rate, 1000)),
      latency_samples_(static_cast<std::size_t>(std::chrono::duration<double>(latency).count() * rate_)),
      frame_(rate_ / 50),
      fade_(std::max<std::size_t>(rate_ / 500, 1)),
      history_(frame_, 0.0f),
      pieces_((frame_ + std::max<std::size_t>(datagram_samples, 1) - 1) / std::max<std::size_t>(datagram_samples, 1)),
      lengths_(pieces_, 0) {}

// As long as the packet one frame earlier (the pieces of a frame repeat their sizes).
std::size_t JitterBuffer::lost_length(std::int64_t index) const {
    // Lengths repeat every pieces_ numbers. At 48 kHz PCM16, a 960-sample frame in 682-sample
    // pieces gives lengths 682 and 278. Before any packet has played, the frame is split evenly
    // into 480s.
    const std::size_t known = lengths_[static_cast<std::size_t>(index % static_cast<std::int64_t>(pieces_))];
    return known > 0 ? known : frame_ / pieces_;
}

void JitterBuffer::push(std::uint16_t seq, std::vector<std::int16_t> samples, SteadyTime arrival) {
    if (samples.empty()) return;
    if (!started_) {
        started_ = true;
        next_index_ = seq;
    }
    // The 16-bit distance to the next expected number, read as signed, unwraps the count. With
    // next_index_ at 65535, seq 0 is one ahead and gets index 65536.
    const auto ahead = static_cast<std::int16_t>(
        static_cast<std::uint16_t>(seq - static_cast<std::uint16_t>(next_index_)));
    const std::int64_t index = next_index_ + ahead;
    // A packet behind the play point, including one already concealed as lost, or a duplicate,
    // counts as late.
    if (ahead < 0 || slots_.count(index) > 0) {
        ++stats_.late;
        return;
    }
    // Only the waiting packets go; once the buffer refills, advance() restarts next_index_ at the
    // oldest slot.
    if (ahead > 4000) {
        // The sender started over: what waited belongs to the old count.
        slots_.clear();
        waiting_ = 0;
        primed_ = false;
    }
    waiting_ += samples.size();
    slots_.emplace(index, Slot{std::move(samples), arrival});
}

std::size_t JitterBuffer::buffered_samples() const { return waiting_ + (current_.size() - current_pos_); }

void JitterBuffer::pull(std::span<std::int16_t> out, SteadyTime now) {
    for (std::int16_t& o : out) {
        float s = next_sample(now);
        if (fade_pos_ < fade_from_.size()) {
            // The weight rises linearly. With 96 fade samples (2 ms at 48 kHz), the first sample
            // is 1/97 new sound and the last is 96/97.
            const float w = static_cast<float>(fade_pos_ + 1) / static_cast<float>(fade_from_.size() + 1);
            s = fade_from_[fade_pos_] * (1 - w) + s * w;
            ++fade_pos_;
        }
        last_out_ = s;
        o = clamp16(s);
    }
}

float JitterBuffer::next_sample(SteadyTime now) {
    // Concealment runs when the packet is used up and advance() gives nothing. That happens while
    // the buffer fills or while a lost packet's length is still being covered.
    if (current_pos_ >= current_.size() && !advance(now)) {
        if (conceal_run_ == 0) choose_lag();
        const float c = conceal_sample(conceal_run_);
        // The run stops at two frames, where conceal_sample() returns silence. Samples beyond
        // that, and those before the first packet played, are not counted.
        if (conceal_run_ < 2 * frame_) {
            ++conceal_run_;
            if (stats_.packets > 0) ++stats_.concealed_samples;
        }
        if (conceal_left_ > 0) --conceal_left_;
        return c;
    }
    // When real sound returns, the concealment that would have followed is captured so that pull()
    // fades out of it.
    if (conceal_run_ > 0) {
        cross_fade_from_conceal();
        conceal_run_ = 0;
    }
    const float s = current_[current_pos_++];
    remember(s);
    return s;
}

// history_pos_ is the next slot to write, so k 1 reads the newest sample and k equal to frame_
// reads the oldest.
float JitterBuffer::ago(std::size_t k) const { return history_[(history_pos_ + frame_ - k % frame_) % frame_]; }

// The period the sound repeats with, near enough (a voice's pitch, a tone's
// cycles): the lag at which the last 1 ms best matches what came that long
// before, the longest of equals. Repeating it continues the sound without a step.
void JitterBuffer::choose_lag() {
    // At 48 kHz the match window is 48 samples, the shortest lag 120 and the first lag tried 912,
    // so ago(m + lag) never reaches past one frame.
    const std::size_t match = std::max<std::size_t>(frame_ / 20, 1);
    const std::size_t shortest = std::max<std::size_t>(frame_ / 8, 1);
    lag_ = frame_ - match;
    float best = -1;
    for (std::size_t lag = frame_ - match; lag >= shortest; --lag) {
        float error = 0;
        for (std::size_t m = 1; m <= match; ++m) {
            const float d = ago(m) - ago(m + lag);
            error += d * d;
        }
        // A shorter lag wins only if it is more than 0.1% better, which keeps the longest of
        // near-equal lags.
        if (best < 0 || error < best * 0.999f) {
            best = error;
            lag_ = lag;
        }
    }
}

float JitterBuffer::conceal_sample(std::size_t run) const {
    if (run >= 2 * frame_) return 0;
    // Full gain through the first frame, then a straight fade to zero over the second.
    const float gain = run < frame_ ? 1.0f : 1.0f - static_cast<float>(run - frame_ + 1) / static_cast<float>(frame_);
    // Run 0 plays the sample lag_ ago and run lag_-1 the newest, then the period repeats. History
    // is not written while concealing.
    return ago(lag_ - run % lag_) * gain;
}

void JitterBuffer::cross_fade_from_conceal() {
    fade_from_.resize(fade_);
    for (std::size_t k = 0; k < fade_; ++k) fade_from_[k] = conceal_sample(conceal_run_ + k);
    fade_pos_ = 0;
}

void JitterBuffer::remember(float s) {
    history_[history_pos_] = s;
    history_pos_ = (history_pos_ + 1) % frame_;
}

bool JitterBuffer::advance(SteadyTime now) {
    if (conceal_left_ > 0) return false;
    if (!primed_) {
        // Starts once latency's worth of samples is waiting (7200 at 48 kHz and 150 ms), at the
        // oldest slot.
        if (slots_.empty() || waiting_ < latency_samples_) return false;
        primed_ = true;
        next_index_ = slots_.begin()->first;
    }
    // More waiting than the latency allows (the sender's clock is faster than the
    // device's): the oldest packets go, cross-faded into what follows them.
    while (waiting_ > 2 * latency_samples_ + 2 * frame_ && slots_.size() > 1) {
        auto first = slots_.begin();
        if (fade_pos_ >= fade_from_.size() && conceal_run_ == 0) {
            const auto& s = first->second.samples;
            fade_from_.assign(fade_, 0.0f);
            for (std::size_t k = 0; k < fade_ && k < s.size(); ++k) fade_from_[k] = s[k];
            fade_pos_ = 0;
        }
        waiting_ -= first->second.samples.size();
        ++stats_.dropped;
        slots_.erase(first);
        next_index_ = slots_.begin()->first;
    }
    const auto it = slots_.find(next_index_);
    if (it != slots_.end()) {
        current_ = std::move(it->second.samples);
        current_pos_ = 0;
        waiting_ -= current_.size();
        lengths_[static_cast<std::size_t>(next_index_ % static_cast<std::int64_t>(pieces_))] = current_.size();
        stats_.hold = now - it->second.arrival;
        ++stats_.packets;
        slots_.erase(it);
        ++next_index_;
        return true;
    }
    // Underrun: playing stops until the latency is waiting again.
    if (slots_.empty()) {
        // Nothing came: concealed while the buffer fills up again.
        primed_ = false;
        ++stats_.underruns;
        return false;
    }
    // Its turn came and it did not: lost.
    ++stats_.lost;
    // The missing number is skipped once its length has been concealed; if it arrives later,
    // push() counts it as late.
    conceal_left_ = lost_length(next_index_);
    ++next_index_;
    return false;
}

// --- the receiving side ---

void AudioReceiver::set_latency(Duration latency) {
    std::lock_guard lock(mutex_);
    latency_ = latency;
}

void AudioReceiver::begin(AudioFormat format) {
    std::lock_guard lock(mutex_);
    format_ = format;
    // Latency is taken up only here, as the buffer is rebuilt. The largest datagram carries 1364
    // samples for one-byte codecs and 682 for PCM16.
    buffer_.emplace(format.rate, latency_, kAudioPayloadLimit / bytes_per_sample(format.codec));
}

void AudioReceiver::end() {
    std::lock_guard lock(mutex_);
    format_.reset();
    buffer_.reset();
}

void AudioReceiver::datagram(std::span<const std::uint8_t> d, SteadyTime arrival) {
    // Parsing happens before locking. The header's sequence is used, so a retransmitted datagram
    // falls into its place.
    const auto header = parse_header(d);
    const auto payload = audio_payload(d);
    if (!header || !payload) return;
    std::lock_guard lock(mutex_);
    if (!buffer_) return;
    // format_ is set whenever buffer_ is, since begin() sets both and end() clears both.
    buffer_->push(header->seq, decode_audio(format_->codec, *payload), arrival);
}

std::optional<AudioFormat> AudioReceiver::format() const {
    std::lock_guard lock(mutex_);
    return format_;
}

void AudioReceiver::pull(std::span<std::int16_t> out, SteadyTime now) {
    std::lock_guard lock(mutex_);
    if (!buffer_) {
        std::fill(out.begin(), out.end(), std::int16_t{0});
        return;
    }
    buffer_->pull(out, now);
    // The level is measured before volume and mute, so the meter shows what arrives even when
    // muted.
    const float gain = muted_ ? 0.0f : volume_;
    for (std::int16_t& s : out) {
        const int magnitude = std::abs(static_cast<int>(s));
        level_.peak = std::max(level_.peak, static_cast<float>(magnitude) / 32768.0f);
        if (magnitude >= 32767) level_.clipped = true;
        if (gain != 1.0f) s = clamp16(static_cast<float>(s) * gain);
    }
}

void AudioReceiver::set_volume(float gain) {
    std::lock_guard lock(mutex_);
    volume_ = std::clamp(gain, 0.0f, 1.0f);
}

void AudioReceiver::set_muted(bool muted) {
    std::lock_guard lock(mutex_);
    muted_ = muted;
}

AudioLevel AudioReceiver::take_level() {
    std::lock_guard lock(mutex_);
    const AudioLevel level = level_;
    level_ = {};
    return level;
}

JitterStats AudioReceiver::stats() const {
    std::lock_guard lock(mutex_);
    return buffer_ ? buffer_->stats() : JitterStats{};
}

std::vector<std::int16_t> resample(std::span<const std::int16_t> in, std::uint32_t from, std::uint32_t to) {
    if (from == to || from == 0 || to == 0 || in.empty()) return {in.begin(), in.end()};
    // 960 samples from 48000 to 8000 give 160, each the input at six times its index. Going up,
    // the points fall between inputs, and the last input is held at the end.
    const auto n = static_cast<std::size_t>(static_cast<double>(in.size()) * to / from);
    std::vector<std::int16_t> out(n);
    const double step = static_cast<double>(from) / to;
    for (std::size_t i = 0; i < n; ++i) {
        const double at = static_cast<double>(i) * step;
        const auto k = static_cast<std::size_t>(at);
        const double f = at - static_cast<double>(k);
        const double a = in[std::min(k, in.size() - 1)];
        const double b = in[std::min(k + 1, in.size() - 1)];
        out[i] = clamp16(static_cast<float>(a + (b - a) * f));
    }
    return out;
}

// --- the transmitting side ---

void AudioSender::begin(AudioFormat format) {
    std::lock_guard lock(mutex_);
    format_ = format;
    queue_.clear();
}

void AudioSender::end() {
    std::lock_guard lock(mutex_);
    format_.reset();
    queue_.clear();
}

std::optional<AudioFormat> AudioSender::format() const {
    std::lock_guard lock(mutex_);
    return format_;
}

void AudioSender::set_keyed(bool keyed) {
    std::lock_guard lock(mutex_);
    // Any change of key state restarts the frame clock and drops the queue, so nothing put before
    // keying is sent.
    if (keyed == keyed_) return;
    keyed_ = keyed;
    started_ = false;
    queue_.clear();
}

bool AudioSender::keyed() const {
    std::lock_guard lock(mutex_);
    return keyed_;
}

bool AudioSender::put(std::span<const std::int16_t> samples) {
    std::lock_guard lock(mutex_);
    if (!keyed_ || !format_) return false;
    // A put that would pass 50 frames (48000 samples at 48 kHz) is refused whole.
    if (queue_.size() + samples.size() > kQueueFrames * format_->frame_samples()) return false;
    queue_.insert(queue_.end(), samples.begin(), samples.end());
    return true;
}

std::size_t AudioSender::queued() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

std::vector<Bytes> AudioSender::take_due(SteadyTime now) {
    std::lock_guard lock(mutex_);
    std::vector<Bytes> out;
    if (!keyed_ || !format_) return out;
    if (!started_) {
        started_ = true;
        next_frame_ = now;
    }
    // After a stall (a loaded machine), the frames missed are not sent in a burst.
    if (now - next_frame_ > 5 * kAudioFrame) next_frame_ = now;
    const std::size_t n = format_->frame_samples();
    // One frame per 20 ms passed; a short queue is padded with zeros, and the level counts the
    // padding too.
    while (now >= next_frame_) {
        std::vector<std::int16_t> frame(n, 0);
        const std::size_t have = std::min(n, queue_.size());
        std::copy_n(queue_.begin(), have, frame.begin());
        queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(have));
        for (std::int16_t s : frame) {
            const int magnitude = std::abs(static_cast<int>(s));
            level_.peak = std::max(level_.peak, static_cast<float>(magnitude) / 32768.0f);
            if (magnitude >= 32767) level_.clipped = true;
        }
        out.push_back(encode_audio(format_->codec, frame));
        next_frame_ += kAudioFrame;
    }
    return out;
}

AudioLevel AudioSender::take_level() {
    std::lock_guard lock(mutex_);
    const AudioLevel level = level_;
    level_ = {};
    return level;
}

}  // namespace veltrana::comm::net
