// The call launcher against the real parts: the simulator as the radio on a
// pseudo-terminal, SDL's disk audio driver as the sound card, files made with
// lame, a stand-in file dialog on PATH, the manual clock for the phases.
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <future>

#include "app_fixture.hpp"
#include "database/settings.hpp"
#include "database/temp_folder.hpp"
#include "platform/audio_files.hpp"
#include "platform/audio_sdl.hpp"
#include "sim/network_server.hpp"

namespace veltrana::testing {
namespace {

using namespace std::chrono_literals;
using app::LoopPhase;

// --- output devices: numbering and matching over what the library enumerated ---

TEST(OutputDevices, LabelsMatchingAndRoutingTexts) {
    using platform::DeviceNames;
    const DeviceNames two{"Haut-parleurs (Realtek)", "Haut-parleurs (USB Audio CODEC)"};
    EXPECT_EQ(app::list_output_devices(two),
              (std::vector<std::string>{"Sélection automatique", "1. Haut-parleurs (Realtek)",
                                        "2. Haut-parleurs (USB Audio CODEC)"}));
    const auto codec = app::find_radio_codec(two);
    ASSERT_TRUE(codec);
    EXPECT_EQ(codec->number, 2u);
    const auto automatic = app::routing_text(two, "Haut-parleurs (Realtek)", app::kAutomaticDevice);
    EXPECT_EQ(automatic, "Auto (Icom) : Haut-parleurs (USB Audio CODEC)");
    EXPECT_TRUE(app::routing_names_radio(automatic));

    struct Case {
        DeviceNames devices;
        std::optional<std::string> default_device;
        std::string chosen;
        std::string status;
        bool green;
    };
    const Case cases[] = {
        {{"Realtek HD Audio", "IC-7300 Speaker"}, "Realtek HD Audio", "Sélection automatique",
         "Auto (Icom) : IC-7300 Speaker", false},
        {{"ICOM Radio"}, std::nullopt, "Sélection automatique", "Auto (Icom) : ICOM Radio", false},
        {{"Realtek HD Audio"}, "Realtek HD Audio", "1. Realtek HD Audio", "Manuel : Realtek HD Audio", false},
        {{"Realtek HD Audio", "USB Audio CODEC"}, "Realtek HD Audio", "2. USB Audio CODEC",
         "Manuel : USB Audio CODEC", true},
        // Nothing found automatically: the default device, named in lower case.
        {{"icom codec"}, "icom codec", "1. Autre", "Système (Défaut) : icom codec", false},
        // A stored choice numbered 3 after a device was unplugged: the default device.
        {{"Realtek HD Audio", "USB Audio CODEC"}, "Realtek HD Audio", "3. USB Audio CODEC",
         "Système (Défaut) : Realtek HD Audio", false},
        {{}, std::nullopt, "Sélection automatique", "Aucune carte son détectée !", false},
    };
    for (const auto& c : cases) {
        const auto status = app::routing_text(c.devices, c.default_device, c.chosen);
        EXPECT_EQ(status, c.status) << c.chosen;
        // Green only for the exact "Icom" or "CODEC" in the text.
        EXPECT_EQ(app::routing_names_radio(status), c.green || status.find("CODEC") != std::string::npos ||
                                                        status.find("Icom") != std::string::npos)
            << status;
    }
    EXPECT_TRUE(app::routing_names_radio("Auto (Icom) : IC-7300 Speaker"));
    EXPECT_FALSE(app::routing_names_radio("Manuel : Realtek HD Audio"));
    EXPECT_FALSE(app::routing_names_radio("Système (Défaut) : icom codec"));

    // An unreadable first name keeps its number: the second device is still "2.".
    const DeviceNames unreadable{std::nullopt, "USB Audio CODEC"};
    EXPECT_EQ(app::list_output_devices(unreadable),
              (std::vector<std::string>{"Sélection automatique", "2. USB Audio CODEC"}));
    ASSERT_TRUE(app::find_output_device(unreadable, "2. USB Audio CODEC"));
    EXPECT_FALSE(app::find_output_device(unreadable, "1. USB Audio CODEC"));
    // Two devices of one name keep two labels; the first codec wins the automatic choice.
    const DeviceNames twins{"USB Audio CODEC", "USB Audio CODEC"};
    EXPECT_EQ(app::find_output_device(twins, "2. USB Audio CODEC")->number, 2u);
    EXPECT_EQ(app::find_radio_codec(twins)->number, 1u);
}

TEST(LoopTiming, PhaseLengthsAndRemainingText) {
    EXPECT_EQ(app::phase_length_of(5, 5), 5s);
    EXPECT_EQ(app::phase_length_of(7.5f, 5), 7500ms);
    EXPECT_EQ(app::phase_length_of(0.1f, 5), std::chrono::nanoseconds(100'000'001));  // the f32's nearest value
    EXPECT_EQ(app::phase_length_of(90, 5), 90s);  // a measured file longer than the slider is used in full
    // Edited tables: never days of transmission, never a negative or undefined length.
    EXPECT_EQ(app::phase_length_of(1e9f, 5), 1h);
    EXPECT_EQ(app::phase_length_of(std::numeric_limits<float>::infinity(), 5), 5s);
    EXPECT_EQ(app::phase_length_of(std::nanf(""), 10), 10s);
    EXPECT_EQ(app::phase_length_of(-3, 10), 10s);
    EXPECT_EQ(app::remaining_text(4.26f), "4.3s restantes");
    EXPECT_EQ(app::remaining_text(-0.01f), "0.0s restantes");
    EXPECT_EQ(app::remaining_text(0.0f), "0.0s restantes");
}

// --- the loop with the simulator and the disk driver ---

struct LauncherTest : AppFixture {
    std::filesystem::path capture;
    std::shared_ptr<platform::AudioOutput> audio;
    std::function<std::optional<std::string>()> choose_mp3;  // null: the native dialog

