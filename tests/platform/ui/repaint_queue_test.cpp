// Repaint requests as the frame loop receives them (SDL events only, no display).
#include "platform/ui/repaint_queue.hpp"

#include <gtest/gtest.h>

namespace veltrana::ui {
namespace {

// The requests queued so far, taken off the queue.
int take_requests(const RepaintQueue& queue) {
    SDL_PumpEvents();
    int n = 0;
    SDL_Event e;
    while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) n += queue.is_request(e) ? 1 : 0;
    return n;
}

TEST(RepaintQueue, RequestsBeforeTheUpdateWakeTheLoopOnceAndNoneAfterClose) {
    ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS | SDL_INIT_TIMER), 0) << SDL_GetError();
    auto queue = RepaintQueue::create();
    ASSERT_NE(queue, nullptr);
    auto repainter = queue->repainter();
    // The radio asks dozens of times a second: one wake-up until the loop updates.
    for (int i = 0; i < 5; ++i) repainter->request_repaint();
    EXPECT_EQ(take_requests(*queue), 1);
    repainter->request_repaint();
    EXPECT_EQ(take_requests(*queue), 0);
    // The update may miss what a later request announces: that one wakes again.
    queue->rearm();
    repainter->request_repaint();
    repainter->request_repaint();
    EXPECT_EQ(take_requests(*queue), 1);

    queue->close();
    queue->rearm();
    repainter->request_repaint();
    EXPECT_EQ(take_requests(*queue), 0);
    // Timers stop with SDL; the queue goes after.
    SDL_Quit();
    queue.reset();
    repainter->request_repaint();  // outlives the queue harmlessly
}

}  // namespace
}  // namespace veltrana::ui
