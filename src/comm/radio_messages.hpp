#pragma once
// The messages between the user interface and the link worker.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "comm/radio_values.hpp"
#include "comm/scope_messages.hpp"

namespace veltrana::comm {

enum class OperatingMode : std::uint8_t { Lsb = 0x00, Usb = 0x01, Am = 0x02, Cw = 0x03, Fm = 0x05 };
std::optional<OperatingMode> mode_from_byte(std::uint8_t byte);
std::optional<OperatingMode> mode_from_text(std::string_view text);  // exact "LSB".."FM"
std::string_view mode_text(OperatingMode mode);
// Text of a mode byte; bytes that are no mode read as "USB".
std::string_view mode_byte_text(std::uint8_t byte);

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
// A value of the table (radio_values.hpp): a level, a switch (0/1), a step.
struct SetValue { ValueId id; std::uint8_t value; VELTRANA_EQ(SetValue); };
struct SetScope { bool on; VELTRANA_EQ(SetScope); };
struct SetScopeSpan { std::uint32_t span_hz; VELTRANA_EQ(SetScopeSpan); };
struct SetPower { bool on; VELTRANA_EQ(SetPower); };
struct Disconnect { VELTRANA_EQ(Disconnect); };
// The radio's keyer: text in its character set (cw_text.hpp), cut into frames of
// at most 30 characters by the encoder; 17 FF stops it at once.
struct SendCw { std::string text; VELTRANA_EQ(SendCw); };
struct StopCw { VELTRANA_EQ(StopCw); };
struct SetBreakIn { std::uint8_t mode; VELTRANA_EQ(SetBreakIn); };   // 0 off, 1 semi, 2 full
// A whole frame from a network client of the radio server, written as it came.
struct CivFrame { std::vector<std::uint8_t> frame; VELTRANA_EQ(CivFrame); };
}  // namespace cmd

// Variant order is the message tag.
using RadioCommand = std::variant<
    cmd::SetFrequency, cmd::SetMode, cmd::SetDataMode, cmd::SetPtt, cmd::SelectVfo, cmd::SwapVfo,
    cmd::EqualizeVfo, cmd::SetSplit, cmd::SetValue, cmd::SetScope, cmd::SetScopeSpan, cmd::SetPower,
    cmd::Disconnect, cmd::SetScopeControl, cmd::SetScopeFixedEdges, cmd::ReadScopeControls, cmd::SendCw, cmd::StopCw,
    cmd::SetBreakIn, cmd::CivFrame>;

namespace ev {
struct Frequency { std::uint64_t hz; VELTRANA_EQ(Frequency); };
struct Mode { std::uint8_t filter; std::uint8_t mode; bool data; VELTRANA_EQ(Mode); };
struct ActiveVfo { bool vfo_b; VELTRANA_EQ(ActiveVfo); };
struct Split { bool on; VELTRANA_EQ(Split); };
// A named VFO's frequency, and its mode, filter and DATA flag (the 25 and 26 reads): the
// link worker names the VFO from the radio's last word on which one is selected.
struct VfoFrequency { bool vfo_b; std::uint64_t hz; VELTRANA_EQ(VfoFrequency); };
struct VfoMode { bool vfo_b; std::uint8_t filter; std::uint8_t mode; bool data; VELTRANA_EQ(VfoMode); };
struct Transmitting { bool on; VELTRANA_EQ(Transmitting); };
// A value of the table as the radio reported it, meters included.
struct Value { ValueId id; std::uint8_t value; VELTRANA_EQ(Value); };
struct ScopeData { std::vector<std::uint8_t> sweep; VELTRANA_EQ(ScopeData); };
struct ScopeSpan { std::uint32_t span_hz; VELTRANA_EQ(ScopeSpan); };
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
    ev::Frequency, ev::Mode, ev::ActiveVfo, ev::Split, ev::Transmitting, ev::Value, ev::ScopeData, ev::ScopeSpan,
    ev::LinkLost, ev::TxTimer, ev::VfoFrequency, ev::VfoMode, ev::ScopeControl,
    ev::ScopeFixedEdges, ev::ScopeWindow>;

}  // namespace veltrana::comm