    void SetUp() override {
        capture = dir / "capture.raw";
        ::setenv("SDL_AUDIODRIVER", "disk", 1);
        ::setenv("SDL_DISKAUDIOFILE", capture.c_str(), 1);
        audio = platform::sdl_audio_output();
        AppFixture::SetUp();
        replace_app();
    }
    void TearDown() override {
        AppFixture::TearDown();
        audio.reset();
    }
    void replace_app(std::shared_ptr<platform::AudioOutput> output = nullptr) {
        if (app) app->shutdown();
        app.reset();
        app::AppEnvironment env;
        env.data_dir = dir;
        env.clock = &clock;
        env.list_ports = [] { return std::optional<std::vector<std::string>>(std::vector<std::string>{}); };
        env.out = &out;
        env.err = &err;
        env.audio = output ? output : audio;
        env.choose_mp3 = choose_mp3;
        app = std::make_unique<app::App>(env);
        app->settings.port_name = sim->port_path();
        app->keyer_visible = true;
    }
    app::CallLauncher& launcher() { return app->call_launcher; }
    void set_memory(const app::CallMemory& m) { launcher().write_back(m); }
    app::CallMemory memory(std::string path, float duration, float interval, bool data) {
        app::CallMemory m = launcher().selected();
        m.mp3_path = std::move(path);
        m.duration = duration;
        m.interval = interval;
        m.data_mode = data;
        return m;
    }

    // The keying commands on the wire since `from`: "DATA1", "PTT1", "PTT0", ...
    std::vector<std::string> keying_since(std::uint64_t from) const {
        std::vector<std::string> out_cmds;
        for (const auto& f : sim->received_frames()) {
            if (f.sequence < from) continue;
            const auto& b = f.bytes;
            if (b.size() == 9 && b[4] == 0x1A && b[5] == 0x06) out_cmds.push_back(b[6] ? "DATA1" : "DATA0");
            if (b.size() == 8 && b[4] == 0x1C && b[5] == 0x00) out_cmds.push_back(b[6] ? "PTT1" : "PTT0");
        }
        return out_cmds;
    }
    // Waits in real time (the worker writes on its own) for that many keying commands.
    std::vector<std::string> wait_keying(std::uint64_t from, std::size_t count) const {
        const auto deadline = std::chrono::steady_clock::now() + 3s;
        auto got = keying_since(from);
        while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(5ms);
            got = keying_since(from);
        }
        return got;
    }
    void connect_and_settle() {
        const auto from = sim->next_sequence();
        connect_alive();
        // The state push ends with the transmitter off.
        ASSERT_TRUE(sim->wait_for_frame(
            [](const comm::Bytes& b) { return b.size() == 8 && b[4] == 0x1C && b[5] == 0x00 && b[6] == 0x00; }, 3s,
            from));
        std::this_thread::sleep_for(100ms);
    }
    // Frames of manual time until the phase changes; returns the manual time it took.
    Duration run_until_phase(LoopPhase phase, Duration step = 25ms, Duration limit = 30s) {
        const auto start = clock.now();
        while (launcher().loop_running() && launcher().loop_phase() != phase && clock.now() - start < limit) frame(step);
        return clock.now() - start;
    }
    // Frames with the manual clock following real time (the audio plays in real time).
    void run_real_time_until(const std::function<bool()>& done, Duration limit = 20s) {
        auto last = std::chrono::steady_clock::now();
        const auto deadline = last + limit;
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
            const auto t = std::chrono::steady_clock::now();
            clock.advance(t - last);
            last = t;
            app->before_draw();
        }
    }
};

