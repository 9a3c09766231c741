#include "app_fixture.hpp"

#include <functional>

#include "database/settings.hpp"

namespace veltrana::testing {
namespace {

using namespace std::chrono_literals;

TEST_F(AppFixture, ThrottleSendsAtMostOneFrequencyPer50msAndAlwaysTheLast) {
    connect_alive();
    const auto marker = sim->next_sequence();
    std::uint64_t f = 7'000'000;
    for (int i = 0; i < 20; ++i) {  // 200 ms of dialling, a new value every 10 ms
        f += 10;
        app->set_frequency(f);
        frame(10ms);
    }
    for (int i = 0; i < 10; ++i) frame(10ms);
    ASSERT_TRUE(sim->wait_for_frame([&](const comm::Bytes& b) { return b == set_frequency_frame(0x94, f); }, 3s,
                                    marker))
        << "the last value never reached the radio";
    // Only the dialled values: the state push's own SetFrequency may still be arriving.
    std::vector<comm::Bytes> sends;
    for (const auto& b : received_since(marker, {0x05})) {
        const auto hz = comm::bcd_to_frequency(std::span(b).subspan(5, 5));
        if (hz > 7'000'000 && hz <= f) sends.push_back(b);
    }
    EXPECT_GE(sends.size(), 2u);
    EXPECT_LE(sends.size(), 6u);  // 300 ms of manual time, one per 50 ms
    EXPECT_EQ(sends.back(), set_frequency_frame(0x94, f));
}

TEST_F(AppFixture, NothingIsSentBeforeTheRadioAnswersThenThePushCarriesTheFrequency) {
    sim->set_silent(true);
    ASSERT_FALSE(app->connect().has_value());
    app->set_frequency(7'100'000);
    for (int i = 0; i < 30; ++i) frame(10ms);
    EXPECT_FALSE(app->radio.radio_alive);
    EXPECT_TRUE(received_since(0, {0x05}).empty());

    sim->set_silent(false);
    ASSERT_TRUE(frames_until([&] { return app->radio.radio_alive; }));
    EXPECT_TRUE(sim->wait_for_frame(
        [&](const comm::Bytes& b) { return b == set_frequency_frame(0x94, 7'100'000); }, 3s));
}

// A TX click while the radio is silent changes only the display; the radio must
// not be keyed when it answers later: the push unkeys it and the display follows.
TEST_F(AppFixture, TheFirstContactPushNeverKeysTheRadio) {
    sim->set_silent(true);
    ASSERT_FALSE(app->connect().has_value());
    app->radio.transmitting = true;  // what the TX button does while the radio does not answer
    app->stamp_user_action();
    for (int i = 0; i < 30; ++i) frame(10ms);
    ASSERT_FALSE(app->radio.radio_alive);

    sim->set_silent(false);
    ASSERT_TRUE(frames_until([&] { return app->radio.radio_alive; }));
    EXPECT_FALSE(app->radio.transmitting);
    ASSERT_TRUE(sim->wait_for_frame([](const comm::Bytes& b) { return sim::frame_starts_with(b, {0x1C, 0x00, 0x00}); },
                                    3s));
    for (int i = 0; i < 100; ++i) frame(10ms);
    EXPECT_TRUE(received_since(0, {0x1C, 0x00, 0x01}).empty()) << "the radio was keyed";
    EXPECT_FALSE(sim->state().transmitting);
    EXPECT_FALSE(app->radio.transmitting);
}

TEST_F(AppFixture, LostLinkWithBudgetReconnectsAfterOneAndAHalfSeconds) {
    sim->set_silent(true);
    app->session.reconnect_budget = 2;  // as "Allumer" arms it
    ASSERT_FALSE(app->connect().has_value());
    ASSERT_TRUE(frames_until([&] { return !app->radio.connected; }, 1000, 20ms));
    EXPECT_EQ(app->session.status_text, app::kReconnectingText);
    EXPECT_EQ(app->session.reconnect_budget, 1u);
    ASSERT_TRUE(app->session.reconnect_at.has_value());
    const auto due = *app->session.reconnect_at;
    EXPECT_EQ(due - clock.now(), 1500ms);

    clock.advance(1499ms);
    app->before_draw();
    EXPECT_FALSE(app->radio.connected);
    clock.advance(1ms);
    app->before_draw();
    EXPECT_TRUE(app->radio.connected);
    EXPECT_EQ(app->session.reconnect_budget, 1u);
    // The notice of the lost link goes with the new connection.
    EXPECT_EQ(app->session.status_text, app::kReadyText);
}

TEST_F(AppFixture, LostLinkWithoutBudgetShowsTheWorkersText) {
    sim->set_silent(true);
    ASSERT_FALSE(app->connect().has_value());
    ASSERT_TRUE(frames_until([&] { return !app->radio.connected; }, 1000, 20ms));
    EXPECT_EQ(app->session.status_text, comm::kRadioSilentText);
    EXPECT_FALSE(app->session.reconnect_at.has_value());
}

TEST_F(AppFixture, FailedAutomaticReconnectionEndsTheAttempts) {
    app->session.reconnect_budget = 2;
    sim->set_silent(true);
    ASSERT_FALSE(app->connect().has_value());
    ASSERT_TRUE(frames_until([&] { return !app->radio.connected; }, 1000, 20ms));
    app->settings.port_name = (dir / "no-such-port").string();
    clock.advance(1500ms);
    app->before_draw();
    EXPECT_FALSE(app->radio.connected);
    EXPECT_EQ(app->session.reconnect_budget, 0u);
    EXPECT_EQ(app->session.status_text.rfind("Échec reconnexion automatique : Erreur d'ouverture: ", 0), 0u)
        << app->session.status_text;
    EXPECT_NE(err.str().find("Échec reconnexion automatique : "), std::string::npos);
}

TEST_F(AppFixture, FirstContactPushesTheStoredStateOnceAndResetsTheBudget) {
    app->session.reconnect_budget = 2;
    app->radio.values[comm::ValueId::AfGain] = 77;
    connect_alive();
    EXPECT_EQ(app->session.reconnect_budget, 0u);
    ASSERT_TRUE(sim->wait_for_frame([](const comm::Bytes& b) { return sim::frame_starts_with(b, {0x1C, 0x00, 0x00}); },
                                    3s));
    EXPECT_EQ(received_since(0, {0x14, 0x01, 0x00, 0x77}).size(), 1u);
}

TEST_F(AppFixture, SpaceBarPushToTalkAndLock) {
    connect_alive();
    app->space_key(true);
    EXPECT_TRUE(app->radio.transmitting);
    app->space_key(false);
    EXPECT_FALSE(app->radio.transmitting);
    app->radio.tx_lock = true;
    app->space_key(true);
    app->space_key(false);
    EXPECT_TRUE(app->radio.transmitting);
    app->space_key(true);
    EXPECT_FALSE(app->radio.transmitting);
}

// The transmit time-out on the window's own keying, the space bar and the TX
// button (what its click does while the radio answers): the main bar counts the
// last 10 s down, then the link worker unkeys the radio and the bar says why.
TEST_F(AppFixture, TheTransmitTimeOutEndsTheWindowsTransmissionWithACountdownAndANotice) {
    app->settings.tx_timeout_seconds = 15;
    connect_alive();
    // The state push first: it ends with the transmitter off.
    ASSERT_TRUE(sim->wait_for_frame([](const comm::Bytes& b) { return sim::frame_starts_with(b, {0x1C, 0x00, 0x00}); },
                                    3s));
    const std::pair<const char*, std::function<void()>> ways[] = {
        {"space bar", [&] { app->space_key(true); }},
        {"TX button",
         [&] {
             app->radio.transmitting = true;
             app->stamp_user_action();
             app->send(comm::cmd::SetPtt{true});
         }},
    };
    for (const auto& [what, key] : ways) {
        SCOPED_TRACE(what);
        for (int i = 0; i < 60; ++i) frame(10ms);
        const auto from = sim->next_sequence();
        key();
        ASSERT_TRUE(frames_until([&] { return app->session.tx_deadline.has_value(); }, 300));
        const SteadyTime deadline = *app->session.tx_deadline;
        EXPECT_LE(deadline - clock.now(), 15s);
        EXPECT_GT(deadline - clock.now(), 14s);
        EXPECT_FALSE(app->tx_countdown());
        ASSERT_TRUE(frames_until([&] { return clock.now() >= deadline - 9950ms; }, 200, 50ms));
        EXPECT_EQ(app->tx_countdown(), 10);
        ASSERT_TRUE(frames_until([&] { return clock.now() >= deadline - 2500ms; }, 200, 50ms));
        EXPECT_EQ(app->tx_countdown(), 3);
        EXPECT_TRUE(app->radio.transmitting);
        EXPECT_EQ(app->session.status_text, app::kReadyText);

        ASSERT_TRUE(frames_until([&] { return !app->radio.transmitting; }, 400, 20ms));
        EXPECT_GE(clock.now(), deadline);
        EXPECT_LT(clock.now(), deadline + 300ms);
        EXPECT_EQ(app->session.status_text, app::tx_timeout_notice(15));
        EXPECT_EQ(app->session.status_text, "Émission coupée : durée maximale de 15 s atteinte");
        EXPECT_FALSE(app->tx_countdown());
        EXPECT_TRUE(sim->wait_for_frame(
            [](const comm::Bytes& b) { return sim::frame_starts_with(b, {0x1C, 0x00, 0x00}); }, 3s, from));
        // The radio's reports of the ended transmission do not bring it back, nor
        // does the space bar coming up.
        for (int i = 0; i < 100; ++i) frame(10ms);
        app->space_released();
        EXPECT_FALSE(app->radio.transmitting);
        EXPECT_FALSE(sim->state().transmitting);
        EXPECT_EQ(received_since(from, {0x1C, 0x00, 0x01}).size(), 1u);
    }
}

TEST_F(AppFixture, ExitWhileTransmittingUnkeysTheRadioBeforeSaving) {
    connect_alive();
    app->space_key(true);
    ASSERT_TRUE(app->radio.transmitting);
    ASSERT_TRUE(sim->wait_for_frame([](const comm::Bytes& b) { return sim::frame_starts_with(b, {0x1C, 0x00, 0x01}); },
                                    3s));
    const auto marker = sim->next_sequence();
    app->shutdown();
    EXPECT_TRUE(sim->wait_for_frame([](const comm::Bytes& b) { return sim::frame_starts_with(b, {0x1C, 0x00, 0x00}); },
                                    3s, marker));
    EXPECT_FALSE(app->radio.transmitting);
    EXPECT_EQ(database::load_settings(dir / "memories.db").size(), database::kSettingsKeyCount);
}

// The frame loop's update says whether the windows need a new picture: poll
// replies that repeat what is known do not, a changed value does. A frequency
// read-back always counts: it refreshes the station lists, which follow the time.
TEST_F(AppFixture, UpdateReportsOnlyChangesThatShow) {
    connect_alive();
    for (int i = 0; i < 100; ++i) frame(10ms);  // the first replies bring the radio's own values
    const std::uint64_t from = sim->received_frames().empty() ? 0 : sim->received_frames().back().sequence + 1;
    int changed = 0;
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < 1500ms) {
        clock.advance(10ms);
        std::this_thread::sleep_for(3ms);
        changed += app->before_draw() ? 1 : 0;
    }
    const auto polls = received_since(from, {});
    const auto frequency_reads = received_since(from, {0x03});
    EXPECT_GT(polls.size(), 20u);  // meters, transmit state and slow polls all answered
    EXPECT_LE(changed, static_cast<int>(frequency_reads.size()) + 1);

