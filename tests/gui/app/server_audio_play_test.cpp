// The radio server's audio on the real parts: the simulator held by a link
// worker that serves it, the radio's sound card on SDL's disk audio driver
// (its capture reads a file with a tone, its playback writes a file), and this
// program's own network link as the client, its player and microphone on the
// disk driver too. What each file holds is measured: pitch, level, and when the
// client's transmit sound reached the radio.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <thread>

#include "comm/link_worker_fixture.hpp"
#include "comm/network_link.hpp"
#include "database/temp_folder.hpp"
#include "gui/app/network_audio_player.hpp"
#include "platform/audio_sdl.hpp"

namespace veltrana::linktest {
namespace {

namespace cmd = comm::cmd;
namespace net = comm::net;

void set_variable(const char* name, const std::string& value) {
#ifdef _WIN32
    _putenv_s(name, value.c_str());
#else
    ::setenv(name, value.c_str(), 1);
#endif
}

void write_tone(const std::filesystem::path& file, double hz, double level, Duration length) {
    std::ofstream out(file, std::ios::binary);
    const auto n = static_cast<std::size_t>(std::chrono::duration<double>(length).count() * 48000);
    for (std::size_t i = 0; i < n; ++i) {
        const auto s = static_cast<std::int16_t>(
            std::lround(level * 32767 * std::sin(2 * std::numbers::pi * hz * i / 48000.0)));
        out.write(reinterpret_cast<const char*>(&s), sizeof s);
    }
}

std::vector<std::int16_t> read_mono(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::int16_t> out;
    std::int16_t s = 0;
    while (in.read(reinterpret_cast<char*>(&s), sizeof s)) out.push_back(s);
    return out;
}

constexpr int kQuiet = 328;  // 1 % of full scale

struct Sound {
    std::optional<std::size_t> first;  // the first sample above 1 %, the last
    std::size_t last = 0;
    double pitch = 0;  // from the rising zero crossings between them
    double peak = 0;
    std::size_t longest_quiet = 0;  // samples in a row below 1 %, between the first and the last
};

std::size_t last_loud(const std::vector<std::int16_t>& s, std::size_t i) {
    while (i > 0 && std::abs(s[i]) < kQuiet) --i;
    return i;
}

Sound measure(const std::vector<std::int16_t>& s) {
    Sound m;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (std::abs(s[i]) < kQuiet) continue;
        if (!m.first) m.first = i;
        m.last = i;
        m.peak = std::max(m.peak, std::abs(static_cast<double>(s[i])) / 32768);
    }
    if (!m.first) return m;
    // The median period between rising zero crossings: a frame of silence that the
    // disk driver's slightly slow capture makes the sender fill in does not bend it.
    std::vector<std::size_t> periods;
    std::size_t last_cross = 0;
    for (std::size_t i = *m.first + 1; i <= m.last; ++i) {
        if (s[i - 1] < 0 && s[i] >= 0) {
            if (last_cross != 0) periods.push_back(i - last_cross);
            last_cross = i;
        }
        m.longest_quiet = std::max(m.longest_quiet, i - last_loud(s, i));
    }
    if (!periods.empty()) {
        std::nth_element(periods.begin(), periods.begin() + periods.size() / 2, periods.end());
        m.pitch = 48000.0 / static_cast<double>(periods[periods.size() / 2]);
    }
    return m;
}

double seconds(SteadyTime a, SteadyTime b) { return std::chrono::duration<double>(b - a).count(); }

class ServerAudioPlay : public LinkWorkerTest {
protected:
    void TearDown() override {
        client_stop_->store(true);
        client_.reset();
        LinkWorkerTest::TearDown();
    }
    std::shared_ptr<std::atomic<bool>> client_stop_ = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<comm::LinkHandle> client_;
};

TEST_F(ServerAudioPlay, TheRadiosSoundReachesTheClientAndItsTransmitSoundPlaysOnlyWhileKeyed) {
    test::TempFolder dir;
    const auto radio_in = dir.path() / "radio_in.raw", radio_out = dir.path() / "radio_out.raw";
    const auto mic_in = dir.path() / "mic_in.raw", client_out = dir.path() / "client_out.raw";
    write_tone(radio_in, 1000, 0.25, 20s);
    write_tone(mic_in, 600, 0.3, 20s);
    set_variable("SDL_AUDIODRIVER", "disk");
    auto audio = platform::sdl_audio_output();

    // The server, its sound card on the radio's files.
    sim::SimOptions options;
    options.sweeps_per_second = 0;
    start_sim(options);
    database::ProgramSettings server_settings;
    app::ServerSoundDevices card(server_settings, SystemClock::instance(), audio);
    auto control = std::make_shared<comm::RadioServerControl>();
    control->sound = card.card();
    comm::RadioServerSettings settings;
    settings.control_port = settings.civ_port = settings.audio_port = 0;
    auto user = net::make_server_user("alice", "s3cret-pw", 2000);
    ASSERT_TRUE(user);
    control->set(settings, {*user});
    start_worker(nullptr, {}, control);
    ASSERT_TRUE(eventually(Ms(3000), [&] {
        std::lock_guard lock(control->mutex);
        return control->listening;
    }));
    set_variable("SDL_DISKAUDIOFILEIN", radio_in.string());
    set_variable("SDL_DISKAUDIOFILE", radio_out.string());
    card.step(true);
    ASSERT_TRUE(card.open()) << card.error();
    EXPECT_TRUE(card.error().empty()) << card.error();
    const SteadyTime card_opened = SteadyClock::now();

    // The client: its player and microphone on their own files.
    set_variable("SDL_DISKAUDIOFILEIN", mic_in.string());
    set_variable("SDL_DISKAUDIOFILE", client_out.string());
    database::ProgramSettings client_settings;
    client_settings.network_audio_latency_ms = 150;
    client_settings.network_audio_volume = 100;
    app::NetworkAudioPlayer player(client_settings, SystemClock::instance(), audio);
    auto [commands_tx, commands_rx] = make_channel<comm::RadioCommand>();
    auto [events_tx, events_rx] = make_channel<comm::RadioEvent>();
    comm::LinkConfig config;
    config.network = comm::NetworkTarget{};
    config.network->host = "127.0.0.1";
    {
        std::lock_guard lock(control->mutex);
        config.network->control_port = control->control_port;
    }
    config.network->user = "alice";
    config.network->password = "s3cret-pw";
    config.network->audio_rx = player.receiver();
    config.network->audio_tx = player.sender();
    config.radio_address = sim_->address();
    config.window = comm::frequency_range(comm::RadioModel::Ic7300);
    config.commands = std::move(commands_rx);
    config.events = std::move(events_tx);
    config.bridge_commands = commands_tx;
    config.stop = client_stop_;
    auto started = comm::start_link(std::move(config));
    ASSERT_TRUE(started.handle) << started.error;
    client_ = std::move(started.handle);

    const auto run = [&](Duration length, bool keyed) {
        const auto until = SteadyClock::now() + length;
        while (SteadyClock::now() < until) {
            player.step(keyed);
            std::this_thread::sleep_for(2ms);
        }
    };
    ASSERT_TRUE(eventually(Ms(8000), [&] {
        player.step(false);
        return player.playing();
    })) << player.error();
    EXPECT_EQ(player.format(), (net::AudioFormat{net::AudioCodec::Pcm16, 48000}));
    run(2s, false);
    // Keyed: the microphone's tone goes to the radio's sound card.
    commands_tx.send(cmd::SetPtt{true});
    ASSERT_TRUE(eventually(Ms(3000), [&] {
        player.step(false);
        return sim_->state().transmitting;
    }));
    const SteadyTime keyed = SteadyClock::now();
    run(2s, true);
    commands_tx.send(cmd::SetPtt{false});
    ASSERT_TRUE(eventually(Ms(3000), [&] {
        player.step(false);
        return !sim_->state().transmitting;
    }));
    const SteadyTime unkeyed = SteadyClock::now();
    run(1500ms, false);
    const auto rx_stats = player.stats();
    client_stop_->store(true);
    client_.reset();
    player.step(false);
    card.step(false);
    EXPECT_FALSE(card.open());

    const Sound heard = measure(read_mono(client_out));
    ASSERT_TRUE(heard.first) << "the client heard nothing";
    EXPECT_NEAR(heard.pitch, 1000, 2);
    EXPECT_NEAR(heard.peak, 0.25, 0.01);
    EXPECT_EQ(rx_stats.underruns, 0u);
    EXPECT_LE(heard.longest_quiet, 960u);

    const auto played_samples = read_mono(radio_out);
    const Sound played = measure(played_samples);
    ASSERT_TRUE(played.first) << "nothing reached the radio's sound card";
    EXPECT_NEAR(played.pitch, 600, 2);
    EXPECT_NEAR(played.peak, 0.3, 0.01);
    EXPECT_LE(played.longest_quiet, 960u) << "never more than a frame missing";
    // The card's file runs at its pace from its opening: sample i is played at opened + i / 48 kHz.
    const double start = static_cast<double>(*played.first) / 48000, end = static_cast<double>(played.last) / 48000;
    std::printf(
        "transmit sound on the radio's card from %.3f s to %.3f s (longest gap %zu samples); keyed %.3f s "
        "to %.3f s; the client's longest gap %zu samples\n",
        start, end, played.longest_quiet, seconds(card_opened, keyed), seconds(card_opened, unkeyed),
        heard.longest_quiet);
    EXPECT_GT(start, seconds(card_opened, keyed) - 0.3) << "nothing before the keying";
    EXPECT_LT(start, seconds(card_opened, keyed) + 0.6);
    EXPECT_GT(end, seconds(card_opened, unkeyed) - 0.6);
    EXPECT_LT(end, seconds(card_opened, unkeyed) + 0.5) << "nothing after the unkeying";
}

}  // namespace
}  // namespace veltrana::linktest