TEST_F(LauncherTest, EmptySettingsGiveTwentyDefaultMemoriesAndAutomaticChoice) {
    auto& m = launcher().memories();
    for (std::size_t n = 0; n < m.size(); ++n) {
        EXPECT_EQ(m[n], (app::CallMemory{"Slot Mémoire #" + std::to_string(n + 1), "", 5, 10, true}));
    }
    EXPECT_EQ(launcher().selected_slot(), 0u);
    EXPECT_EQ(launcher().chosen_device(), "Sélection automatique");
    // The disk driver's one device is no radio card: the system's default.
    EXPECT_EQ(launcher().routing_status(), "Système (Défaut) : Sortie audio du système");
    EXPECT_EQ(launcher().list_output_devices(),
              (std::vector<std::string>{"Sélection automatique", "1. Sortie audio du système"}));
}

TEST_F(LauncherTest, StoredChoiceAppliesAtStartAndAPickIsSaved) {
    app->shutdown();
    app.reset();
    ASSERT_TRUE(database::save_settings(dir / "memories.db", {{"keyer_chosen_device", "3. Vieux casque"}}).ok());
    replace_app();
    EXPECT_EQ(launcher().chosen_device(), "3. Vieux casque");
    EXPECT_EQ(launcher().routing_status(), "Système (Défaut) : Sortie audio du système");
    launcher().choose_device("1. Sortie audio du système");
    EXPECT_EQ(launcher().routing_status(), "Manuel : Sortie audio du système");
    EXPECT_EQ(database::load_settings(dir / "memories.db").at("keyer_chosen_device"), "1. Sortie audio du système");
}

TEST_F(LauncherTest, CommandOrderOfStartPeriodEndsAndStop) {
    connect_and_settle();
    for (bool data : {true, false}) {
        SCOPED_TRACE(data ? "DATA on" : "DATA off");
        set_memory(memory("", 5, 10, data));
        const auto from = sim->next_sequence();
        launcher().start_loop();
        EXPECT_EQ(launcher().loop_phase(), LoopPhase::Starting);
        frame();
        EXPECT_EQ(launcher().loop_phase(), LoopPhase::TxPeriod);
        EXPECT_TRUE(app->radio.transmitting);
        const std::vector<std::string> start = data ? std::vector<std::string>{"DATA1", "PTT1"}
                                                    : std::vector<std::string>{"PTT1"};
        EXPECT_EQ(wait_keying(from, start.size()), start);

        const auto tx = run_until_phase(LoopPhase::RxPeriod);
        EXPECT_GE(tx, 5s);
        EXPECT_LT(tx, 5s + 50ms);
        EXPECT_TRUE(app->radio.vfo().is_data_mode == data);  // DATA mode stays on while listening
        auto expected = start;
        expected.push_back("PTT0");
        EXPECT_EQ(wait_keying(from, expected.size()), expected);

        const auto rx = run_until_phase(LoopPhase::TxPeriod);
        EXPECT_GE(rx, 10s);
        EXPECT_LT(rx, 10s + 50ms);
        expected.insert(expected.end(), start.begin(), start.end());
        EXPECT_EQ(wait_keying(from, expected.size()), expected);

        // Stop in a transmit period: PTT off, then DATA off, whatever the memory's setting.
        frame();
        launcher().stop_loop();
        EXPECT_FALSE(app->radio.transmitting);
        EXPECT_FALSE(app->radio.vfo().is_data_mode);
        expected.push_back("PTT0");
        expected.push_back("DATA0");
        EXPECT_EQ(wait_keying(from, expected.size()), expected);
        // Stopped: no further command however long it waits.
        for (int i = 0; i < 40; ++i) frame(250ms);
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(keying_since(from), expected);
    }
}

TEST_F(LauncherTest, RadioThatKeepsReportingReceiveStopsTheLoopAfterTheUsersWindow) {
    connect_and_settle();
    set_memory(memory("", 5, 10, true));
    const auto from = sim->next_sequence();
    launcher().start_loop();
    frame();
    ASSERT_EQ(wait_keying(from, 2), (std::vector<std::string>{"DATA1", "PTT1"}));
    // The radio refuses to transmit: it goes on reporting receive.
    sim->update_state([](sim::SimState& s) { s.transmitting = false; });
    const auto start = clock.now();
    while (launcher().loop_running() && clock.now() - start < 3s) {
        frame(20ms);
        sim->update_state([](sim::SimState& s) { s.transmitting = false; });
    }
    EXPECT_FALSE(launcher().loop_running());
    EXPECT_GE(clock.now() - start, 500ms);  // its reports were held back for 500 ms
    EXPECT_LT(clock.now() - start, 1500ms);
    EXPECT_EQ(wait_keying(from, 4), (std::vector<std::string>{"DATA1", "PTT1", "PTT0", "DATA0"}));
}

