// The audio stream's codecs, rates, datagrams and the jitter buffer, on a
// moved clock.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <set>

#include "comm/network_audio.hpp"
#include "comm/network_protocol.hpp"

namespace veltrana::comm::net {
namespace {

TEST(NetworkAudioCodec, DecodesEachCodecAndEncodesBack) {
    struct Case {
        AudioCodec codec;
        Bytes bytes;
        std::vector<std::int16_t> samples;
    };
    const Case cases[] = {
        {AudioCodec::Pcm16, {0x00, 0x00, 0xFF, 0x7F, 0x00, 0x80, 0x34, 0x12}, {0, 32767, -32768, 0x1234}},
        {AudioCodec::Pcm8, {0x80, 0x00, 0xFF, 0x81}, {0, -32768, 32512, 256}},
        // G.711: FF and 7F are the two zeros, 80 and 00 the extremes.
        {AudioCodec::Ulaw, {0xFF, 0x80, 0x00, 0xF0, 0x70}, {0, 32124, -32124, 120, -120}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decode_audio(c.codec, c.bytes), c.samples) << static_cast<int>(c.codec);
        EXPECT_EQ(encode_audio(c.codec, c.samples), c.bytes) << static_cast<int>(c.codec);
    }
    // mu-law keeps every sample within its step (about 3 % of the value, at least 8).
    for (int v = -32768; v <= 32767; v += 7) {
        const int back = ulaw_decode(ulaw_encode(static_cast<std::int16_t>(v)));
        EXPECT_LE(std::abs(back - v), std::max(8, std::abs(v) / 16 + 130)) << v;
    }
    EXPECT_FALSE(audio_codec_of(0x40).has_value());  // Opus: not asked for
    EXPECT_EQ(audio_codec_of(0x01), AudioCodec::Ulaw);
}

TEST(NetworkAudioRates, ReadsTheMaskAndChoosesTheWantedRateOrTheHighest) {
    EXPECT_EQ(rates_in_mask(0x01FF),
              (std::vector<std::uint32_t>{8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000}));
    EXPECT_TRUE(rates_in_mask(0).empty());
    struct Case {
        std::uint16_t mask;
        std::uint32_t wanted, chosen;
    };
    for (const Case c : {Case{0x01FF, 48000, 48000}, Case{0x0001, 48000, 8000}, Case{0x0012, 48000, 16000},
                         Case{0x01FF, 11025, 11025}, Case{0x0008, 44100, 48000}, Case{0, 48000, 0}}) {
        EXPECT_EQ(choose_rate(c.mask, c.wanted), c.chosen) << std::hex << c.mask;
    }
}

TEST(NetworkAudioDatagrams, CutsAFrameAsTheRadiosDoAndReadsThemBack) {
    struct Case {
        AudioFormat format;
        std::vector<std::size_t> sizes;  // datagram sizes
    };
    const Case cases[] = {
        {{AudioCodec::Pcm16, 48000}, {1388, 580}},  // length fields 6C 05, 44 02
        {{AudioCodec::Ulaw, 48000}, {984}},         // D8 03
        {{AudioCodec::Pcm8, 8000}, {0x18 + 160}},
        {{AudioCodec::Pcm16, 44100}, {1388, 0x18 + 1764 - 1364}},
    };
    for (const Case& c : cases) {
        const Bytes frame(c.format.frame_bytes(), 0x5A);
        std::uint16_t seq = 0xFFFF;
        const auto datagrams = frame_datagrams(seq, frame);
        ASSERT_EQ(datagrams.size(), c.sizes.size());
        std::size_t carried = 0;
        for (std::size_t i = 0; i < datagrams.size(); ++i) {
            const Bytes& d = datagrams[i];
            EXPECT_EQ(d.size(), c.sizes[i]);
            EXPECT_EQ(le32(d, 0), d.size());
            EXPECT_EQ(d[0x10], 0x80);
            EXPECT_EQ(be16(d, 0x12), static_cast<std::uint16_t>(0xFFFF + i));
            const auto payload = audio_payload(d);
            ASSERT_TRUE(payload);
            carried += payload->size();
        }
        EXPECT_EQ(carried, frame.size());
        EXPECT_EQ(seq, static_cast<std::uint16_t>(0xFFFF + datagrams.size()));
    }
    // A cut datagram, a control packet and a ping are not audio.
    std::uint16_t seq = 0;
    Bytes cut = frame_datagrams(seq, Bytes(100, 1)).front();
    cut.resize(cut.size() - 1);
    EXPECT_FALSE(audio_payload(cut));
    EXPECT_FALSE(audio_payload(control_packet(kTypeData, 3, 1, 2)));
}

// --- the jitter buffer ---

constexpr std::uint32_t kRate = 48000;
constexpr float kAmplitude = 10000;
constexpr std::size_t kFrame = 960;
// The largest step a 1 kHz tone of that amplitude makes between two samples,
// with some room: a click is a step well above it.
const float kLargestStep = kAmplitude * 2 * std::numbers::pi_v<float> * 1000 / kRate * 1.3f;

float tone(std::size_t n) { return kAmplitude * std::sin(2 * std::numbers::pi_v<float> * 1000 * n / kRate); }

struct Played {
    std::vector<std::int16_t> out;
    JitterStats stats;
};

// A 1 kHz tone sent as the radios do (682 + 278 samples each 20 ms), the
// datagrams in `lost` never arriving, those in `delayed` arriving that many
// frames late, the device pulling 10 ms at a time.
Played play(std::size_t frames, const std::set<std::size_t>& lost,
            const std::map<std::size_t, std::size_t>& delayed = {}, std::uint16_t first_seq = 0) {
    ManualClock clock;
    JitterBuffer buffer(kRate, 100ms);
    std::map<std::size_t, std::vector<std::pair<std::uint16_t, std::vector<std::int16_t>>>> arrivals;
    std::size_t n = 0;
    std::uint16_t seq = first_seq;
    std::size_t index = 0;
    for (std::size_t f = 0; f < frames; ++f) {
        for (std::size_t part : {682u, 278u}) {
            std::vector<std::int16_t> samples(part);
            for (auto& s : samples) s = static_cast<std::int16_t>(std::lround(tone(n++)));
            const std::size_t at = f + (delayed.count(index) ? delayed.at(index) : 0);
            if (!lost.count(index)) arrivals[at].emplace_back(seq, std::move(samples));
            ++seq;
            ++index;
        }
    }
    Played run;
    for (std::size_t f = 0; f < frames + 20; ++f) {
        for (auto& [s, samples] : arrivals[f]) buffer.push(s, std::move(samples), clock.now());
        for (int half = 0; half < 2; ++half) {
            std::vector<std::int16_t> out(kFrame / 2);
            buffer.pull(out, clock.now());
            run.out.insert(run.out.end(), out.begin(), out.end());
            clock.advance(10ms);
        }
    }
    run.stats = buffer.stats();
    return run;
}

struct Shape {
    float largest_step = 0;
    std::size_t longest_quiet = 0;  // samples below 1 % of the tone's amplitude, in a row, while it plays
    std::size_t first_sound = 0;
};
Shape shape(const std::vector<std::int16_t>& out, std::size_t until) {
    Shape s;
    while (s.first_sound < out.size() && std::abs(out[s.first_sound]) < 100) ++s.first_sound;
    std::size_t quiet = 0;
    for (std::size_t i = s.first_sound + 1; i < until && i < out.size(); ++i) {
        s.largest_step = std::max(s.largest_step, std::fabs(static_cast<float>(out[i] - out[i - 1])));
        // Two quiet samples in a row are a gap, not a zero crossing.
        quiet = std::abs(out[i]) < 100 && std::abs(out[i - 1]) < 100 ? quiet + 1 : 0;
        s.longest_quiet = std::max(s.longest_quiet, quiet);
    }
    return s;
}

TEST(NetworkJitterBuffer, PlaysTheStreamAfterTheLatencyUnchangedWhenNothingIsLost) {
    for (std::uint16_t first : {std::uint16_t{0}, std::uint16_t{0xFFF0}}) {  // across the numbers' wrap
        const Played run = play(100, {}, {}, first);
        const Shape s = shape(run.out, 100 * kFrame);
        // Playing starts with the first pull that finds 100 ms waiting (five frames),
        // faded in over 2 ms.
        const std::size_t start = 4 * kFrame;
        EXPECT_LT(s.first_sound - start, 10u) << first;
        for (std::size_t i = 96; i < 90 * kFrame; ++i) ASSERT_NEAR(run.out[start + i], tone(i), 1.0f) << i;
        EXPECT_EQ(run.stats.lost, 0u);
        EXPECT_EQ(run.stats.concealed_samples, 2 * kFrame);  // after the stream's end only
        EXPECT_GE(run.stats.hold, 80ms);
        EXPECT_LE(run.stats.hold, 100ms);
    }
}

TEST(NetworkJitterBuffer, HidesLostAndLateDatagramsWithoutAGapOrAClick) {
    struct Case {
        const char* name;
        std::set<std::size_t> lost;
        std::map<std::size_t, std::size_t> delayed;  // datagram -> frames late
        std::uint64_t expect_lost, expect_late;
    };
    std::set<std::size_t> every_tenth;
    for (std::size_t i = 20; i < 190; i += 10) every_tenth.insert(i);
    const Case cases[] = {
        {"one lost", {41}, {}, 1, 0},
        {"two in a row", {40, 41}, {}, 2, 0},
        {"every tenth", every_tenth, {}, every_tenth.size(), 0},
        // Within the latency a late one still plays in its place; beyond it, it is dropped.
        {"reordered", {}, {{50, 2}, {51, 1}}, 0, 0},
        {"too late", {}, {{60, 12}}, 1, 1},
    };
    for (const Case& c : cases) {
        const Played run = play(100, c.lost, c.delayed);
        const Shape s = shape(run.out, 100 * kFrame);
        EXPECT_EQ(run.stats.lost, c.expect_lost) << c.name;
        EXPECT_EQ(run.stats.late, c.expect_late) << c.name;
        EXPECT_LE(s.largest_step, kLargestStep) << c.name;
        EXPECT_EQ(s.longest_quiet, 0u) << c.name;      // the repeated frame is the tone again
        EXPECT_EQ(run.stats.underruns, 1u) << c.name;  // the stream's end
    }
}

TEST(NetworkJitterBuffer, FadesOutOverALongOutageAndFadesBackIn) {
    std::set<std::size_t> outage;
    for (std::size_t i = 60; i < 100; ++i) outage.insert(i);  // 400 ms
    const Played run = play(100, outage);
    const Shape s = shape(run.out, 100 * kFrame);
    EXPECT_LE(s.largest_step, kLargestStep);
    // The last frame again, a frame fading out, then silence until the buffer is full again.
    EXPECT_GT(s.longest_quiet, 10 * kFrame);
    EXPECT_EQ(run.stats.underruns, 2u);  // the outage and the stream's end
    // Back to the tone's level after the outage.
    float peak = 0;
    for (std::size_t i = 75 * kFrame; i < 85 * kFrame; ++i) peak = std::max(peak, std::fabs(float(run.out[i])));
    EXPECT_NEAR(peak, kAmplitude, 2);
}

TEST(NetworkJitterBuffer, CatchesUpWithASenderFasterThanTheDeviceWithinBounds) {
    ManualClock clock;
    JitterBuffer buffer(kRate, 100ms);
    std::uint16_t seq = 0;
    std::size_t n = 0;
    std::vector<std::int16_t> out;
    // 21 ms of sound a 20 ms pull: 5 % fast.
    for (int f = 0; f < 2000; ++f) {
        std::vector<std::int16_t> samples(1008);
        for (auto& s : samples) s = static_cast<std::int16_t>(std::lround(tone(n++)));
        buffer.push(seq++, std::move(samples), clock.now());
        std::vector<std::int16_t> pulled(kFrame);
        buffer.pull(pulled, clock.now());
        out.insert(out.end(), pulled.begin(), pulled.end());
        clock.advance(20ms);
        ASSERT_LE(buffer.buffered_samples(), 3 * 4800u + 4 * kFrame) << f;
    }
    EXPECT_GT(buffer.stats().dropped, 0u);
    EXPECT_EQ(buffer.stats().underruns, 0u);
    EXPECT_LE(shape(out, out.size()).largest_step, kLargestStep);
}

TEST(NetworkAudioReceiver, AppliesVolumeAndMuteAndMeasuresTheLevelBeforeThem) {
    AudioReceiver receiver(20ms);
    std::vector<std::int16_t> out(480, 7);
    receiver.pull(out, SteadyTime{});
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::int16_t s) { return s == 0; }));  // nothing begun
    receiver.begin({AudioCodec::Pcm16, 48000});
    std::uint16_t audio_seq = 0;
    std::uint16_t seq = 1;
    const std::vector<std::int16_t> loud(960, 32767);
    for (int f = 0; f < 3; ++f) {
        for (Bytes d : frame_datagrams(audio_seq, encode_audio(AudioCodec::Pcm16, loud))) {
            put_le16(d, 6, seq++);
            receiver.datagram(d, SteadyTime{});
        }
    }
    receiver.set_volume(0.5f);
    receiver.pull(out, SteadyTime{});
    EXPECT_NEAR(out.back(), 16384, 1);
    const AudioLevel level = receiver.take_level();
    EXPECT_NEAR(level.peak, 1.0f, 0.001f);
    EXPECT_TRUE(level.clipped);
    EXPECT_FALSE(receiver.take_level().clipped);  // told once
    receiver.set_muted(true);
    receiver.pull(out, SteadyTime{});
    EXPECT_EQ(out.back(), 0);
    EXPECT_NEAR(receiver.take_level().peak, 1.0f, 0.001f);
}

