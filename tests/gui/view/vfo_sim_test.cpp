// The VFO buttons against the simulated radio, on the App's manual clock: what
// the panel shows and what the radio holds must stay the same through the
// radio's own reports, and come back the same after a restart.
#include <gtest/gtest.h>

#include <imgui.h>

#include <utility>

#include "gui/view/panel_fixture.hpp"
#include "gui/view/vfo_panel.hpp"

namespace veltrana::view {
namespace {

using namespace std::chrono_literals;

constexpr database::VfoState kVfoA{14'074'000, 0x01, 1, false};  // USB
constexpr database::VfoState kVfoB{7'100'000, 0x00, 2, true};    // LSB, FIL2, DATA

sim::VfoSettings as_sim(const database::VfoState& v) { return {v.frequency, v.mode, v.filter, v.is_data_mode}; }

class VfoOnSimTest : public test::PanelTest {
protected:
    VfoPanelState vfo;

    void SetUp() override {
        PanelTest::SetUp();
        show_vfo_panel();
        auto& r = app->radio;
        r.vfos = {kVfoA, kVfoB};
        r.active_vfo = false;
        r.split_active = false;
    }
    void show_vfo_panel() {
        driver->set_draw([this] { draw_vfo_panel(*app, vfo); });
    }
    void connect() {
        connect_and_settle();
        pump_steps(20, 30ms);  // the push's own stamp is old now
    }

    // The link's reads of the selected VFO (07 without data) that arrived since `from`.
    std::size_t vfo_reads_since(std::uint64_t from) const {
        std::size_t n = 0;
        for (const auto& f : sim->received_frames())
            if (f.sequence >= from && f.bytes.size() == 6 && f.bytes[4] == 0x07) ++n;
        return n;
    }

    // Runs frames in 30 ms steps of the manual clock for at least `span`, and on
    // until the radio has been asked for its VFO after the user's 500 ms (its reply
    // is then applied); `holds` is checked after every frame. Returns the first
    // frame's number at which it failed, or -1.
    int run_checking(Duration span, const std::function<bool()>& holds) {
        const auto start = clock.now();
        std::uint64_t window_end = 0;
        std::optional<int> read_at;
        for (int i = 0; i < 2000; ++i) {
            pump_steps(1, 30ms);
            if (!holds()) return i;
            if (window_end == 0 && clock.now() - start >= 600ms) window_end = sim->next_sequence();
            if (window_end != 0 && !read_at && vfo_reads_since(window_end) > 0) read_at = i;
            if (clock.now() - start >= span && read_at && i >= *read_at + 10) return -1;
        }
        ADD_FAILURE() << "the radio was never asked for its VFO";
        return -1;
    }

    // The radio's two VFOs as the program shows them.
    bool radio_agrees() const {
        const auto s = sim->state();
        const auto& r = app->radio;
        return s.vfo_b_selected == r.active_vfo && s.split == r.split_active && s.vfo_a == as_sim(r.vfos[0]) &&
               s.vfo_b == as_sim(r.vfos[1]);
    }
};

TEST_F(VfoOnSimTest, ABSelectsVfoBAndBothStayThereWithNoFrequencyMoved) {
    start_sim();
    connect();
    ASSERT_TRUE(radio_agrees()) << "the state push did not set both VFOs";
    const auto from = sim->next_sequence();

    ASSERT_TRUE(driver->click("A / B"));
    EXPECT_TRUE(wait_frame({0x07, 0x01}, from)) << "VFO B was not selected";
    const auto& r = app->radio;
    const auto failed = run_checking(3s, [&] {
        return r.active_vfo && r.vfo() == kVfoB && r.vfos[0] == kVfoA && driver->find_item("Activer") != nullptr;
    });
    EXPECT_EQ(failed, -1) << "VFO B left the display at frame " << failed;
    EXPECT_TRUE(radio_agrees());
    EXPECT_FALSE(wait_frame({0x07, 0xB0}, from, 0ms)) << "the VFOs were exchanged";
    EXPECT_FALSE(wait_frame({0x05}, from, 0ms)) << "a frequency was written";

    // And back: "Activer" on VFO A.
    ASSERT_TRUE(driver->click("Activer"));
    EXPECT_TRUE(wait_frame({0x07, 0x00}, from));
    EXPECT_EQ(run_checking(1s, [&] { return !r.active_vfo && r.vfo() == kVfoA; }), -1);
    EXPECT_TRUE(radio_agrees());
}

// The operator turns to VFO B and tunes it on the radio itself: the program follows
// and writes nothing back (its own copy of VFO B is older than the radio's).
TEST_F(VfoOnSimTest, AVfoChangeMadeOnTheRadioIsFollowedAndNotWrittenBack) {
    start_sim();
    connect();
    const auto from = sim->next_sequence();
    sim->update_state([](sim::SimState& s) {
        s.vfo_b_selected = true;
        s.vfo_b.frequency = 7'050'000;
    });
    const auto& r = app->radio;
    bool followed = false;
    for (int i = 0; i < 400 && !followed; ++i) {
        pump_steps(1, 30ms);
        followed = r.active_vfo && r.vfo().frequency == 7'050'000;
    }
    ASSERT_TRUE(followed) << "the program did not follow the radio to VFO B";
    pump_steps(10, 30ms);
    EXPECT_EQ(sim->state().vfo_b.frequency, 7'050'000u);
    EXPECT_FALSE(wait_frame({0x05}, from, 0ms)) << "a frequency was written back to the radio";
    EXPECT_FALSE(wait_frame({0x07, 0x00}, from, 0ms)) << "the program selected VFO A again";
}

TEST_F(VfoOnSimTest, SplitChangesNothingElseAndARestartComesBackAsLeft) {
    start_sim();
    connect();
    ASSERT_TRUE(driver->click("A / B"));
    pump_steps(20, 30ms);
    const auto from = sim->next_sequence();
    const auto radio_before = sim->state();

    ASSERT_TRUE(driver->click("SPLIT"));
    EXPECT_TRUE(wait_frame({0x0F, 0x01}, from));
    const auto& r = app->radio;
    const auto failed = run_checking(
        3s, [&] { return r.split_active && r.active_vfo && r.vfos[0] == kVfoA && r.vfos[1] == kVfoB; });
    EXPECT_EQ(failed, -1) << "the display changed by itself at frame " << failed;
    auto expected = radio_before;
    expected.split = true;
    EXPECT_EQ(sim->state(), expected) << "SPLIT changed more than the split";
    EXPECT_FALSE(wait_frame({0x05}, from, 0ms)) << "a frequency was written";

    app->shutdown();
    app.reset();
    // The radio meanwhile on VFO A with the VFOs exchanged and no split: the next
    // connection sets it back to what the program left.
    sim->update_state([](sim::SimState& s) {
        std::swap(s.vfo_a, s.vfo_b);
        s.vfo_b_selected = false;
        s.split = false;
    });
    make_app();
    show_vfo_panel();
    EXPECT_TRUE(app->radio.active_vfo);
    EXPECT_TRUE(app->radio.split_active);
    EXPECT_EQ(app->radio.vfos[0], kVfoA);
    EXPECT_EQ(app->radio.vfos[1], kVfoB);
    connect();
    EXPECT_EQ(sim->state(), expected) << "the restart did not bring the radio back as left";
    EXPECT_EQ(run_checking(3s, [&] { return app->radio.active_vfo && app->radio.vfo() == kVfoB; }), -1);
    EXPECT_TRUE(radio_agrees());
}

}  // namespace
}  // namespace veltrana::view
