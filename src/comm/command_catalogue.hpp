#pragma once
// Every CI-V frame the program sends, and the decoding of the radio's replies.
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "comm/civ.hpp"
#include "comm/radio_messages.hpp"

namespace veltrana::comm {

// The values the encoders and the decoder share for the life of a link worker.
struct LinkShared {
    // The last filter and DATA state commanded, for each VFO: the radio keeps them
    // per VFO, so the other VFO's values must never stand in for the active one's.
    struct VfoValues {
        std::uint8_t last_filter = 1;
        bool data_state = false;
        bool operator==(const VfoValues&) const = default;
    };
    std::array<VfoValues, 2> vfo{};  // A, B
    bool vfo_b = false;              // the active VFO, as last selected or reported
    bool transmit_state = false;
    bool scope_sub = false;  // the scope the 27 controls act on: main or sub (two-receiver models)
    // The radio at the other end: what it lacks is never sent, and its own menu
    // items and attenuator step are used.
    RadioModel model = RadioModel::Ic7300;
    Bytes sweep;
    LinkShared() { sweep.reserve(512); }
    VfoValues& active() { return vfo[vfo_b ? 1 : 0]; }
    const VfoValues& active() const { return vfo[vfo_b ? 1 : 0]; }
};

// One write of a command: wait `pause_before`, write `bytes` in one call, then flush if asked.
struct WriteStep {
    std::chrono::milliseconds pause_before{0};
    Bytes bytes;
    bool flush = false;
    bool operator==(const WriteStep&) const = default;
};

// The writes of one command, in order (empty for Disconnect, and for what the model
// lacks or cannot tune). Updates the shared values
// the command remembers (last filter, DATA state, transmit state).
std::vector<WriteStep> encode_command(const RadioCommand& command, std::uint8_t radio_address, LinkShared& shared);

// Zero or one event for a frame that passed is_from_radio. `window` bounds the frequency reports.
std::optional<RadioEvent> decode_frame(std::span<const std::uint8_t> frame, LinkShared& shared, FrequencyRange window);

// Full span (Hz) -> half-span sent to the radio; spans not in the table give 5 000.
std::uint32_t half_span_for(std::uint32_t full_span);
// Half-span reported by the radio -> full span; nullopt when not in the table.
std::optional<std::uint32_t> full_span_for(std::uint32_t half_span);

// Read requests of the polling schedule, as frames to the radio: the reads of their
// own, and the table's values.
enum class PollKind : std::uint8_t {
    Frequency, Mode, Vfo, Split, ScopeSpan, TransmitState,
    SelectedFrequency, SelectedMode, OtherFrequency, OtherMode,  // 25 00, 26 00, 25 01, 26 01
    Value,
};
struct PollRequest {
    PollKind kind = PollKind::Frequency;
    ValueId value = ValueId::AfGain;  // for PollKind::Value
    constexpr PollRequest() = default;
    constexpr PollRequest(PollKind k) : kind(k) {}
    constexpr PollRequest(ValueId v) : kind(PollKind::Value), value(v) {}
    static const PollRequest Frequency, Mode, Vfo, Split, ScopeSpan, TransmitState, SelectedFrequency, SelectedMode,
        OtherFrequency, OtherMode;
    constexpr bool operator==(const PollRequest& o) const {
        return kind == o.kind && (kind != PollKind::Value || value == o.value);
    }
};
inline constexpr PollRequest PollRequest::Frequency{PollKind::Frequency};
inline constexpr PollRequest PollRequest::Mode{PollKind::Mode};
inline constexpr PollRequest PollRequest::Vfo{PollKind::Vfo};
inline constexpr PollRequest PollRequest::Split{PollKind::Split};
inline constexpr PollRequest PollRequest::ScopeSpan{PollKind::ScopeSpan};
inline constexpr PollRequest PollRequest::TransmitState{PollKind::TransmitState};
inline constexpr PollRequest PollRequest::SelectedFrequency{PollKind::SelectedFrequency};
inline constexpr PollRequest PollRequest::SelectedMode{PollKind::SelectedMode};
inline constexpr PollRequest PollRequest::OtherFrequency{PollKind::OtherFrequency};
inline constexpr PollRequest PollRequest::OtherMode{PollKind::OtherMode};
// The IC-7300's frame; for another model's menu items pass the model.
Bytes poll_frame(PollRequest request, std::uint8_t radio_address, RadioModel model = RadioModel::Ic7300);
// Whether the model answers the request (a tuner, a scope, a USB level it has).
bool model_has(RadioModel model, PollRequest request);
// Whether the command means something to the model: false for a value it lacks and
// for a frequency it cannot tune; such a command is not sent.
bool model_accepts(RadioModel model, const RadioCommand& command);

}  // namespace veltrana::comm
