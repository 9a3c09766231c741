#include "repaint_queue.hpp"

#include <atomic>
#include <chrono>
#include <optional>

namespace veltrana::ui {
namespace {

// user.code of the repaint event: delayed requests always draw a frame.
constexpr Sint32 kImmediateRepaint = 0;
constexpr Sint32 kTimerRepaint = 1;

}  // namespace

struct RepaintQueue::State {
    std::mutex mutex;
    bool alive = true;
    Uint32 event_type = 0;
    std::optional<std::chrono::steady_clock::time_point> pending;  // earliest timer due
    // An immediate request already queued and not yet followed by an update: a
    // second one would wake the loop for nothing (the radio sends dozens a
    // second, and each wake-up costs the loop a pass).
    std::atomic<bool> immediate_queued{false};
    EventWaiter waiter;  // woken after every push
};

namespace {

using State = RepaintQueue::State;

Uint32 fire_timer(Uint32, void* param) {
    auto* state = static_cast<State*>(param);
    std::lock_guard lock(state->mutex);
    if (state->alive) {
        SDL_Event e{};
        e.type = state->event_type;
        e.user.code = kTimerRepaint;
        if (SDL_PushEvent(&e) > 0) state->waiter.wake();
    }
    if (state->pending && *state->pending <= std::chrono::steady_clock::now()) state->pending.reset();
    return 0;
}

class SdlRepainter final : public Repainter {
public:
    explicit SdlRepainter(std::shared_ptr<State> state) : state_(std::move(state)) {}
    void request_repaint() override {
        if (state_->immediate_queued.exchange(true)) return;
        std::lock_guard lock(state_->mutex);
        if (!state_->alive) return;
        SDL_Event e{};
        e.type = state_->event_type;
        e.user.code = kImmediateRepaint;
        if (SDL_PushEvent(&e) > 0) {
            state_->waiter.wake();
        } else {
            state_->immediate_queued = false;  // a full queue: the next one tries again
        }
    }
    void request_repaint_after(std::chrono::milliseconds delay) override {
        if (delay.count() <= 0) return request_repaint();
        const auto due = std::chrono::steady_clock::now() + delay;
        std::lock_guard lock(state_->mutex);
        if (!state_->alive) return;
        // A timer due earlier already wakes the loop in time. One whose time has come
        // has fired, or fires now: SDL's millisecond ticks may fire it just before its
        // instant, when it cannot forget itself, and it must not swallow this request.
        const auto now = std::chrono::steady_clock::now();
        if (state_->pending && *state_->pending <= due && *state_->pending > now) return;
        state_->pending = due;
        // The state outlives every timer: the queue keeps it until SDL_Quit has
        // stopped the timer thread.
        SDL_AddTimer(static_cast<Uint32>(delay.count()), fire_timer, state_.get());
    }

private:
    std::shared_ptr<State> state_;
};

}  // namespace

std::unique_ptr<RepaintQueue> RepaintQueue::create() {
    auto state = std::make_shared<State>();
    state->event_type = SDL_RegisterEvents(1);
    if (state->event_type == static_cast<Uint32>(-1)) return nullptr;
    return std::unique_ptr<RepaintQueue>(new RepaintQueue(std::move(state)));
}

RepaintQueue::RepaintQueue(std::shared_ptr<State> state)
    : state_(std::move(state)), repainter_(std::make_shared<SdlRepainter>(state_)) {}

RepaintQueue::~RepaintQueue() = default;

EventWaiter& RepaintQueue::waiter() { return state_->waiter; }

bool RepaintQueue::is_request(const SDL_Event& event) const { return event.type == state_->event_type; }

bool RepaintQueue::is_timer(const SDL_Event& event) const {
    return is_request(event) && event.user.code == kTimerRepaint;
}

void RepaintQueue::rearm() { state_->immediate_queued = false; }

void RepaintQueue::close() {
    std::lock_guard lock(state_->mutex);
    state_->alive = false;
}

std::unique_lock<std::mutex> RepaintQueue::hold() { return std::unique_lock(state_->mutex); }

}  // namespace veltrana::ui