TEST(NetworkAudioSender, SendsAFrameEach20MillisecondsOnlyWhileKeyed) {
    ManualClock clock;
    AudioSender sender;
    const std::vector<std::int16_t> second(48000, 1000);
    EXPECT_FALSE(sender.put(second));  // not begun
    sender.begin({AudioCodec::Pcm16, 48000});
    EXPECT_FALSE(sender.put(std::span(second).first(960)));  // receiving: dropped
    EXPECT_TRUE(sender.take_due(clock.now()).empty());
    sender.set_keyed(true);
    EXPECT_TRUE(sender.put(std::span(second).first(960 + 480)));
    EXPECT_FALSE(sender.put(second)) << "more than a second waiting";
    // The first frame at once, then one each 20 ms: what was put, then silence.
    auto frames = sender.take_due(clock.now());
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(decode_audio(AudioCodec::Pcm16, frames[0]), std::vector<std::int16_t>(960, 1000));
    clock.advance(19ms);
    EXPECT_TRUE(sender.take_due(clock.now()).empty());
    clock.advance(21ms);
    frames = sender.take_due(clock.now());
    ASSERT_EQ(frames.size(), 2u);
    const auto second_frame = decode_audio(AudioCodec::Pcm16, frames[0]);
    EXPECT_EQ(std::count(second_frame.begin(), second_frame.end(), 1000), 480);
    EXPECT_EQ(decode_audio(AudioCodec::Pcm16, frames[1]), std::vector<std::int16_t>(960, 0));
    EXPECT_NEAR(sender.take_level().peak, 1000.0f / 32768, 1e-4);
    // A stall sends no burst; unkeyed, nothing at all, and what waited is gone.
    clock.advance(2s);
    EXPECT_EQ(sender.take_due(clock.now()).size(), 1u);
    EXPECT_TRUE(sender.put(std::span(second).first(960)));
    sender.set_keyed(false);
    EXPECT_EQ(sender.queued(), 0u);
    clock.advance(1s);
    EXPECT_TRUE(sender.take_due(clock.now()).empty());
    // mu-law at 8 kHz: 160 bytes a frame.
    sender.begin({AudioCodec::Ulaw, 8000});
    sender.set_keyed(true);
    EXPECT_EQ(sender.take_due(clock.now()).at(0).size(), 160u);
}

TEST(NetworkAudioResample, KeepsTheToneAndTheLength) {
    std::vector<std::int16_t> in(44100);
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<std::int16_t>(std::lround(10000 * std::sin(2 * std::numbers::pi * 1000 * i / 44100.0)));
    const auto out = resample(in, 44100, 48000);
    ASSERT_EQ(out.size(), 48000u);
    for (std::size_t i = 0; i < out.size(); i += 97)
        EXPECT_NEAR(out[i], 10000 * std::sin(2 * std::numbers::pi * 1000 * i / 48000.0), 250) << i;
    EXPECT_EQ(resample(in, 48000, 48000), in);
}

}  // namespace
}  // namespace veltrana::comm::net
