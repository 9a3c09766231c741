#pragma once
// Audio fixtures made at test time: a generated tone encoded to MP3 by `lame`,
// and the reading of what SDL's disk driver captured (48 kHz, 16-bit stereo,
// as the program opens its streams).
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace veltrana::test {

// `seconds` of a 1 kHz tone at 44.1 kHz mono, after `lead_silence` seconds of silence.
inline bool make_tone_mp3(const std::filesystem::path& mp3, double seconds, double lead_silence = 0) {
    constexpr int kRate = 44100;
    const auto silent = static_cast<std::uint32_t>(lead_silence * kRate);
    const auto frames = silent + static_cast<std::uint32_t>(seconds * kRate);
    const auto wav = std::filesystem::path(mp3).replace_extension(".wav");
    {
        std::ofstream out(wav, std::ios::binary);
        const auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
        const auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
        out.write("RIFF", 4);
        u32(36 + frames * 2);
        out.write("WAVEfmt ", 8);
        u32(16), u16(1), u16(1), u32(kRate), u32(kRate * 2), u16(2), u16(16);
        out.write("data", 4);
        u32(frames * 2);
        for (std::uint32_t i = 0; i < frames; ++i) {
            const double v = i < silent ? 0.0 : 16000.0 * std::sin(2 * M_PI * 1000.0 * (i - silent) / kRate);
            u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(v)));
        }
    }
    const std::string command = "lame --quiet -b 96 '" + wav.string() + "' '" + mp3.string() + "'";
    const bool ok = std::system(command.c_str()) == 0 && std::filesystem::exists(mp3);
    std::filesystem::remove(wav);
    return ok;
}

// What a disk-driver capture holds, in 10 ms blocks.
struct Capture {
    double seconds = 0;          // the stream's whole length
    double tone_seconds = 0;     // blocks that sound
    double first_tone_at = -1;   // where the sound begins (-1: never)
};

inline Capture read_capture(const std::filesystem::path& file) {
    constexpr int kRate = 48000, kBlock = kRate / 100;
    std::ifstream in(file, std::ios::binary);
    std::vector<std::int16_t> samples;
    std::int16_t pair[2];
    while (in.read(reinterpret_cast<char*>(pair), sizeof pair)) samples.push_back(pair[0]);
    Capture c;
    c.seconds = static_cast<double>(samples.size()) / kRate;
    for (std::size_t b = 0; b + kBlock <= samples.size(); b += kBlock) {
        int peak = 0;
        for (std::size_t i = b; i < b + kBlock; ++i) peak = std::max(peak, std::abs(static_cast<int>(samples[i])));
        if (peak < 2000) continue;
        c.tone_seconds += 0.01;
        if (c.first_tone_at < 0) c.first_tone_at = static_cast<double>(b) / kRate;
    }
    return c;
}

}  // namespace veltrana::test
