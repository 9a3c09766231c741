// The frame loop's timing rules on a manual clock.
#include "platform/ui/frame_pacer.hpp"

#include <gtest/gtest.h>

#include "common/clock.hpp"

namespace veltrana::ui {
namespace {

using namespace std::chrono_literals;

class FramePacerTest : public ::testing::Test {
protected:
    // One frame drawn at the clock's time.
    void draw(bool had_input, bool input_pending = false) {
        pacer_.updated(clock_.now());
        ASSERT_TRUE(pacer_.begin_frame(true, false));
        pacer_.frame_drawn(had_input, input_pending, clock_.now());
    }
    ManualClock clock_;
    FramePacer pacer_;
};

TEST_F(FramePacerTest, DrawsAtStartThenTwoFramesAfterInputThenWaits) {
    EXPECT_TRUE(pacer_.owes_frames());
    draw(false);
    EXPECT_FALSE(pacer_.owes_frames());
    draw(true);
    for (int frame = 0; frame < 2; ++frame) {
        EXPECT_TRUE(pacer_.owes_frames()) << frame;
        draw(false);
    }
    EXPECT_FALSE(pacer_.owes_frames());
    clock_.advance(FramePacer::kRestFrameDelay);
    ASSERT_TRUE(pacer_.rest_due(clock_.now()));
    draw(false);
    pacer_.rest_frame_taken();
    // Input still queued in a window asks for its frames too, but is no input of
    // this frame: no rest frame follows it.
    draw(false, true);
    EXPECT_TRUE(pacer_.owes_frames());
    draw(false);
    draw(false);
    clock_.advance(10s);
    EXPECT_FALSE(pacer_.rest_due(clock_.now()));
    EXPECT_EQ(pacer_.wait_ms(500, clock_.now()), 500);
}

TEST_F(FramePacerTest, OneFrameFollowsOnceThePointerHasRested) {
    draw(true);
    draw(false);
    draw(false);
    // The wait ends when the rest frame is due, rounded up; never longer than asked.
    EXPECT_EQ(pacer_.wait_ms(100, clock_.now()), 100);
    clock_.advance(FramePacer::kRestFrameDelay - 100ms - 300us);
    EXPECT_EQ(pacer_.wait_ms(500, clock_.now()), 101);
    EXPECT_FALSE(pacer_.rest_due(clock_.now()));
    clock_.advance(101ms);
    EXPECT_TRUE(pacer_.rest_due(clock_.now()));
    EXPECT_EQ(pacer_.wait_ms(500, clock_.now()), 0);
    pacer_.rest_frame_taken();
    EXPECT_FALSE(pacer_.rest_due(clock_.now()));
    EXPECT_EQ(pacer_.wait_ms(500, clock_.now()), 500);
}

TEST_F(FramePacerTest, RepaintRequestsWakeTheLoopOnePacingAfterTheLastUpdate) {
    pacer_.updated(clock_.now());
    EXPECT_EQ(pacer_.repaint_due(), clock_.now() + FramePacer::kRepaintPacing);
    clock_.advance(5ms);
    pacer_.updated(clock_.now());
    EXPECT_EQ(pacer_.repaint_due(), clock_.now() + 33ms);
}

TEST_F(FramePacerTest, NewsOfOneWindowBuildsOnlyThatWindow) {
    // No reason of the loop's own and nothing new: no frame.
    EXPECT_FALSE(pacer_.begin_frame(false, false));
    // News anywhere: every window is built.
    ASSERT_TRUE(pacer_.begin_frame(false, true));
    EXPECT_FALSE(pacer_.may_keep("vfo"));
    pacer_.frame_drawn(false, false, clock_.now());
    // News of the scope alone: the others keep their picture.
    ASSERT_TRUE(pacer_.begin_frame(false, FrameChanges::only("scope")));
    EXPECT_TRUE(pacer_.may_keep("vfo"));
    EXPECT_FALSE(pacer_.may_keep("scope"));
    pacer_.frame_drawn(false, false, clock_.now());
    EXPECT_FALSE(pacer_.may_keep("vfo"));
    // A frame the loop owes (input, a due timer…) builds every window.
    ASSERT_TRUE(pacer_.begin_frame(true, FrameChanges::only("scope")));
    EXPECT_FALSE(pacer_.may_keep("vfo"));
}

}  // namespace
}  // namespace veltrana::ui
