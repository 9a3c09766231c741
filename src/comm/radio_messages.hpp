#pragma once
// The messages between the user interface and the link worker.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace veltrana::comm {

enum class OperatingMode : std::uint8_t { Lsb = 0x00, Usb = 0x01, Am = 0x02, Cw = 0x03, Fm = 0x05 };
std::optional<OperatingMode> mode_from_byte(std::uint8_t byte);
std::optional<OperatingMode> mode_from_text(std::string_view text);  // exact "LSB".."FM"
std::string_view mode_text(OperatingMode mode);
// Text of a mode byte; bytes that are no mode read as "USB".
std::string_view mode_byte_text(std::uint8_t byte);

enum class MeterKind : std::uint8_t { Squelch = 0x01, S = 0x02, Po = 0x11, Swr = 0x12, Alc = 0x13, Comp = 0x14 };

namespace cmd {
#define VELTRANA_EQ(T) bool operator==(const T&) const = default
struct SetFrequency { std::uint64_t hz; VELTRANA_EQ(SetFrequency); };
struct SetMode { std::uint8_t mode; std::uint8_t filter; VELTRANA_EQ(SetMode); };
struct SetDataMode { bool on; VELTRANA_EQ(SetDataMode); };
struct SetPtt { bool on; VELTRANA_EQ(SetPtt); };
struct SelectVfo { bool vfo_b; VELTRANA_EQ(SelectVfo); };
struct SwapVfo { VELTRANA_EQ(SwapVfo); };
struct EqualizeVfo { VELTRANA_EQ(EqualizeVfo); };
struct SetSplit { bool on; VELTRANA_EQ(SetSplit); };
struct SetAfGain { std::uint8_t level; VELTRANA_EQ(SetAfGain); };
struct SetRfGain { std::uint8_t level; VELTRANA_EQ(SetRfGain); };
struct SetSquelch { std::uint8_t level; VELTRANA_EQ(SetSquelch); };
struct SetMicGain { std::uint8_t level; VELTRANA_EQ(SetMicGain); };
struct SetRfPower { std::uint8_t level; VELTRANA_EQ(SetRfPower); };
struct SetCompLevel { std::uint8_t level; VELTRANA_EQ(SetCompLevel); };
struct SetMonitorLevel { std::uint8_t level; VELTRANA_EQ(SetMonitorLevel); };
struct SetPreamp { std::uint8_t value; VELTRANA_EQ(SetPreamp); };
struct SetAttenuator { bool on; VELTRANA_EQ(SetAttenuator); };
struct SetAgc { std::uint8_t value; VELTRANA_EQ(SetAgc); };
struct SetTuner { bool on; VELTRANA_EQ(SetTuner); };
struct SetNoiseBlanker { bool on; VELTRANA_EQ(SetNoiseBlanker); };
struct SetNoiseReduction { bool on; VELTRANA_EQ(SetNoiseReduction); };
struct SetNoiseBlankerLevel { std::uint8_t level; VELTRANA_EQ(SetNoiseBlankerLevel); };
struct SetNoiseReductionLevel { std::uint8_t level; VELTRANA_EQ(SetNoiseReductionLevel); };
struct SetScope { bool on; VELTRANA_EQ(SetScope); };
struct SetScopeSpan { std::uint32_t span_hz; VELTRANA_EQ(SetScopeSpan); };
struct SetPower { bool on; VELTRANA_EQ(SetPower); };
struct SetUsbRxLevel { std::uint8_t level; VELTRANA_EQ(SetUsbRxLevel); };
struct SetUsbTxLevel { std::uint8_t level; VELTRANA_EQ(SetUsbTxLevel); };
struct Disconnect { VELTRANA_EQ(Disconnect); };
// The radio's keyer: text in its character set (cw_text.hpp), cut into frames of
// at most 30 characters by the encoder; 17 FF stops it at once.
struct SendCw { std::string text; VELTRANA_EQ(SendCw); };
struct StopCw { VELTRANA_EQ(StopCw); };
struct SetKeySpeed { std::uint8_t wpm; VELTRANA_EQ(SetKeySpeed); };  // 6..48
struct SetBreakIn { std::uint8_t mode; VELTRANA_EQ(SetBreakIn); };   // 0 off, 1 semi, 2 full
}  // namespace cmd

