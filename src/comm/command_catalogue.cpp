#include "comm/command_catalogue.hpp"

#include <array>
#include <type_traits>
#include <utility>

#include "comm/cw_text.hpp"

namespace veltrana::comm {

namespace {

using namespace std::chrono_literals;

// Pause between the two writes of the scope switch and of the span change: the
// radio drops the second frame when it follows the first too closely.
constexpr std::chrono::milliseconds kScopeStepPause = 20ms;
constexpr std::chrono::milliseconds kSpanStepPause = 25ms;
// A sleeping radio needs a run of preambles to wake its CI-V receiver before the
// power-on frame itself.
constexpr std::chrono::milliseconds kPowerOnPause = 350ms;
constexpr std::size_t kWakeUpPreambles = 150;

constexpr std::array<std::pair<std::uint32_t, std::uint32_t>, 8> kSpans{{
    {5'000, 2'500},
    {10'000, 5'000},
    {20'000, 10'000},
    {50'000, 25'000},
    {100'000, 50'000},
    {200'000, 100'000},
    {500'000, 250'000},
    {1'000'000, 500'000},
}};
constexpr std::uint32_t kDefaultHalfSpan = 5'000;

std::uint8_t flag(bool on) { return on ? 0x01 : 0x00; }

// The model's attenuator step as the 11 command's BCD byte (20 dB -> 20).
std::uint8_t attenuator_byte(RadioModel model) {
    const unsigned db = model_info(model).attenuator_db;
    return static_cast<std::uint8_t>(((db / 10) << 4) | (db % 10));
}

bool same_item(const std::optional<MenuItem>& item, std::uint8_t high, std::uint8_t low) {
    return item && item->high == high && item->low == low;
}

struct Encoder {
    std::uint8_t addr;
    LinkShared& shared;

    static std::vector<WriteStep> one(Bytes bytes, bool flush = false) {
        std::vector<WriteStep> steps;
        steps.push_back({0ms, std::move(bytes), flush});
        return steps;
    }
    Bytes frame(std::uint8_t command, std::optional<std::uint8_t> sub, std::span<const std::uint8_t> data = {}) const {
        return build_frame(addr, command, sub, data);
    }
    std::vector<WriteStep> simple(std::uint8_t command, std::optional<std::uint8_t> sub,
                                  std::span<const std::uint8_t> data = {}) const {
        return one(frame(command, sub, data));
    }
    std::vector<WriteStep> level(std::uint8_t sub, std::uint8_t value) const {
        const auto bcd = level_to_bcd(value);
        return simple(0x14, sub, bcd);
    }
    std::vector<WriteStep> byte_setting(std::uint8_t command, std::uint8_t sub, std::uint8_t value) const {
        const std::array<std::uint8_t, 1> data{value};
        return simple(command, sub, data);
    }
    std::vector<WriteStep> menu_level(const std::optional<MenuItem>& item, std::uint8_t value) const {
        if (!item) return {};
        const auto bcd = level_to_bcd(value);
        const std::array<std::uint8_t, 4> data{item->high, item->low, bcd[0], bcd[1]};
        return simple(0x1A, 0x05, data);
    }
    const RadioModelInfo& row() const { return model_info(shared.model); }

    std::vector<WriteStep> operator()(const cmd::SetFrequency& c) const {
        const auto bcd = frequency_to_bcd(c.hz);
        return simple(0x05, std::nullopt, bcd);
    }
    std::vector<WriteStep> operator()(const cmd::SetMode& c) const {
        shared.active().last_filter = c.filter;
        const std::array<std::uint8_t, 1> data{c.filter};
        return simple(0x06, c.mode, data);
    }
    std::vector<WriteStep> operator()(const cmd::SetDataMode& c) const {
        shared.active().data_state = c.on;
        const std::array<std::uint8_t, 2> data{flag(c.on), c.on ? shared.active().last_filter : std::uint8_t{0x00}};
        return simple(0x1A, 0x06, data);
    }
    std::vector<WriteStep> operator()(const cmd::SetPtt& c) const {
        shared.transmit_state = c.on;
        return byte_setting(0x1C, 0x00, flag(c.on));
    }
    std::vector<WriteStep> operator()(const cmd::SelectVfo& c) const {
        shared.vfo_b = c.vfo_b;
        return simple(0x07, flag(c.vfo_b));
    }
    std::vector<WriteStep> operator()(const cmd::SwapVfo&) const {
        std::swap(shared.vfo[0], shared.vfo[1]);
        return simple(0x07, 0xB0);
    }
    std::vector<WriteStep> operator()(const cmd::EqualizeVfo&) const {
        // A=B copies the active VFO into the other one.
        shared.vfo[shared.vfo_b ? 0 : 1] = shared.active();
        return simple(0x07, 0xA0);
    }
    std::vector<WriteStep> operator()(const cmd::SetSplit& c) const { return simple(0x0F, flag(c.on)); }
    std::vector<WriteStep> operator()(const cmd::SetAfGain& c) const { return level(0x01, c.level); }
    std::vector<WriteStep> operator()(const cmd::SetRfGain& c) const { return level(0x02, c.level); }
    std::vector<WriteStep> operator()(const cmd::SetSquelch& c) const { return level(0x03, c.level); }
    std::vector<WriteStep> operator()(const cmd::SetMicGain& c) const { return level(0x0B, c.level); }
    std::vector<WriteStep> operator()(const cmd::SetRfPower& c) const { return level(0x0A, c.level); }
    std::vector<WriteStep> operator()(const cmd::SetCompLevel& c) const { return level(0x0E, c.level); }
    std::vector<WriteStep> operator()(const cmd::SetMonitorLevel& c) const { return level(0x15, c.level); }
    std::vector<WriteStep> operator()(const cmd::SetPreamp& c) const { return byte_setting(0x16, 0x02, c.value); }
    std::vector<WriteStep> operator()(const cmd::SetAttenuator& c) const {
        // 11 takes the attenuation in dB as its data byte; there is no sub-command.
        const std::array<std::uint8_t, 1> data{c.on ? attenuator_byte(shared.model) : std::uint8_t{0x00}};
        return simple(0x11, std::nullopt, data);
    }
    std::vector<WriteStep> operator()(const cmd::SetAgc& c) const { return byte_setting(0x16, 0x12, c.value); }
    std::vector<WriteStep> operator()(const cmd::SetTuner& c) const { return byte_setting(0x1C, 0x01, flag(c.on)); }
    std::vector<WriteStep> operator()(const cmd::SetNoiseBlanker& c) const {
        return byte_setting(0x16, 0x22, flag(c.on));
    }
    std::vector<WriteStep> operator()(const cmd::SetNoiseReduction& c) const {
        return byte_setting(0x16, 0x40, flag(c.on));
    }
    std::vector<WriteStep> operator()(const cmd::SetNoiseBlankerLevel& c) const { return level(0x12, c.level); }
    std::vector<WriteStep> operator()(const cmd::SetNoiseReductionLevel& c) const { return level(0x06, c.level); }
    std::vector<WriteStep> operator()(const cmd::SetScope& c) const {
        const std::array<std::uint8_t, 1> data{flag(c.on)};
        std::vector<WriteStep> steps;
        steps.push_back({0ms, frame(0x27, 0x10, data), false});
        steps.push_back({kScopeStepPause, frame(0x27, 0x11, data), false});
        return steps;
    }
    std::vector<WriteStep> operator()(const cmd::SetScopeSpan& c) const {
        const std::array<std::uint8_t, 2> centre_mode{0x00, 0x00};
        const auto bcd = frequency_to_bcd(half_span_for(c.span_hz));
        const std::array<std::uint8_t, 6> span{0x00, bcd[0], bcd[1], bcd[2], bcd[3], bcd[4]};
        std::vector<WriteStep> steps;
        steps.push_back({0ms, frame(0x27, 0x14, centre_mode), false});
        steps.push_back({kSpanStepPause, frame(0x27, 0x15, span), false});
        return steps;
    }
    std::vector<WriteStep> operator()(const cmd::SetPower& c) const {
        if (!c.on) return one(frame(0x18, 0x00), true);
        Bytes bytes(kWakeUpPreambles, kPreamble);
        const auto power_on = frame(0x18, 0x01);
        bytes.insert(bytes.end(), power_on.begin(), power_on.end());
        std::vector<WriteStep> steps;
        steps.push_back({kPowerOnPause, std::move(bytes), true});
        return steps;
    }
    std::vector<WriteStep> operator()(const cmd::SetUsbRxLevel& c) const {
        return menu_level(row().usb_af_level, c.level);
    }
    std::vector<WriteStep> operator()(const cmd::SetUsbTxLevel& c) const {
        return menu_level(row().usb_mod_level, c.level);
    }
    std::vector<WriteStep> operator()(const cmd::Disconnect&) const { return {}; }
    // One write for all the frames: the radio's keyer queues them in order.
    std::vector<WriteStep> operator()(const cmd::SendCw& c) const {
        const std::string text = cw_text(c.text).text;
        if (text.empty()) return {};
        Bytes bytes;
        for (std::size_t at = 0; at < text.size(); at += kCwFrameCharacters) {
            const std::string_view part = std::string_view(text).substr(at, kCwFrameCharacters);
            const auto* first = reinterpret_cast<const std::uint8_t*>(part.data());
            const Bytes one_frame = frame(0x17, std::nullopt, std::span(first, part.size()));
            bytes.insert(bytes.end(), one_frame.begin(), one_frame.end());
        }
        return one(std::move(bytes));
    }
    std::vector<WriteStep> operator()(const cmd::StopCw&) const {
        const std::array<std::uint8_t, 1> data{kCwStop};
        return simple(0x17, std::nullopt, data);
    }
    std::vector<WriteStep> operator()(const cmd::SetKeySpeed& c) const { return level(0x0C, key_speed_level(c.wpm)); }
    std::vector<WriteStep> operator()(const cmd::SetBreakIn& c) const { return byte_setting(0x16, 0x47, c.mode); }
};

// Bytes [from, FD) of a frame whose last byte is the FD.
std::span<const std::uint8_t> body_from(std::span<const std::uint8_t> frame, std::size_t from) {
    if (frame.size() <= from + 1) return {};
    return frame.subspan(from, frame.size() - 1 - from);
}

// A span field's digits from 100 Hz to 10 MHz (the three bytes at `at`); the
// lowest and highest bytes carry nothing the program uses.
std::optional<RadioEvent> span_event(std::span<const std::uint8_t> frame, std::size_t at) {
    const std::array<std::uint8_t, 5> bcd{0x00, frame[at], frame[at + 1], frame[at + 2], 0x00};
    const auto full = full_span_for(static_cast<std::uint32_t>(bcd_to_frequency(bcd)));
    if (!full) return std::nullopt;
    return ev::ScopeSpan{*full};
}

std::optional<RadioEvent> decode_waveform(std::span<const std::uint8_t> frame, LinkShared& shared) {
    const std::uint8_t division = frame[7];
    // The radio states its division count (11 for most models, 15 for some); the
    // sweep ends with that division.
    const std::uint8_t last_division = frame[8];
    if (division == 0x01) {
        shared.sweep.clear();
        if (frame.size() >= 22 && (frame[9] == 0x00 || frame[9] == 0x02)) return span_event(frame, 16);
        return std::nullopt;
    }
    if (division < 0x02 || division > last_division) return std::nullopt;
    if (frame.size() >= 10) {
        const auto amplitudes = body_from(frame, 9);
        shared.sweep.insert(shared.sweep.end(), amplitudes.begin(), amplitudes.end());
    }
    if (division == last_division && !shared.sweep.empty()) return ev::ScopeData{shared.sweep};
    return std::nullopt;
}

}  // namespace

std::vector<WriteStep> encode_command(const RadioCommand& command, std::uint8_t radio_address, LinkShared& shared) {
    if (!model_accepts(shared.model, command)) return {};
    return std::visit(Encoder{radio_address, shared}, command);
}

bool model_accepts(RadioModel model, const RadioCommand& command) {
    const auto& row = model_info(model);
    return std::visit(
        [&](const auto& c) {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, cmd::SetFrequency>) return can_tune(model, c.hz);
            if constexpr (std::is_same_v<C, cmd::SetScope> || std::is_same_v<C, cmd::SetScopeSpan>)
                return row.scope_divisions != 0;
            if constexpr (std::is_same_v<C, cmd::SetTuner>) return row.tuner;
            if constexpr (std::is_same_v<C, cmd::SetAttenuator>) return row.attenuator_db != 0;
            if constexpr (std::is_same_v<C, cmd::SetPreamp>) return c.value <= row.preamp_steps;
            if constexpr (std::is_same_v<C, cmd::SetAgc>) return row.agc;
            if constexpr (std::is_same_v<C, cmd::SetUsbRxLevel>) return row.usb_af_level.has_value();
            if constexpr (std::is_same_v<C, cmd::SetUsbTxLevel>) return row.usb_mod_level.has_value();
            if constexpr (std::is_same_v<C, cmd::SendCw> || std::is_same_v<C, cmd::StopCw> ||
                          std::is_same_v<C, cmd::SetKeySpeed>)
                return row.cw_keyer;
            if constexpr (std::is_same_v<C, cmd::SetBreakIn>) return row.cw_keyer && c.mode <= 2;
            return true;
        },
        command);
}

bool model_has(RadioModel model, PollRequest request) {
    const auto& row = model_info(model);
    switch (request) {
        case PollRequest::Tuner: return row.tuner;
        case PollRequest::Attenuator: return row.attenuator_db != 0;
        case PollRequest::Agc: return row.agc;
        case PollRequest::ScopeSpan: return row.scope_divisions != 0;
        case PollRequest::UsbRxLevel: return row.usb_af_level.has_value();
        case PollRequest::UsbTxLevel: return row.usb_mod_level.has_value();
        default: return true;
    }
}

std::uint32_t half_span_for(std::uint32_t full_span) {
    for (const auto& [full, half] : kSpans) {
        if (full == full_span) return half;
    }
    return kDefaultHalfSpan;
}

std::optional<std::uint32_t> full_span_for(std::uint32_t half_span) {
    for (const auto& [full, half] : kSpans) {
        if (half == half_span) return full;
    }
    return std::nullopt;
}

std::optional<RadioEvent> decode_frame(std::span<const std::uint8_t> frame, LinkShared& shared, FrequencyRange window) {
    const std::size_t n = frame.size();
    if (n < kMinFrameLength) return std::nullopt;
    switch (frame[4]) {
        case 0x00:
        case 0x03: {
            if (n < 11) return std::nullopt;
            const auto hz = bcd_to_frequency(frame.subspan(5, 5));
            if (!window.contains(hz)) return std::nullopt;
            return ev::Frequency{hz};
        }
        case 0x01:
        case 0x04: {
            if (n < 8 || !mode_from_byte(frame[5])) return std::nullopt;
            // The short reply lacks the DATA flag: the last one commanded stands in for it.
            if (n == 8) return ev::Mode{frame[6], frame[5], shared.active().data_state};
            return ev::Mode{frame[7], frame[5], frame[6] == 0x01};
        }
        case 0x07:
            if (n < 7) return std::nullopt;
            if (frame[5] != 0x00 && frame[5] != 0x01) return std::nullopt;
            shared.vfo_b = frame[5] == 0x01;
            return ev::ActiveVfo{shared.vfo_b};
        case 0x0F:
            if (n < 7) return std::nullopt;
            return ev::Split{frame[5] == 0x01};
        case 0x11:
            if (n < 7) return std::nullopt;
            // On is the model's own step; another attenuation is not what the switch sets.
            return ev::Attenuator{frame[5] == attenuator_byte(shared.model)};
        case 0x14: {
            if (n < 8) return std::nullopt;
            const auto level = bcd_to_level(body_from(frame, 6));
            switch (frame[5]) {
                case 0x01: return ev::AfGain{level};
                case 0x02: return ev::RfGain{level};
                case 0x03: return ev::Squelch{level};
                case 0x06: return ev::NoiseReductionLevel{level};
                case 0x0A: return ev::RfPower{level};
                case 0x0B: return ev::MicGain{level};
                case 0x0E: return ev::CompLevel{level};
                case 0x12: return ev::NoiseBlankerLevel{level};
                case 0x15: return ev::MonitorLevel{level};
                default: return std::nullopt;
            }
        }
        case 0x15:
            if (n < 8) return std::nullopt;
            return ev::Meter{frame[5], bcd_to_level(body_from(frame, 6))};
        case 0x16: {
            if (n < 7) return std::nullopt;
            const std::uint8_t value = frame[6];
            switch (frame[5]) {
                case 0x02: return ev::Preamp{value};
                case 0x12: return ev::Agc{value};
                case 0x22: return ev::NoiseBlanker{value == 0x01};
                case 0x40: return ev::NoiseReduction{value == 0x01};
                default: return std::nullopt;
            }
        }
        case 0x1A: {
            if (n < 11 || frame[5] != 0x05) return std::nullopt;
            const auto level = bcd_to_level(body_from(frame, 8));
            const auto& row = model_info(shared.model);
            if (same_item(row.usb_af_level, frame[6], frame[7])) return ev::UsbRxLevel{level};
            if (same_item(row.usb_mod_level, frame[6], frame[7])) return ev::UsbTxLevel{level};
            return std::nullopt;
        }
        case 0x1C: {
            if (n < 7) return std::nullopt;
            const bool on = frame[6] == 0x01;
            if (frame[5] == 0x00) {
                shared.transmit_state = on;
                return ev::Transmitting{on};
            }
            if (frame[5] == 0x01) return ev::Tuner{on};
            return std::nullopt;
        }
        case 0x27:
            if (n < 9) return std::nullopt;
            if (frame[5] == 0x15) return n >= 13 ? span_event(frame, 8) : std::nullopt;
            if (frame[5] == 0x00) return decode_waveform(frame, shared);
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

Bytes poll_frame(PollRequest request, std::uint8_t radio_address, RadioModel model) {
    const auto& row = model_info(model);
    const auto menu = [](const std::optional<MenuItem>& item) {
        return item ? std::array<std::uint8_t, 2>{item->high, item->low} : std::array<std::uint8_t, 2>{};
    };
    struct Read {
        std::uint8_t command;
        std::optional<std::uint8_t> sub;
        std::array<std::uint8_t, 2> data;
        std::size_t data_size;
    };
    const auto read = [&]() -> Read {
        using P = PollRequest;
        switch (request) {
            case P::Frequency: return {0x03, std::nullopt, {}, 0};
            case P::Mode: return {0x04, std::nullopt, {}, 0};
            case P::Vfo: return {0x07, std::nullopt, {}, 0};
            case P::Split: return {0x0F, std::nullopt, {}, 0};
            case P::AfGain: return {0x14, 0x01, {}, 0};
            case P::RfGain: return {0x14, 0x02, {}, 0};
            case P::Squelch: return {0x14, 0x03, {}, 0};
            case P::RfPower: return {0x14, 0x0A, {}, 0};
            case P::MicGain: return {0x14, 0x0B, {}, 0};
            case P::CompLevel: return {0x14, 0x0E, {}, 0};
            case P::MonitorLevel: return {0x14, 0x15, {}, 0};
            case P::Preamp: return {0x16, 0x02, {}, 0};
            case P::Attenuator: return {0x11, std::nullopt, {}, 0};
            case P::Agc: return {0x16, 0x12, {}, 0};
            case P::Tuner: return {0x1C, 0x01, {}, 0};
            case P::UsbRxLevel: return {0x1A, 0x05, menu(row.usb_af_level), 2};
            case P::UsbTxLevel: return {0x1A, 0x05, menu(row.usb_mod_level), 2};
            case P::NoiseBlanker: return {0x16, 0x22, {}, 0};
            case P::NoiseReduction: return {0x16, 0x40, {}, 0};
            case P::NbLevel: return {0x14, 0x12, {}, 0};
            case P::NrLevel: return {0x14, 0x06, {}, 0};
            case P::ScopeSpan: return {0x27, 0x15, {}, 0};
            case P::TransmitState: return {0x1C, 0x00, {}, 0};
            case P::MeterSquelch: return {0x15, 0x01, {}, 0};
            case P::MeterS: return {0x15, 0x02, {}, 0};
            case P::MeterPo: return {0x15, 0x11, {}, 0};
            case P::MeterSwr: return {0x15, 0x12, {}, 0};
            case P::MeterAlc: return {0x15, 0x13, {}, 0};
            case P::MeterComp: return {0x15, 0x14, {}, 0};
        }
        return {0x03, std::nullopt, {}, 0};
    }();
    return build_frame(radio_address, read.command, read.sub, std::span(read.data.data(), read.data_size));
}

}  // namespace veltrana::comm
