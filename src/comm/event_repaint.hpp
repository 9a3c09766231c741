#pragma once
// Which events from the radio wake the window thread. A radio at rest answers
// every meter and state read with the same values, about 30 times a second; a
// repeat changes nothing on screen, so it is queued without a wake-up. The
// window thread still takes the queue at least every kRepeatWake, so a repeat
// that matters (one that comes back after a user change held the screen) is
// shown within that time, and the queue never grows past a few dozen events.
#include <array>
#include <optional>
#include <variant>

#include "comm/radio_messages.hpp"
#include "common/clock.hpp"

namespace veltrana::comm {

inline constexpr Duration kRepeatWake = 250ms;

class EventRepaint {
public:
    // Whether sending `event` at `now` should wake the window thread.
    bool wake_for(const RadioEvent& event, SteadyTime now) {
        const bool repeat = remember(event);
        if (repeat && last_wake_ && now - *last_wake_ < kRepeatWake) return false;
        last_wake_ = now;
        return true;
    }

private:
    // True when `event` equals the last one of its kind; remembers it.
    bool remember(const RadioEvent& event) {
        if (std::holds_alternative<ev::ScopeData>(event) || std::holds_alternative<ev::LinkLost>(event)) return false;
        std::optional<RadioEvent>* slot = &last_[event.index()];
        if (const auto* value = std::get_if<ev::Value>(&event)) slot = &values_[static_cast<std::size_t>(value->id)];
        const bool repeat = *slot && **slot == event;
        *slot = event;
        return repeat;
    }

    std::array<std::optional<RadioEvent>, std::variant_size_v<RadioEvent>> last_{};
    std::array<std::optional<RadioEvent>, kValueCount> values_{};
    std::optional<SteadyTime> last_wake_;
};

}  // namespace veltrana::comm
