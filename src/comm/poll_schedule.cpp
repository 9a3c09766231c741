/*
 * Decides which radio reads are due at a given moment: a meter read every kMeterPeriod, a
 * transmit-state read every kStatePeriod, and, while not transmitting, one item of a slow cycle
 * every kSlowPollPeriod. The slow cycle is built once from a fixed VFO-related prefix, the table's
 * Slow values ordered by poll_rank, and a closing ScopeSpan, then filtered per model. PollSchedule
 * keeps one timer per kind and rotates through the meters and the cycle.
 */
#include "comm/poll_schedule.hpp"

#include <algorithm>

namespace veltrana::comm {

namespace {

// The table's values polled in the slow cycle, by their rank.
std::array<PollRequest, kSlowPollCount> build_cycle(std::size_t& count) {
    std::array<PollRequest, kSlowPollCount> cycle{};
    count = 0;
    // The reads of a named VFO follow the VFO read, so that they are named from the
    // radio's fresh word on which VFO is selected.
    for (auto request : {PollRequest::Frequency, PollRequest::Mode, PollRequest::Vfo, PollRequest::SelectedFrequency,
                         PollRequest::SelectedMode, PollRequest::OtherFrequency, PollRequest::OtherMode,
                         PollRequest::Split})
        cycle[count++] = request;
    std::array<const ValueInfo*, kValueCount> slow{};
    std::size_t values = 0;
    for (const auto& row : value_table())
        if (row.polling == ValuePolling::Slow) slow[values++] = &row;
    // The stable sort keeps table order among values of equal rank.
    std::stable_sort(slow.begin(), slow.begin() + values,
                     [](const ValueInfo* a, const ValueInfo* b) { return a->poll_rank < b->poll_rank; });
    for (std::size_t i = 0; i < values; ++i) cycle[count++] = slow[i]->id;
    cycle[count++] = PollRequest::ScopeSpan;
    return cycle;
}

// The table's meters of one kind, in table order.
template <std::size_t N>
std::array<PollRequest, N> meters(ValuePolling polling) {
    // Rows beyond N are ignored; if the table has fewer, the remaining slots stay
    // value-initialized.
    std::array<PollRequest, N> out{};
    std::size_t count = 0;
    for (const auto& row : value_table())
        if (row.polling == polling && count < N) out[count++] = row.id;
    return out;
}

}  // namespace

const PollCycle& slow_poll_cycle() {
    // The cycle is built once, on the first call.
    static const PollCycle cycle = [] {
        PollCycle c;
        c.items = build_cycle(c.count);
        return c;
    }();
    return cycle;
}

PollCycle slow_poll_cycle(RadioModel model) {
    PollCycle out;
    // Keeps only the requests the model supports, in cycle order.
    for (auto request : slow_poll_cycle())
        if (model_has(model, request)) out.items[out.count++] = request;
    return out;
}

PollSchedule::PollSchedule(SteadyTime start, RadioModel model)
    : meter_timer_(start), state_timer_(start), poll_timer_(start), cycle_(slow_poll_cycle(model)) {}

DueRequests PollSchedule::due(SteadyTime now, bool transmitting) {
    static const auto receive_meters = meters<2>(ValuePolling::ReceiveMeter);
    static const auto transmit_meters = meters<4>(ValuePolling::TransmitMeter);
    DueRequests out;
    if (now - meter_timer_ >= kMeterPeriod) {
        // While transmitting, the four transmit meters rotate, one per meter period; otherwise the
        // two receive meters alternate.
        if (transmitting) {
            out.items[out.count++] = transmit_meters[transmit_meter_index_];
            transmit_meter_index_ = static_cast<std::uint8_t>((transmit_meter_index_ + 1) % transmit_meters.size());
        } else {
            out.items[out.count++] = receive_meters[receive_toggle_ ? 1 : 0];
            receive_toggle_ = !receive_toggle_;
        }
        meter_timer_ = now;
    }
    if (now - state_timer_ >= kStatePeriod) {
        out.items[out.count++] = PollRequest::TransmitState;
        state_timer_ = now;
    }
    // The slow cycle pauses while transmitting and resumes at the same index afterwards.
    if (!transmitting && now - poll_timer_ >= kSlowPollPeriod) {
        out.items[out.count++] = cycle_.items[poll_index_];
        poll_index_ = static_cast<std::uint8_t>((poll_index_ + 1) % cycle_.count);
        poll_timer_ = now;
    }
    return out;
}

// Sorts the deadlines that apply, leaving out the slow poll's while transmitting. From the
// earliest, it extends to each later deadline within `gather` of it, so nearby reads come out
// together: deadlines at 0, 3 and 8 ms with a gather of 5 ms give 3 ms.
SteadyTime PollSchedule::next_due(bool transmitting, Duration gather) const {
    std::array<SteadyTime, 3> due{meter_timer_ + kMeterPeriod, state_timer_ + kStatePeriod,
                                  poll_timer_ + kSlowPollPeriod};
    const std::size_t count = transmitting ? 2 : 3;
    std::sort(due.begin(), due.begin() + count);
    SteadyTime next = due[0];
    for (std::size_t i = 1; i < count && due[i] - due[0] <= gather; ++i) next = due[i];
    return next;
}

}  // namespace veltrana::comm
