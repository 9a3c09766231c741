// What the frame loop draws for the radio's meter readings: a reading that
// changes what the meters' window shows asks for that window alone, the same
// reading or one drawn the same asks for no frame at all.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "gui/view/frame_news.hpp"
#include "gui/view/panel_fixture.hpp"
#include "gui/view/reception_panel.hpp"

namespace veltrana::view {
namespace {

using namespace std::chrono_literals;

class FrameNewsTest : public test::PanelTest {
protected:
    // One update as the frame loop runs it (the manual clock following real time),
    // then its answer.
    ui::FrameChanges update() {
        const auto t = std::chrono::steady_clock::now();
        clock.advance(t - last_pump_);
        last_pump_ = t;
        const bool changed = app->before_draw();
        return news.changes(*app, changed);
    }
    // Updates until `done` (after an update), each answer kept.
    bool updates_until(const std::function<bool()>& done, std::vector<ui::FrameChanges>& answers) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        do {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(5ms);
            answers.push_back(update());
        } while (!done());
        return true;
    }
    static int frames_asked(const std::vector<ui::FrameChanges>& answers) {
        int n = 0;
        for (const auto& a : answers) n += a.any;
        return n;
    }

    FrameNews news;
};

TEST_F(FrameNewsTest, AReadingDrawnDifferentlyAsksForTheMetersWindowAloneAndAnUnchangedOneForNoFrame) {
    start_sim();  // its meters keep the values they are given
    connect_and_settle();
    std::vector<ui::FrameChanges> answers;
    // Settled: the answers to the first contact's reads (the scope controls among them) are in.
    auto last_news = std::chrono::steady_clock::now();
    ASSERT_TRUE(updates_until(
        [&] {
            const auto t = std::chrono::steady_clock::now();
            if (answers.back().any) last_news = t;
            return t - last_news > 300ms;
        },
        answers));

    // The same reading read again and again: no frame.
    answers.clear();
    const auto quiet_from = std::chrono::steady_clock::now();
    ASSERT_TRUE(updates_until([&] { return std::chrono::steady_clock::now() - quiet_from > 400ms; }, answers));
    EXPECT_EQ(frames_asked(answers), 0);

    // 60 and 61 are both "S4" with the same segments lit: no frame either.
    ASSERT_EQ(app->radio.meters[comm::ValueId::MeterS], 60);
    ASSERT_EQ(meter_look(app->radio), [&] {
        auto r = app->radio;
        r.meters[comm::ValueId::MeterS] = 61;
        return meter_look(r);
    }());
    sim->update_state([](sim::SimState& s) { s.s_meter = 61; });
    answers.clear();
    ASSERT_TRUE(updates_until([&] { return app->radio.meters[comm::ValueId::MeterS] == 61; }, answers));
    EXPECT_EQ(frames_asked(answers), 0);

    // S9 is drawn differently: the update that brings it asks for the meters' window alone.
    sim->update_state([](sim::SimState& s) { s.s_meter = 120; });
    answers.clear();
    ASSERT_TRUE(updates_until([&] { return app->radio.meters[comm::ValueId::MeterS] == 120; }, answers));
    ASSERT_EQ(frames_asked(answers), 1);
    EXPECT_TRUE(answers.back().any);
    EXPECT_EQ(answers.back().only_windows, std::vector<std::string>{"mid"});

    // Nothing shows the meters while their window is closed.
    app->window(app::WindowId::Mid).visible = false;
    sim->update_state([](sim::SimState& s) { s.s_meter = 200; });
    answers.clear();
    ASSERT_TRUE(updates_until([&] { return app->radio.meters[comm::ValueId::MeterS] == 200; }, answers));
    EXPECT_EQ(frames_asked(answers), 0);

    // Any other news: every window.
    app->window(app::WindowId::Mid).visible = true;
    sim->update_state([](sim::SimState& s) { s.af_gain = 17; });
    answers.clear();
    ASSERT_TRUE(updates_until([&] { return app->radio.values[comm::ValueId::AfGain] == 17; }, answers));
    EXPECT_TRUE(answers.back().any);
    EXPECT_TRUE(answers.back().only_windows.empty());
}

}  // namespace
}  // namespace veltrana::view