TEST_F(LauncherTest, SpaceBarDuringListeningStopsTheLoopAndUnkeys) {
    connect_and_settle();
    set_memory(memory("", 1, 10, false));
    const auto from = sim->next_sequence();
    launcher().start_loop();
    frame();
    run_until_phase(LoopPhase::RxPeriod);
    frame();
    app->space_key(true);
    EXPECT_TRUE(app->radio.transmitting);
    frame();
    EXPECT_FALSE(launcher().loop_running());
    EXPECT_FALSE(app->radio.transmitting);
    EXPECT_EQ(wait_keying(from, 5), (std::vector<std::string>{"PTT1", "PTT0", "PTT1", "PTT0", "DATA0"}));
}

// Each transmit period is a keying of its own against the transmit time-out: periods
// shorter than it go on; one longer is ended at the limit, and the loop with it.
TEST_F(LauncherTest, TheTransmitTimeOutEndsAPeriodLongerThanItAndTheLoop) {
    app->settings.tx_timeout_seconds = 5;
    connect_and_settle();
    set_memory(memory("", 3, 2, true));
    launcher().start_loop();
    for (auto start = clock.now(); clock.now() - start < 12s;) frame(20ms);
    EXPECT_TRUE(launcher().loop_running());
    EXPECT_EQ(app->session.status_text, app::kReadyText);
    launcher().stop_loop();
    for (int i = 0; i < 60; ++i) frame(10ms);

    set_memory(memory("", 60, 10, true));
    const auto from = sim->next_sequence();
    launcher().start_loop();
    frame();
    ASSERT_EQ(wait_keying(from, 2), (std::vector<std::string>{"DATA1", "PTT1"}));
    const auto start = clock.now();
    while (launcher().loop_running() && clock.now() - start < 20s) frame(20ms);
    EXPECT_FALSE(launcher().loop_running());
    EXPECT_GE(clock.now() - start, 5s);
    EXPECT_LT(clock.now() - start, 6s);
    EXPECT_FALSE(app->radio.transmitting);
    EXPECT_EQ(app->session.status_text, app::tx_timeout_notice(5));
    // The worker's PTT off, then the loop's stop.
    EXPECT_EQ(wait_keying(from, 5), (std::vector<std::string>{"DATA1", "PTT1", "PTT0", "PTT0", "DATA0"}));
    for (int i = 0; i < 100; ++i) frame(50ms);
    EXPECT_EQ(keying_since(from).size(), 5u);
}

TEST_F(LauncherTest, WithTheLinkDownThePhasesGoOnWithoutCommands) {
    set_memory(memory("", 2, 3, true));
    launcher().start_loop();
    frame();
    EXPECT_TRUE(app->radio.transmitting);
    EXPECT_TRUE(app->radio.vfo().is_data_mode);
    EXPECT_GE(run_until_phase(LoopPhase::RxPeriod), 2s);
    EXPECT_FALSE(app->radio.transmitting);
    EXPECT_GE(run_until_phase(LoopPhase::TxPeriod), 3s);
    EXPECT_TRUE(launcher().loop_running());
    launcher().stop_loop();
    EXPECT_TRUE(sim->received_frames().empty());
}

