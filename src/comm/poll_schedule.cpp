#include "comm/poll_schedule.hpp"

#include <algorithm>

namespace veltrana::comm {

const std::array<PollRequest, kSlowPollCount>& slow_poll_cycle() {
    using P = PollRequest;
    static constexpr std::array<PollRequest, kSlowPollCount> cycle{
        P::Frequency,    P::Mode,         P::Vfo,        P::Split,        P::AfGain,       P::RfGain,
        P::Squelch,      P::RfPower,      P::MicGain,    P::CompLevel,    P::MonitorLevel, P::Preamp,
        P::Attenuator,   P::Agc,          P::Tuner,      P::UsbRxLevel,   P::UsbTxLevel,   P::NoiseBlanker,
        P::NoiseReduction, P::NbLevel,    P::NrLevel,    P::ScopeSpan,
    };
    return cycle;
}

PollCycle slow_poll_cycle(RadioModel model) {
    PollCycle out;
    for (auto request : slow_poll_cycle())
        if (model_has(model, request)) out.items[out.count++] = request;
    return out;
}

PollSchedule::PollSchedule(SteadyTime start, RadioModel model)
    : meter_timer_(start), state_timer_(start), poll_timer_(start), cycle_(slow_poll_cycle(model)) {}

DueRequests PollSchedule::due(SteadyTime now, bool transmitting) {
    static constexpr std::array<PollRequest, 4> transmit_meters{PollRequest::MeterPo, PollRequest::MeterSwr,
                                                                PollRequest::MeterAlc, PollRequest::MeterComp};
    DueRequests out;
    if (now - meter_timer_ >= kMeterPeriod) {
        if (transmitting) {
            out.items[out.count++] = transmit_meters[transmit_meter_index_];
            transmit_meter_index_ = static_cast<std::uint8_t>((transmit_meter_index_ + 1) % transmit_meters.size());
        } else {
            out.items[out.count++] = receive_toggle_ ? PollRequest::MeterS : PollRequest::MeterSquelch;
            receive_toggle_ = !receive_toggle_;
        }
        meter_timer_ = now;
    }
    if (now - state_timer_ >= kStatePeriod) {
        out.items[out.count++] = PollRequest::TransmitState;
        state_timer_ = now;
    }
    if (!transmitting && now - poll_timer_ >= kSlowPollPeriod) {
        out.items[out.count++] = cycle_.items[poll_index_];
        poll_index_ = static_cast<std::uint8_t>((poll_index_ + 1) % cycle_.count);
        poll_timer_ = now;
    }
    return out;
}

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
