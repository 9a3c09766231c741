// The radio's audio over the network on the real parts: the simulator's network
// front sends its tone over loopback UDP, losing datagrams, the network link
// receives it, and the player plays it on SDL's disk audio driver, whose file is
// then measured: pitch, level, continuity and the delay from the radio's send.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "comm/network_link.hpp"
#include "database/temp_folder.hpp"
#include "gui/app/network_audio_player.hpp"
#include "platform/audio_sdl.hpp"
#include "sim/network_server.hpp"
#include "sim/radio_simulator.hpp"

namespace veltrana::testing {
namespace {

using namespace std::chrono_literals;

void set_variable(const char* name, const std::string& value) {
#ifdef _WIN32
    _putenv_s(name, value.c_str());
#else
    ::setenv(name, value.c_str(), 1);
#endif
}

std::vector<std::int16_t> read_mono(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::int16_t> out;
    std::int16_t s = 0;
    while (in.read(reinterpret_cast<char*>(&s), sizeof s)) out.push_back(s);
    return out;
}

struct Measure {
    std::size_t first_sound = 0;    // the first sample above 1 % of full scale
    std::size_t longest_quiet = 0;  // samples in a row below it, after the first sound
    double pitch = 0;               // from the rising zero crossings
    double rms = 0;                 // of full scale
    double peak = 0;
};

Measure measure(const std::vector<std::int16_t>& s, std::size_t rate) {
    Measure m;
    while (m.first_sound < s.size() && std::abs(s[m.first_sound]) < 328) ++m.first_sound;
    // The silence after the stream's end, until the device closed, is not the stream's.
    std::size_t end = s.size();
    while (end > m.first_sound && std::abs(s[end - 1]) < 328) --end;
    std::size_t quiet = 0;
    std::size_t crossings = 0;
    std::size_t first_cross = 0, last_cross = 0;
    double sum = 0;
    for (std::size_t i = m.first_sound + 1; i < end; ++i) {
        quiet = std::abs(s[i]) < 328 && std::abs(s[i - 1]) < 328 ? quiet + 1 : 0;
        m.longest_quiet = std::max(m.longest_quiet, quiet);
        if (s[i - 1] < 0 && s[i] >= 0) {
            if (crossings++ == 0) first_cross = i;
            last_cross = i;
        }
        sum += static_cast<double>(s[i]) * s[i];
        m.peak = std::max(m.peak, std::abs(static_cast<double>(s[i])) / 32768);
    }
    const std::size_t n = std::max<std::size_t>(end - m.first_sound, 2) - 1;
    m.rms = std::sqrt(sum / static_cast<double>(n)) / 32768;
    if (crossings > 1)
        m.pitch = static_cast<double>(crossings - 1) * static_cast<double>(rate) /
                  static_cast<double>(last_cross - first_cross);
    return m;
}

struct Played {
    std::vector<std::int16_t> samples;
    comm::net::JitterStats stats;
    sim::NetworkServerCounts counts;
    SteadyTime opened{};
    std::optional<comm::net::AudioFormat> format;
};

// `seconds` of the simulator's 1 kHz tone at a quarter of full scale, losing
// `drop_rate` of the datagrams each way, played with a 150 ms jitter buffer;
// `codec_choice` is the `network_audio_codec` setting.
Played play_tone(double drop_rate, Duration seconds, std::uint8_t codec_choice = 0) {
    Played p;
    test::TempFolder dir;
    const auto output = dir.path() / "output.raw";
    set_variable("SDL_AUDIODRIVER", "disk");
    set_variable("SDL_DISKAUDIOFILE", output.string());

    sim::SimOptions options;
    options.model = comm::RadioModel::Ic705;
    options.sweeps_per_second = 0;
    auto radio = sim::RadioSimulator::start(options);
    EXPECT_TRUE(radio.simulator) << radio.error;
    if (!radio.simulator) return p;
    sim::NetworkServerOptions net;
    net.drop_rate = drop_rate;
    net.tone_hz = 1000;
    net.tone_level = 0.25;
    auto served = sim::NetworkServer::start(*radio.simulator, net);
    EXPECT_TRUE(served.server) << served.error;
    if (!served.server) return p;

    database::ProgramSettings settings;
    settings.network_audio_latency_ms = 150;
    settings.network_audio_volume = 100;
    settings.network_audio_codec = codec_choice;
    app::NetworkAudioPlayer player(settings, SystemClock::instance(), platform::sdl_audio_output());
    comm::NetworkTarget target;
    target.host = "127.0.0.1";
    target.control_port = served.server->control_port();
    target.user = "alice";
    target.password = "s3cret-pw";
    target.audio_rx = player.receiver();
    target.rx_codec = app::receive_codec(settings.network_audio_codec);
    auto port = comm::open_network_port(target);
    bool opened = false;
    const auto until = SteadyClock::now() + seconds + 10s;
    while (SteadyClock::now() < until) {
        player.step();
        if (player.playing() && !opened) {
            opened = true;
            p.opened = SteadyClock::now();
        }
        if (opened && SteadyClock::now() - p.opened >= seconds) break;
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_TRUE(opened) << player.error();
    p.format = player.format();
    p.stats = player.stats();
    port.reset();  // the stream ends: the player closes the device
    player.step();
    EXPECT_FALSE(player.playing());
    p.counts = served.server->counts();
    served.server->stop();
    radio.simulator->stop();
    p.samples = read_mono(output);
    return p;
}

void print(const char* what, const Played& p, double latency_ms) {
    std::printf(
        "%s: %llu datagrams lost, %llu resent; jitter buffer: %llu played, %llu concealed, %llu late, "
        "%llu dropped, %llu underruns, steady hold %.1f ms; first sound %.1f ms after the radio sent it\n",
        what, static_cast<unsigned long long>(p.counts.dropped), static_cast<unsigned long long>(p.counts.resent),
        static_cast<unsigned long long>(p.stats.packets), static_cast<unsigned long long>(p.stats.lost),
        static_cast<unsigned long long>(p.stats.late), static_cast<unsigned long long>(p.stats.dropped),
        static_cast<unsigned long long>(p.stats.underruns),
        std::chrono::duration<double, std::milli>(p.stats.hold).count(), latency_ms);
}

TEST(NetworkAudioPlay, TheRadiosToneReachesTheDiskDriverWholeAcrossLostDatagrams) {
    const Played p = play_tone(0.10, 4s);
    ASSERT_EQ(p.format, (comm::net::AudioFormat{comm::net::AudioCodec::Pcm16, 48000}));
    ASSERT_GT(p.samples.size(), 48000u * 3);
    const Measure m = measure(p.samples, 48000);
    EXPECT_NEAR(m.pitch, 1000, 2);
    EXPECT_NEAR(m.peak, 0.25, 0.01);
    EXPECT_NEAR(m.rms, 0.25 / std::sqrt(2.0), 0.01);
    // Concealed where lost: never a gap longer than one 20 ms frame.
    EXPECT_LE(m.longest_quiet, 960u);
    EXPECT_GT(p.counts.dropped, 20u);
    EXPECT_GT(p.counts.resent, 0u);
    EXPECT_EQ(p.stats.underruns, 0u);
    print("10 % lost", p, -1);
}

TEST(NetworkAudioPlay, TheDelayFromTheRadiosSendToTheSoundIsTheLatencySetting) {
    const Played p = play_tone(0, 2s);
    const Measure m = measure(p.samples, 48000);
    ASSERT_TRUE(p.counts.first_audio_sent);
    // The disk driver writes at the stream's pace from its opening: sample i leaves at opened + i / rate.
    const double latency_ms = std::chrono::duration<double, std::milli>(p.opened - *p.counts.first_audio_sent).count() +
                              1000.0 * static_cast<double>(m.first_sound) / 48000;
    print("no loss", p, latency_ms);
    // 150 ms of jitter buffer, the device's 10 ms and the machine's delays.
    EXPECT_GT(latency_ms, 120);
    EXPECT_LT(latency_ms, 300);
    EXPECT_EQ(p.stats.lost, 0u);
    EXPECT_LE(m.longest_quiet, 2u);
}

TEST(NetworkAudioPlay, TheChosenCodecIsAskedForAndTheToneDecodesWithIt) {
    struct Case {
        std::uint8_t choice;
        comm::net::AudioCodec codec;
        double tolerance;  // of full scale: the 8-bit codecs' steps
    };
    for (const Case c : {Case{1, comm::net::AudioCodec::Ulaw, 0.01}, Case{2, comm::net::AudioCodec::Pcm8, 0.01}}) {
        SCOPED_TRACE(static_cast<int>(c.choice));
        const Played p = play_tone(0, 1500ms, c.choice);
        ASSERT_EQ(p.counts.last_rx_codec, static_cast<std::uint8_t>(c.codec));
        ASSERT_EQ(p.format, (comm::net::AudioFormat{c.codec, 48000}));
        ASSERT_GT(p.samples.size(), 48000u);
        const Measure m = measure(p.samples, 48000);
        EXPECT_NEAR(m.pitch, 1000, 2);
        EXPECT_NEAR(m.peak, 0.25, c.tolerance);
        EXPECT_NEAR(m.rms, 0.25 / std::sqrt(2.0), c.tolerance);
        EXPECT_LE(m.longest_quiet, 2u);
    }
}

}  // namespace
}  // namespace veltrana::testing