TEST_F(LauncherTest, PlaybackFailuresShowTheirTextAndTheLoopGoesOn) {
    std::ofstream(dir / "texte.mp3") << "ceci n'est pas du son";
    ASSERT_TRUE(test::make_tone_mp3(dir / "ok.mp3", 0.5));
    struct Case {
        std::string path;
        std::string message;  // the start of it
        bool plays;
    };
    const Case cases[] = {
        {"", "", false},  // a silent transmission, no message
        {"   ", "", false},
        {"samples/absent.mp3", "Fichier audio introuvable : fichier ou dossier introuvable", false},
        {"texte.mp3", "Erreur décodage MP3 : ", false},
        {"ok.mp3", "", true},
    };
    set_memory(memory("", 1, 1, false));
    launcher().keyer_message = "ancien message";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        launcher().stop_loop();
        set_memory(memory(c.path, 1, 1, false));
        launcher().start_loop();
        frame();
        ASSERT_EQ(launcher().loop_phase(), LoopPhase::TxPeriod);
        EXPECT_TRUE(app->radio.transmitting);
        if (c.path.find_first_not_of(' ') == std::string::npos) {
            EXPECT_EQ(launcher().keyer_message, "ancien message");  // nothing opened, nothing said
        } else {
            EXPECT_EQ(launcher().keyer_message.substr(0, c.message.size()), c.message);
        }
        EXPECT_EQ(launcher().playing(), c.plays);
        if (c.plays) {
            EXPECT_EQ(launcher().keyer_message, "");  // a later playback clears it
        }
        // Audio failures neither stop the loop nor unkey.
        EXPECT_EQ(run_until_phase(LoopPhase::RxPeriod) >= 1s, true);
        EXPECT_TRUE(launcher().loop_running());
        EXPECT_FALSE(launcher().playing());  // the period's end ends the playback
    }
    // The message stays until a later stream opens: here the empty path keeps it.
    launcher().stop_loop();
    set_memory(memory("samples/absent.mp3", 1, 1, false));
    launcher().start_loop();
    frame();
    set_memory(memory("", 1, 1, false));  // ignored while running
    EXPECT_EQ(launcher().selected().mp3_path, "samples/absent.mp3");
    launcher().stop_loop();

    // Without a sound card: the stream's own error.
    replace_app(platform::no_audio_output());
    set_memory(memory("ok.mp3", 1, 1, false));
    launcher().start_loop();
    frame();
    EXPECT_EQ(launcher().keyer_message, "Initialisation de la carte son échouée : aucune sortie audio dans ce programme");
    EXPECT_TRUE(app->radio.transmitting);
    launcher().stop_loop();
}

// The repaint requests of each frame, as the toolkit's queue would receive them.
struct RecordingRepainter final : Repainter {
    std::vector<std::chrono::milliseconds> delayed;
    void request_repaint() override {}
    void request_repaint_after(std::chrono::milliseconds d) override { delayed.push_back(d); }
};

TEST_F(LauncherTest, RunningLoopAsksForAFrameWithinFiftyMilliseconds) {
    auto recorder = std::make_shared<RecordingRepainter>();
    app->shutdown();
    app::AppEnvironment env;
    env.data_dir = dir;
    env.clock = &clock;
    env.list_ports = [] { return std::optional<std::vector<std::string>>(std::vector<std::string>{}); };
    env.out = &out;
    env.err = &err;
    env.repaint = recorder;
    app = std::make_unique<app::App>(env);
    app->keyer_visible = true;
    frame();
    EXPECT_TRUE(recorder->delayed.empty());  // stopped: nothing to wake for
    launcher().start_loop();
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_EQ(recorder->delayed, (std::vector<std::chrono::milliseconds>(3, 50ms)));
    launcher().stop_loop();
    frame();
    EXPECT_EQ(recorder->delayed.size(), 3u);
}

TEST_F(LauncherTest, RemainingTimeAndProgressNeverGoPastThePeriod) {
    set_memory(memory("", 5, 10, false));
    launcher().start_loop();
    frame();
    EXPECT_FLOAT_EQ(launcher().progress().remaining, 5.0f);
    EXPECT_FLOAT_EQ(launcher().progress().fraction, 0.0f);
    clock.advance(1700ms);
    EXPECT_EQ(app::remaining_text(launcher().progress().remaining), "3.3s restantes");
    EXPECT_NEAR(launcher().progress().fraction, 0.34f, 1e-5);
    clock.advance(4s);  // past the end, before the next frame
    EXPECT_EQ(launcher().progress().remaining, 0.0f);
    EXPECT_EQ(launcher().progress().fraction, 1.0f);
    EXPECT_EQ(app::remaining_text(launcher().progress().remaining), "0.0s restantes");
}

TEST_F(LauncherTest, LoopEndsWithItsWindowAtDisconnectionAndAtExitWithoutKeyingAgain) {
    connect_and_settle();
    set_memory(memory("", 5, 1, true));
    auto from = sim->next_sequence();
    launcher().start_loop();
    frame();
    ASSERT_EQ(wait_keying(from, 2).size(), 2u);
    app->keyer_visible = false;  // the window's close button
    frame();
    EXPECT_FALSE(launcher().loop_running());
    EXPECT_EQ(wait_keying(from, 4), (std::vector<std::string>{"DATA1", "PTT1", "PTT0", "DATA0"}));

    // Disconnecting while keyed unkeys, and the loop, finding the transmitter
    // off in its transmit period, stops without keying again.
    from = sim->next_sequence();
    app->keyer_visible = true;
    launcher().start_loop();
    frame();
    ASSERT_EQ(wait_keying(from, 2), (std::vector<std::string>{"DATA1", "PTT1"}));
    app->disconnect();
    frame();
    EXPECT_FALSE(launcher().loop_running());
    for (int i = 0; i < 40; ++i) frame(250ms);
    EXPECT_EQ(wait_keying(from, 3), (std::vector<std::string>{"DATA1", "PTT1", "PTT0"}));
    EXPECT_EQ(keying_since(from).size(), 3u);
    connect_and_settle();

    from = sim->next_sequence();
    launcher().start_loop();
    frame();
    ASSERT_EQ(wait_keying(from, 2).size(), 2u);
    from = sim->next_sequence();
    app->shutdown();
    EXPECT_FALSE(launcher().loop_running());
    EXPECT_FALSE(app->radio.transmitting);
    std::this_thread::sleep_for(200ms);
    const auto after = keying_since(from);
    ASSERT_GE(after.size(), 1u);
    EXPECT_EQ(after.front(), "PTT0");
    EXPECT_EQ(std::count(after.begin(), after.end(), "PTT1"), 0);
    app.reset();
}