// Variant order is the message tag.
using RadioCommand = std::variant<
    cmd::SetFrequency, cmd::SetMode, cmd::SetDataMode, cmd::SetPtt, cmd::SelectVfo, cmd::SwapVfo,
    cmd::EqualizeVfo, cmd::SetSplit, cmd::SetAfGain, cmd::SetRfGain, cmd::SetSquelch, cmd::SetMicGain,
    cmd::SetRfPower, cmd::SetCompLevel, cmd::SetMonitorLevel, cmd::SetPreamp, cmd::SetAttenuator,
    cmd::SetAgc, cmd::SetTuner, cmd::SetNoiseBlanker, cmd::SetNoiseReduction, cmd::SetNoiseBlankerLevel,
    cmd::SetNoiseReductionLevel, cmd::SetScope, cmd::SetScopeSpan, cmd::SetPower, cmd::SetUsbRxLevel,
    cmd::SetUsbTxLevel, cmd::Disconnect, cmd::SendCw, cmd::StopCw, cmd::SetKeySpeed, cmd::SetBreakIn>;

namespace ev {
struct Frequency { std::uint64_t hz; VELTRANA_EQ(Frequency); };
struct Mode { std::uint8_t filter; std::uint8_t mode; bool data; VELTRANA_EQ(Mode); };
struct ActiveVfo { bool vfo_b; VELTRANA_EQ(ActiveVfo); };
struct Split { bool on; VELTRANA_EQ(Split); };
struct Meter { std::uint8_t kind; std::uint8_t level; VELTRANA_EQ(Meter); };
struct Transmitting { bool on; VELTRANA_EQ(Transmitting); };
struct AfGain { std::uint8_t level; VELTRANA_EQ(AfGain); };
struct RfGain { std::uint8_t level; VELTRANA_EQ(RfGain); };
struct Squelch { std::uint8_t level; VELTRANA_EQ(Squelch); };
struct RfPower { std::uint8_t level; VELTRANA_EQ(RfPower); };
struct MicGain { std::uint8_t level; VELTRANA_EQ(MicGain); };
struct CompLevel { std::uint8_t level; VELTRANA_EQ(CompLevel); };
struct MonitorLevel { std::uint8_t level; VELTRANA_EQ(MonitorLevel); };
struct Preamp { std::uint8_t value; VELTRANA_EQ(Preamp); };
struct Attenuator { bool on; VELTRANA_EQ(Attenuator); };
struct Agc { std::uint8_t value; VELTRANA_EQ(Agc); };
struct Tuner { bool on; VELTRANA_EQ(Tuner); };
struct NoiseBlanker { bool on; VELTRANA_EQ(NoiseBlanker); };
struct NoiseReduction { bool on; VELTRANA_EQ(NoiseReduction); };
struct NoiseBlankerLevel { std::uint8_t level; VELTRANA_EQ(NoiseBlankerLevel); };
struct NoiseReductionLevel { std::uint8_t level; VELTRANA_EQ(NoiseReductionLevel); };
struct ScopeData { std::vector<std::uint8_t> sweep; VELTRANA_EQ(ScopeData); };
struct ScopeSpan { std::uint32_t span_hz; VELTRANA_EQ(ScopeSpan); };
struct UsbRxLevel { std::uint8_t level; VELTRANA_EQ(UsbRxLevel); };
struct UsbTxLevel { std::uint8_t level; VELTRANA_EQ(UsbTxLevel); };
struct LinkLost { std::string text; VELTRANA_EQ(LinkLost); };
// The link worker's own word on the transmit time-out, not a radio report: when the
// current transmission will be ended (absent: not transmitting, or no limit), and
// whether it has just been ended for lasting too long.
struct TxTimer {
    std::optional<std::chrono::steady_clock::time_point> deadline;
    bool timed_out = false;
    VELTRANA_EQ(TxTimer);
};
#undef VELTRANA_EQ
}  // namespace ev

using RadioEvent = std::variant<
    ev::Frequency, ev::Mode, ev::ActiveVfo, ev::Split, ev::Meter, ev::Transmitting, ev::AfGain, ev::RfGain,
    ev::Squelch, ev::RfPower, ev::MicGain, ev::CompLevel, ev::MonitorLevel, ev::Preamp, ev::Attenuator,
    ev::Agc, ev::Tuner, ev::NoiseBlanker, ev::NoiseReduction, ev::NoiseBlankerLevel, ev::NoiseReductionLevel,
    ev::ScopeData, ev::ScopeSpan, ev::UsbRxLevel, ev::UsbTxLevel, ev::LinkLost, ev::TxTimer>;

}  // namespace veltrana::comm