    sim->update_state([](sim::SimState& s) { s.af_gain = 18; });
    bool reported_with_value = false;
    for (int i = 0; i < 2000 && app->radio.values[comm::ValueId::AfGain] != 18; ++i) {
        clock.advance(10ms);
        std::this_thread::sleep_for(3ms);
        reported_with_value = app->before_draw() && app->radio.values[comm::ValueId::AfGain] == 18;
    }
    EXPECT_EQ(app->radio.values[comm::ValueId::AfGain], 18);
    EXPECT_TRUE(reported_with_value);
}

// Sweeps are shown by the scope window alone: an update whose only news are
// sweeps says so, so the other windows keep their picture; one that also brings
// a changed value does not.
struct StreamingAppFixture : AppFixture {
    StreamingAppFixture() { sweeps_per_second = 10; }
};

TEST_F(StreamingAppFixture, SweepsAloneAreNewsForTheScopeWindowOnly) {
    connect_alive();
    for (int i = 0; i < 100; ++i) frame(10ms);
    app->radio.scope_enabled = true;  // as the stream switch does
    app->send(comm::cmd::SetScope{true});
    int sweeps_only = 0;
    for (int i = 0; i < 2000 && sweeps_only < 3; ++i) {
        const scope::ScopeRow spectrum = app->scope.spectrum;
        const app::RadioState state = app->radio;
        clock.advance(3ms);  // the worker's polls keep the pace of the simulator's real-time sweeps
        std::this_thread::sleep_for(3ms);
        if (app->before_draw() && app->only_sweeps_changed()) {
            ++sweeps_only;
            EXPECT_TRUE(app->radio == state);
            EXPECT_NE(app->scope.spectrum, spectrum);  // the simulator's sweeps differ one from the next
        }
    }
    EXPECT_EQ(sweeps_only, 3);

    sim->update_state([](sim::SimState& s) { s.af_gain = 18; });
    for (int i = 0; i < 2000 && app->radio.values[comm::ValueId::AfGain] != 18; ++i) {
        clock.advance(10ms);
        std::this_thread::sleep_for(3ms);
        EXPECT_TRUE(app->before_draw() || app->radio.values[comm::ValueId::AfGain] != 18);
        if (app->radio.values[comm::ValueId::AfGain] == 18) EXPECT_FALSE(app->only_sweeps_changed());
    }
    EXPECT_EQ(app->radio.values[comm::ValueId::AfGain], 18);
}

}  // namespace
}  // namespace veltrana::testing