// --- what the disk driver captured ---

TEST_F(LauncherTest, ShortFileIsFollowedBySilenceAndLongFileIsCutAtThePeriodsEnd) {
    ASSERT_TRUE(test::make_tone_mp3(dir / "court.mp3", 3));
    set_memory(memory("court.mp3", 5, 1, false));
    launcher().start_loop();
    run_real_time_until([&] { return launcher().loop_phase() == LoopPhase::TxPeriod; });
    EXPECT_TRUE(launcher().playing());
    run_real_time_until([&] { return launcher().loop_phase() == LoopPhase::RxPeriod; });
    launcher().stop_loop();
    auto c = test::read_capture(capture);
    EXPECT_NEAR(c.seconds, 5.0, 0.6);        // the stream lived for the period
    EXPECT_NEAR(c.tone_seconds, 3.0, 0.3);   // the file once,
    EXPECT_LT(c.first_tone_at, 0.3);         // from its start,
                                             // then silence until the period ended

    // 60 s of sound after 1 s of silence, in 5 s periods: cut, and from the start again.
    ASSERT_TRUE(test::make_tone_mp3(dir / "long.mp3", 59, 1));
    set_memory(memory("long.mp3", 5, 1, false));
    launcher().start_loop();
    for (int period = 0; period < 2; ++period) {
        SCOPED_TRACE(period);
        run_real_time_until([&] { return launcher().loop_phase() == LoopPhase::TxPeriod; });
        run_real_time_until([&] { return launcher().loop_phase() == LoopPhase::RxPeriod; });
        c = test::read_capture(capture);  // each period opens (and rewrites) the capture
        EXPECT_NEAR(c.seconds, 5.0, 0.6);
        EXPECT_NEAR(c.first_tone_at, 1.0, 0.2);
        EXPECT_NEAR(c.tone_seconds, c.seconds - 1.0, 0.3);
    }
    launcher().stop_loop();
}

// Over the network the message goes into the radio's transmit stream, sent only
// once the radio reports it transmits, and cut at the period's end.
struct NetworkLauncherTest : LauncherTest {
    NetworkLauncherTest() { sim_model = comm::RadioModel::Ic705; }
};

TEST_F(NetworkLauncherTest, OverTheNetworkTheMessageIsSentOnlyWhileTheRadioTransmits) {
    auto served = sim::NetworkServer::start(*sim);
    ASSERT_TRUE(served.server) << served.error;
    auto& server = *served.server;
    app->select_model(comm::RadioModel::Ic705);
    app->settings.link_type = "network";
    app->settings.network_host = "127.0.0.1";
    app->settings.network_port = server.control_port();
    app->settings.network_user = "alice";
    app->network_password = "s3cret-pw";
    connect_and_settle();
    ASSERT_TRUE(frames_until([&] { return app->network_audio.can_transmit(); }));
    EXPECT_EQ(server.transmit_rate(), 48000u);

    ASSERT_TRUE(test::make_tone_mp3(dir / "long.mp3", 4));
    set_memory(memory("long.mp3", 2, 1, true));
    const auto from = sim->next_sequence();
    launcher().start_loop();
    run_real_time_until([&] { return launcher().loop_phase() == LoopPhase::TxPeriod; });
    EXPECT_TRUE(launcher().playing());
    run_real_time_until([&] { return launcher().loop_phase() == LoopPhase::RxPeriod; });
    EXPECT_EQ(launcher().keyer_message, "");
    run_real_time_until([] { return false; }, 500ms);  // listening: nothing may be sent
    launcher().stop_loop();
    run_real_time_until([] { return false; }, 200ms);
    EXPECT_EQ(keying_since(from), (std::vector<std::string>{"DATA1", "PTT1", "PTT0", "PTT0", "DATA0"}));

    const auto counts = server.counts();
    EXPECT_GT(counts.tx_datagrams, 100u);
    EXPECT_EQ(counts.tx_datagrams_unkeyed, 0u) << "audio sent while the radio was receiving";
    const auto samples = server.transmitted_audio();
    // The 2 s period less the wait for the radio's report (its transmit state is read every 80 ms).
    const double seconds = static_cast<double>(samples.size()) / 48000;
    EXPECT_GT(seconds, 1.5);
    EXPECT_LE(seconds, 2.05);
    int peak = 0;
    std::size_t loud = 0;
    std::size_t crossings = 0, first = 0, last = 0;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        peak = std::max(peak, std::abs(static_cast<int>(samples[i])));
        if (std::abs(samples[i]) > 4000) ++loud;
        if (samples[i - 1] < 0 && samples[i] >= 0) {
            if (crossings++ == 0) first = i;
            last = i;
        }
    }
    EXPECT_NEAR(peak, 16000, 1200);                                                   // the file's level, unchanged
    EXPECT_GT(static_cast<double>(loud) / static_cast<double>(samples.size()), 0.6);  // sound throughout: no gap
    ASSERT_GT(crossings, 100u);
    const double pitch = static_cast<double>(crossings - 1) * 48000 / static_cast<double>(last - first);
    EXPECT_NEAR(pitch, 1000, 5);
    std::printf("received while keyed: %.3f s, peak %d, %.1f Hz, %llu datagrams\n", seconds, peak, pitch,
                static_cast<unsigned long long>(counts.tx_datagrams));
    server.stop();
}

// --- call memories: upload, measure, clicks ---

struct ImportTest : LauncherTest {
    std::filesystem::path bin;
    std::string old_path;
    void SetUp() override {
        LauncherTest::SetUp();
        bin = dir / "bin";
        std::filesystem::create_directories(bin);
        old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
        ::setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
        // No desktop portal of the machine's own: the stand-ins below are the dialog.
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/veltrana-test-bus", 1);
    }
    void TearDown() override {
        ::setenv("PATH", old_path.c_str(), 1);
        LauncherTest::TearDown();
    }
    // "Uploader 📁", and the frames until its dialog has answered.
    void import_mp3() {
        launcher().import_mp3();
        ASSERT_TRUE(frames_until([&] { return !launcher().choosing_file(); }, 3000));
    }
    // A stand-in zenity that answers with `path` (cancels when empty) and notes its arguments.
    void dialog_answers(const std::string& path) {
        const auto script = bin / "zenity";
        std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << (dir / "dialog_args").string() << "'\n"
                              << (path.empty() ? std::string("exit 1\n") : "printf '%s\\n' '" + path + "'\n");
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    }
};

TEST_F(ImportTest, UploadCopiesIntoSamplesMeasuresAndSaves) {
    const auto outside = dir / "ailleurs";
    std::filesystem::create_directories(outside / "samples");
    ASSERT_TRUE(test::make_tone_mp3(outside / "cq.mp3", 2));
    dialog_answers((outside / "cq.mp3").string());
    launcher().keyer_message = "ancien";
    import_mp3();
    EXPECT_EQ(test::read_file(dir / "dialog_args"),
              "--file-selection\n--title=Choisir un fichier MP3\n--file-filter=Audio MP3 | *.mp3\n");
    EXPECT_EQ(launcher().selected().mp3_path, "samples/cq.mp3");
    EXPECT_NEAR(launcher().selected().duration, 2.0, 0.1);
    EXPECT_EQ(launcher().keyer_message, "");
    EXPECT_EQ(test::read_file(dir / "samples/cq.mp3"), test::read_file(outside / "cq.mp3"));
    const auto saved = database::load_settings(dir / "memories.db");
    EXPECT_EQ(saved.at("keyer_mp3path_0"), "samples/cq.mp3");

    // A newer recording of the same name replaces the older copy.
    ASSERT_TRUE(test::make_tone_mp3(outside / "cq.mp3", 4));
    import_mp3();
    EXPECT_EQ(test::read_file(dir / "samples/cq.mp3"), test::read_file(outside / "cq.mp3"));
    EXPECT_NEAR(launcher().selected().duration, 4.0, 0.1);

    // Choosing the copy itself, for another memory, keeps the file and selects it.
    const auto before = test::read_file(dir / "samples/cq.mp3");
    launcher().select(1);
    dialog_answers((dir / "samples/cq.mp3").string());
    import_mp3();
    EXPECT_EQ(test::read_file(dir / "samples/cq.mp3"), before);
    EXPECT_EQ(launcher().selected().mp3_path, "samples/cq.mp3");
    EXPECT_NEAR(launcher().selected().duration, 4.0, 0.1);
}

TEST_F(ImportTest, WithoutZenityKdialogIsAsked) {
    ASSERT_TRUE(test::make_tone_mp3(dir / "cq.mp3", 1));
    const auto script = bin / "kdialog";
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << (dir / "dialog_args").string() << "'\n"
                          << "printf '%s\\n' '" << (dir / "cq.mp3").string() << "'\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    ::setenv("PATH", bin.c_str(), 1);  // no zenity
    import_mp3();
    EXPECT_EQ(test::read_file(dir / "dialog_args"),
              "--title\nChoisir un fichier MP3\n--getopenfilename\n.\n*.mp3|Audio MP3\n");
    EXPECT_EQ(launcher().selected().mp3_path, "samples/cq.mp3");
}

TEST_F(ImportTest, CancelledDialogOrMissingSourceChangesNothing) {
    const auto before = launcher().selected();
    dialog_answers("");
    import_mp3();
    EXPECT_EQ(launcher().selected(), before);
    dialog_answers((dir / "disparu.mp3").string());
    import_mp3();
    EXPECT_EQ(launcher().selected(), before);
    EXPECT_FALSE(std::filesystem::exists(dir / "samples" / "disparu.mp3"));
}

// A dialog left open keeps nothing else waiting: the frames, the push-to-talk and
// its release go on; its answer is taken when it comes.
TEST_F(LauncherTest, TheFramesGoOnWhileTheFileDialogIsOpen) {
    std::promise<std::optional<std::string>> answer;
    std::shared_future<std::optional<std::string>> answered = answer.get_future().share();
    std::atomic<int> dialogs{0};
    choose_mp3 = [answered, &dialogs] {
        ++dialogs;
        return answered.get();
    };
    replace_app();
    ASSERT_TRUE(test::make_tone_mp3(dir / "cq.mp3", 2));
    connect_and_settle();

    const auto start = std::chrono::steady_clock::now();
    launcher().import_mp3();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s) << "the dialog held the frame";
    EXPECT_TRUE(launcher().choosing_file());
    launcher().import_mp3();  // a second click while it is open opens no other
    const auto from = sim->next_sequence();
    app->space_key(true);
    for (int i = 0; i < 20; ++i) frame();
    app->space_released();
    for (int i = 0; i < 20; ++i) frame();
    EXPECT_FALSE(app->radio.transmitting);
    EXPECT_EQ(wait_keying(from, 2), (std::vector<std::string>{"PTT1", "PTT0"}));
    EXPECT_TRUE(launcher().choosing_file());

    answer.set_value((dir / "cq.mp3").string());
    ASSERT_TRUE(frames_until([&] { return !launcher().choosing_file(); }));
    EXPECT_EQ(launcher().selected().mp3_path, "samples/cq.mp3");
    EXPECT_NEAR(launcher().selected().duration, 2.0, 0.1);
    EXPECT_EQ(dialogs.load(), 1);
}

TEST_F(ImportTest, CalculateMeasuresTheFormsFileOrSaysItIsMissing) {
    ASSERT_TRUE(test::make_tone_mp3(dir / "trois.mp3", 3));
    std::ofstream(dir / "texte.mp3") << "pas du son";
    app::CallMemory form = launcher().selected();
    form.mp3_path = "";
    launcher().calculate_duration(form);
    EXPECT_EQ(launcher().keyer_message, "Fichier introuvable pour le calcul");
    EXPECT_EQ(launcher().selected().duration, 5.0f);

    form.mp3_path = "texte.mp3";  // undecodable: nothing changes, nothing is shown
    launcher().calculate_duration(form);
    EXPECT_EQ(launcher().keyer_message, "");
    EXPECT_EQ(form.duration, 5.0f);

    form.mp3_path = "trois.mp3";
    launcher().calculate_duration(form);
    EXPECT_NEAR(form.duration, 3.0, 0.1);
    EXPECT_EQ(launcher().selected().duration, form.duration);
    EXPECT_NE(database::load_settings(dir / "memories.db").at("keyer_duration_0"), "5");
}

TEST_F(ImportTest, WhileTheLoopRunsClicksAndEditsAreIgnored) {
    launcher().select(3);
    EXPECT_EQ(launcher().selected_slot(), 3u);
    launcher().keyer_message = "x";
    launcher().start_loop();
    frame();
    launcher().select(7);
    EXPECT_EQ(launcher().selected_slot(), 3u);
    app::CallMemory form = launcher().selected();
    form.label = "changé";
    launcher().write_back(form);
    EXPECT_EQ(launcher().selected().label, "Slot Mémoire #4");
    launcher().stop_loop();
    launcher().select(7);
    EXPECT_EQ(launcher().selected_slot(), 7u);
    EXPECT_EQ(launcher().keyer_message, "");
}

}  // namespace
}  // namespace veltrana::testing
