/*
 * Translates between the program's radio commands and CI-V byte sequences in both directions.
 * encode_command first asks model_accepts whether the connected model takes the command, then
 * visits the command with Encoder, which returns timed write steps (delay, bytes, flush flag).
 * decode_frame dispatches a received frame on its command byte at frame[4], falling back to the
 * value table through decode_value, and poll_frame builds the read requests whose replies it
 * parses. Both directions share one LinkShared: encoding records the last filter, DATA state,
 * transmit state, selected VFO and shown scope receiver, and decoding reads these back to fill
 * short replies, name the VFO a 25/26 reply means and drop the other receiver's scope frames.
 */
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
// The preambles and the power-on frame go out as one step, and that step carries kPowerOnPause as
// its delay.
constexpr std::size_t kWakeUpPreambles = 150;

// Pairs of full scope span and the half span the radio's 27 15 field carries, in Hz; each half is
// exactly half the full, e.g. 100 kHz full is sent as 50 kHz.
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
// Returned by half_span_for for any full span missing from kSpans, so an unknown span is sent as
// the 10 kHz entry's half.
constexpr std::uint32_t kDefaultHalfSpan = 5'000;

std::uint8_t flag(bool on) { return on ? 0x01 : 0x00; }

// Keeps only the two lowest decimal digits: 45 -> 0x45, while 123 -> 0x23.
std::uint8_t bcd_byte(unsigned value) { return static_cast<std::uint8_t>(((value / 10 % 10) << 4) | (value % 10)); }
// Nibbles are not checked, so 0x1A reads as 20.
unsigned from_bcd_byte(std::uint8_t b) { return (b >> 4) * 10u + (b & 0x0F); }

// The 27 controls that carry the main/sub byte before their value.
bool has_scope_byte(ScopeControl c) {
    // These three take the value byte alone; every other control puts the receiver byte first.
    return c != ScopeControl::Receiver && c != ScopeControl::Dual && c != ScopeControl::DuringTx;
}

// The model's attenuator step as the 11 command's BCD byte (20 dB -> 20).
std::uint8_t attenuator_byte(RadioModel model) {
    // The dB value is compared with frame[5] when a 11 reply is decoded, so both directions use
    // the same byte.
    const unsigned db = model_info(model).attenuator_db;
    return static_cast<std::uint8_t>(((db / 10) << 4) | (db % 10));
}

// False whenever the model has no menu item for the value.
bool same_item(const std::optional<MenuItem>& item, std::uint8_t high, std::uint8_t low) {
    return item && item->high == high && item->low == low;
}

// One call operator per command variant, chosen by std::visit. Several overloads update shared
// before building the frame, so the link's state follows what was commanded before any reply
// arrives. addr is the destination of every frame built here.
struct Encoder {
    std::uint8_t addr;
    LinkShared& shared;

    // A single step with no delay; flush is passed through as given.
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
    // A level 0..255 becomes two BCD bytes, hundreds first: 128 -> 01 28.
    std::vector<WriteStep> level(std::uint8_t command, std::uint8_t sub, std::uint8_t value) const {
        const auto bcd = level_to_bcd(value);
        return simple(command, sub, bcd);
    }
    std::vector<WriteStep> byte_setting(std::uint8_t command, std::uint8_t sub, std::uint8_t value) const {
        const std::array<std::uint8_t, 1> data{value};
        return simple(command, sub, data);
    }
    // An empty step list when the model lacks the menu item, so nothing is sent; otherwise 1A 05,
    // the item's two bytes, then the level's two BCD bytes.
    std::vector<WriteStep> menu_level(const std::optional<MenuItem>& item, std::uint8_t value) const {
        if (!item) return {};
        const auto bcd = level_to_bcd(value);
        const std::array<std::uint8_t, 4> data{item->high, item->low, bcd[0], bcd[1]};
        return simple(0x1A, 0x05, data);
    }
    // Five BCD bytes, lowest digits first: 14,074,000 Hz -> 00 40 07 14 00.
    std::vector<WriteStep> operator()(const cmd::SetFrequency& c) const {
        const auto bcd = frequency_to_bcd(c.hz);
        return simple(0x05, std::nullopt, bcd);
    }
    // The filter is kept so that a later SetDataMode can repeat it.
    std::vector<WriteStep> operator()(const cmd::SetMode& c) const {
        shared.active().last_filter = c.filter;
        const std::array<std::uint8_t, 1> data{c.filter};
        return simple(0x06, c.mode, data);
    }
    // Turning DATA on resends the filter last set through SetMode; turning it off sends 00 in its
    // place.
    std::vector<WriteStep> operator()(const cmd::SetDataMode& c) const {
        shared.active().data_state = c.on;
        const std::array<std::uint8_t, 2> data{flag(c.on), c.on ? shared.active().last_filter : std::uint8_t{0x00}};
        return simple(0x1A, 0x06, data);
    }
    std::vector<WriteStep> operator()(const cmd::SetPtt& c) const {
        shared.transmit_state = c.on;
        return byte_setting(0x1C, 0x00, flag(c.on));
    }
    // Sub-command 00 selects VFO A, 01 selects VFO B.
    std::vector<WriteStep> operator()(const cmd::SelectVfo& c) const {
        shared.vfo_b = c.vfo_b;
        return simple(0x07, flag(c.vfo_b));
    }
    // The local VFO records are swapped to match what the radio does with 07 B0.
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
    // The Level, Switch and Step rows are read through *row.sub, so their table rows are expected
    // to carry a sub-command.
    std::vector<WriteStep> operator()(const cmd::SetValue& c) const {
        const auto& row = value_info(c.id);
        switch (row.encoding) {
            case ValueEncoding::Level: return level(row.command, *row.sub, c.value);
            // Any non-zero value switches on.
            case ValueEncoding::Switch: return byte_setting(row.command, *row.sub, flag(c.value != 0));
            case ValueEncoding::Step: return byte_setting(row.command, *row.sub, c.value);
            case ValueEncoding::Attenuator: {
                // 11 takes the attenuation in dB as its data byte; there is no sub-command.
                const std::array<std::uint8_t, 1> data{c.value ? attenuator_byte(shared.model) : std::uint8_t{0x00}};
                return simple(row.command, std::nullopt, data);
            }
            // Same layout as the menu level case below, but through menu_level, which returns
            // nothing for a missing item.
            case ValueEncoding::MenuLevel: return menu_level(value_menu_item(shared.model, c.id), c.value);
            // The value goes out as a raw byte, not BCD.
            case ValueEncoding::MenuStep: {
                const auto item = value_menu_item(shared.model, c.id);
                if (!item) return {};
                const std::array<std::uint8_t, 3> data{item->high, item->low, c.value};
                return simple(0x1A, 0x05, data);
            }
        }
        // Reached only for an encoding outside the enumerators handled above.
        return {};
    }
    // Both scope switches get the same on/off byte; the second frame waits kScopeStepPause after
    // the first.
    std::vector<WriteStep> operator()(const cmd::SetScope& c) const {
        const std::array<std::uint8_t, 1> data{flag(c.on)};
        std::vector<WriteStep> steps;
        steps.push_back({0ms, frame(0x27, 0x10, data), false});
        steps.push_back({kScopeStepPause, frame(0x27, 0x11, data), false});
        return steps;
    }
    // Span change: 27 14 with 00 00, then 27 15 with 00 and the half span. 100 kHz -> half 50,000
    // -> 00 00 05 00 00, so the data is 00 00 00 05 00 00.
    std::vector<WriteStep> operator()(const cmd::SetScopeSpan& c) const {
        const std::array<std::uint8_t, 2> centre_mode{0x00, 0x00};
        const auto bcd = frequency_to_bcd(half_span_for(c.span_hz));
        const std::array<std::uint8_t, 6> span{0x00, bcd[0], bcd[1], bcd[2], bcd[3], bcd[4]};
        std::vector<WriteStep> steps;
        steps.push_back({0ms, frame(0x27, 0x14, centre_mode), false});
        steps.push_back({kSpanStepPause, frame(0x27, 0x15, span), false});
        return steps;
    }
    // Power-off is one flushed 18 00 frame. Power-on sends the wake-up preambles and 18 01 as a
    // single flushed write.
    std::vector<WriteStep> operator()(const cmd::SetPower& c) const {
        if (!c.on) return one(frame(0x18, 0x00), true);
        Bytes bytes(kWakeUpPreambles, kPreamble);
        const auto power_on = frame(0x18, 0x01);
        bytes.insert(bytes.end(), power_on.begin(), power_on.end());
        std::vector<WriteStep> steps;
        steps.push_back({kPowerOnPause, std::move(bytes), true});
        return steps;
    }
    // Produces no writes.
    std::vector<WriteStep> operator()(const cmd::Disconnect&) const { return {}; }
    // A client's own PTT keys the radio as the window's does: the transmit state follows it.
    std::vector<WriteStep> operator()(const cmd::CivFrame& c) const {
        const auto& f = c.frame;
        // Only an 8-byte 1C 00 frame with 00 or 01 updates the transmit state; every client frame
        // is forwarded unchanged.
        if (f.size() == 8 && f[4] == 0x1C && f[5] == 0x00 && f[6] <= 0x01) shared.transmit_state = f[6] == 0x01;
        return one(f);
    }

    const RadioModelInfo& row() const { return model_info(shared.model); }
    // 00 addresses the main receiver's scope and 01 the sub's, following the last Receiver setting
    // sent or reported.
    std::uint8_t scope_byte() const { return flag(shared.scope_sub); }
    // The control's enumerator value is the sub-command byte. A Receiver change alters
    // shared.scope_sub, which affects later frames and decoding, not this one (Receiver carries no
    // receiver byte).
    std::vector<WriteStep> operator()(const cmd::SetScopeControl& c) const {
        const auto sub = static_cast<std::uint8_t>(c.control);
        if (c.control == ScopeControl::Receiver) shared.scope_sub = c.value == 1;
        if (c.control == ScopeControl::RefLevel) {
            // Hundredths of dB in four BCD digits, then the sign (01 below zero).
            const unsigned hundredths = static_cast<unsigned>(c.value < 0 ? -c.value : c.value) * 10u;
            const std::array<std::uint8_t, 4> data{scope_byte(), bcd_byte(hundredths / 100), bcd_byte(hundredths % 100),
                                                   flag(c.value < 0)};
            return simple(0x27, sub, data);
        }
        // The cast assumes a non-negative value; model_accepts limits these controls to small
        // non-negative ranges.
        const auto value = bcd_byte(static_cast<unsigned>(c.value));
        if (!has_scope_byte(c.control)) {
            const std::array<std::uint8_t, 1> data{value};
            return simple(0x27, sub, data);
        }
        const std::array<std::uint8_t, 2> data{scope_byte(), value};
        return simple(0x27, sub, data);
    }
    // Twelve data bytes: range and edge as BCD, then the five-byte low and high edges.
    std::vector<WriteStep> operator()(const cmd::SetScopeFixedEdges& c) const {
        Bytes data{bcd_byte(c.range), bcd_byte(c.edge)};
        const auto low = frequency_to_bcd(c.low_hz), high = frequency_to_bcd(c.high_hz);
        data.insert(data.end(), low.begin(), low.end());
        data.insert(data.end(), high.begin(), high.end());
        return simple(0x27, 0x1E, data);
    }
    // A batch of 27 reads, all with zero delay. The main/sub reads 12 and 13 are sent only to
    // models that have them, per-receiver reads carry the receiver byte, and the fixed-edge slot
    // is read only when a range is given.
    std::vector<WriteStep> operator()(const cmd::ReadScopeControls& c) const {
        std::vector<WriteStep> steps;
        const auto read = [&](std::uint8_t sub, std::span<const std::uint8_t> data) {
            steps.push_back({0ms, frame(0x27, sub, data), false});
        };
        const std::array<std::uint8_t, 1> which{scope_byte()};
        if (row().scope_controls.main_sub) {
            read(0x12, {});
            read(0x13, {});
        }
        for (std::uint8_t sub : {0x14, 0x16, 0x17, 0x19, 0x1A, 0x1D}) read(sub, which);
        read(0x1B, {});
        if (c.range != 0) {
            const std::array<std::uint8_t, 2> slot{bcd_byte(c.range), bcd_byte(c.edge)};
            read(0x1E, slot);
        }
        return steps;
    }
    // One write for all the frames: the radio's keyer queues them in order.
    std::vector<WriteStep> operator()(const cmd::SendCw& c) const {
        // Text that cw_text reduces to nothing sends nothing.
        const std::string text = cw_text(c.text).text;
        if (text.empty()) return {};
        Bytes bytes;
        // Each kCwFrameCharacters-long slice becomes its own 17 frame, with the last frame holding
        // the remainder; a text two and a half slices long makes three frames.
        for (std::size_t at = 0; at < text.size(); at += kCwFrameCharacters) {
            const std::string_view part = std::string_view(text).substr(at, kCwFrameCharacters);
            const auto* first = reinterpret_cast<const std::uint8_t*>(part.data());
            const Bytes one_frame = frame(0x17, std::nullopt, std::span(first, part.size()));
            bytes.insert(bytes.end(), one_frame.begin(), one_frame.end());
        }
        return one(std::move(bytes));
    }
    // kCwStop is the sole data byte.
    std::vector<WriteStep> operator()(const cmd::StopCw&) const {
        const std::array<std::uint8_t, 1> data{kCwStop};
        return simple(0x17, std::nullopt, data);
    }
    // The mode is sent as a raw byte; model_accepts limits it to 0..2.
    std::vector<WriteStep> operator()(const cmd::SetBreakIn& c) const { return byte_setting(0x16, 0x47, c.mode); }
};

// Bytes [from, FD) of a frame whose last byte is the FD.
std::span<const std::uint8_t> body_from(std::span<const std::uint8_t> frame, std::size_t from) {
    // For a 10-byte frame and from = 6 the result is bytes 6..8. It is empty when from is at or
    // past the FD.
    if (frame.size() <= from + 1) return {};
    return frame.subspan(from, frame.size() - 1 - from);
}

// A span field's digits from 100 Hz to 10 MHz (the three bytes at `at`); the
// lowest and highest bytes carry nothing the program uses.
std::optional<RadioEvent> span_event(std::span<const std::uint8_t> frame, std::size_t at) {
    // Callers guarantee frame[at + 2] exists. Bytes 00 05 00 read as 50,000 Hz, which maps to a
    // 100 kHz full span; a half span not in kSpans gives no event.
    const std::array<std::uint8_t, 5> bcd{0x00, frame[at], frame[at + 1], frame[at + 2], 0x00};
    const auto full = full_span_for(static_cast<std::uint32_t>(bcd_to_frequency(bcd)));
    if (!full) return std::nullopt;
    return ev::ScopeSpan{*full};
}

// Replies of the 27 controls, from the sub-command at frame[5].
std::optional<RadioEvent> decode_scope_control(std::span<const std::uint8_t> frame, const LinkShared& shared) {
    const std::size_t n = frame.size();
    const std::uint8_t sub = frame[5];
    const auto control = static_cast<ScopeControl>(sub);
    const auto event = [&](unsigned value) -> RadioEvent {
        return ev::ScopeControl{control, static_cast<std::int16_t>(value)};
    };
    switch (sub) {
        case 0x12:
        case 0x13:
        case 0x1B:
            // A single on/off byte; values other than 00 and 01 are dropped.
            if (n < 8 || frame[6] > 0x01) return std::nullopt;
            return event(frame[6]);
        case 0x14:
        case 0x16:
        case 0x17:
        case 0x1A:
        case 0x1D:
            // The other receiver's setting is not the one shown.
            if (n < 9 || frame[6] != flag(shared.scope_sub)) return std::nullopt;
            return event(from_bcd_byte(frame[7]));
        case 0x19: {
            if (n < 11 || frame[6] != flag(shared.scope_sub)) return std::nullopt;
            // The inverse of the RefLevel encoding: 02 50 01 -> 250 hundredths -> 25 tenths ->
            // -25.
            const auto tenths = static_cast<std::int16_t>((from_bcd_byte(frame[7]) * 100 + from_bcd_byte(frame[8])) / 10);
            return ev::ScopeControl{control, static_cast<std::int16_t>(frame[9] == 0x01 ? -tenths : tenths)};
        }
        case 0x1E: {
            // Range at 6, edge at 7, low at 8..12, high at 13..17 and the FD at 18 make 19 bytes.
            if (n < 19) return std::nullopt;
            const auto low = bcd_to_frequency(frame.subspan(8, 5)), high = bcd_to_frequency(frame.subspan(13, 5));
            return ev::ScopeFixedEdges{static_cast<std::uint8_t>(from_bcd_byte(frame[6])),
                                       static_cast<std::uint8_t>(from_bcd_byte(frame[7])), low, high};
        }
        default: return std::nullopt;
    }
}

// Layout: receiver at 6, division number at 7, last division at 8, then data from 9. Pieces
// accumulate in shared.sweep, which division 1 resets.
std::optional<RadioEvent> decode_waveform(std::span<const std::uint8_t> frame, LinkShared& shared) {
    // With the dual scope on, the other receiver's sweeps come in between.
    if (frame[6] != flag(shared.scope_sub)) return std::nullopt;
    const std::uint8_t division = frame[7];
    // The radio states its division count (11 for most models, 15 for some); the
    // sweep ends with that division.
    const std::uint8_t last_division = frame[8];
    // Division 1 clears the sweep even when it is too short to decode; its header holds the mode
    // at 9, the low edge at 10..14 and the high edge at 15..19.
    if (division == 0x01) {
        shared.sweep.clear();
        if (frame.size() < 22) return std::nullopt;
        if (is_fixed_scope_mode(frame[9])) {
            const auto low = bcd_to_frequency(frame.subspan(10, 5)), high = bcd_to_frequency(frame.subspan(15, 5));
            // An inverted or empty window is not reported.
            if (low >= high) return std::nullopt;
            return ev::ScopeWindow{low, high};
        }
        if (frame[9] == kScopeCentre || frame[9] == kScopeScrollCentre) return span_event(frame, 16);
        return std::nullopt;
    }
    // Out-of-range division numbers are dropped without touching the sweep already collected.
    if (division < 0x02 || division > last_division) return std::nullopt;
    // A network radio sends the whole sweep as one frame: the first piece's
    // header (mode, centre, span, edges: 12 bytes) then every point, numbered as
    // the last piece. No USB piece carries more than 70 points.
    constexpr std::size_t kSweepHeader = 12;
    constexpr std::size_t kLongestPiece = 70;
    // More than 82 bytes cannot be a USB piece. A 500-byte frame gives points from byte 21 to 498,
    // 478 in all, and they replace the sweep.
    if (division == last_division && frame.size() > 10 + kSweepHeader + kLongestPiece) {
        const auto points = body_from(frame, 9 + kSweepHeader);
        shared.sweep.assign(points.begin(), points.end());
        return ev::ScopeData{shared.sweep};
    }
    // A 10-byte frame appends nothing, because its body is empty.
    if (frame.size() >= 10) {
        const auto amplitudes = body_from(frame, 9);
        shared.sweep.insert(shared.sweep.end(), amplitudes.begin(), amplitudes.end());
    }
    // The whole sweep is reported once its last division has arrived.
    if (division == last_division && !shared.sweep.empty()) return ev::ScopeData{shared.sweep};
    return std::nullopt;
}

// A report of one of the table's values, read by the row's encoding; nullopt when
// the frame is none, or a value the model does not have.
std::optional<RadioEvent> decode_value(std::span<const std::uint8_t> frame, const LinkShared& shared) {
    // The first row matching the command and sub-command decides the result. A frame too short for
    // its row ends the search, except in the menu encodings, which go on to the next row because
    // many rows share 1A 05 and differ only by item bytes.
    const std::size_t n = frame.size();
    for (const auto& row : value_table()) {
        if (row.command != frame[4]) continue;
        if (row.sub && (n < 7 || frame[5] != *row.sub)) continue;
        switch (row.encoding) {
            case ValueEncoding::Level:
                if (n < 8) return std::nullopt;
                // Every byte from 6 up to the FD is a BCD digit pair, with the total capped at
                // 255.
                return ev::Value{row.id, bcd_to_level(body_from(frame, 6))};
            case ValueEncoding::Switch:
                if (n < 7) return std::nullopt;
                return ev::Value{row.id, static_cast<std::uint8_t>(frame[6] == 0x01 ? 1 : 0)};
            case ValueEncoding::Step:
                if (n < 7) return std::nullopt;
                return ev::Value{row.id, frame[6]};
            case ValueEncoding::Attenuator:
                if (n < 7) return std::nullopt;
                // On is the model's own step; another attenuation is not what the switch sets.
                return ev::Value{row.id, static_cast<std::uint8_t>(frame[5] == attenuator_byte(shared.model) ? 1 : 0)};
            case ValueEncoding::MenuLevel: {
                // Needs the item's two bytes, two level bytes and the FD.
                if (n < 11 || !same_item(value_menu_item(shared.model, row.id), frame[6], frame[7])) continue;
                return ev::Value{row.id, bcd_to_level(body_from(frame, 8))};
            }
            case ValueEncoding::MenuStep: {
                if (n < 10 || !same_item(value_menu_item(shared.model, row.id), frame[6], frame[7])) continue;
                return ev::Value{row.id, frame[8]};
            }
        }
    }
    return std::nullopt;
}

// A model without scope divisions refuses every scope control.
bool scope_control_fits(const RadioModelInfo& row, const cmd::SetScopeControl& c) {
    if (row.scope_divisions == 0) return false;
    const auto& sc = row.scope_controls;
    switch (c.control) {
        case ScopeControl::Receiver:
        case ScopeControl::Dual: return sc.main_sub && (c.value == 0 || c.value == 1);
        case ScopeControl::Mode: return c.value >= 0 && c.value <= 3;
        case ScopeControl::Edge: return c.value >= 1 && c.value <= sc.edge_sets;
        // Multiples of 5 tenths, i.e. 0.5 dB steps, within the model's limits.
        case ScopeControl::RefLevel: return c.value >= sc.ref_lowest && c.value <= sc.ref_highest && c.value % 5 == 0;
        case ScopeControl::Speed: return c.value >= 0 && c.value <= 2;
        case ScopeControl::Hold:
        case ScopeControl::DuringTx:
        case ScopeControl::Vbw: return c.value == 0 || c.value == 1;
    }
    return false;
}

// The range is a 1-based index into edge_ranges, so range 2 uses edge_ranges[1], and both edges
// must fall inside that one range.
bool fixed_edges_fit(const RadioModelInfo& row, const cmd::SetScopeFixedEdges& c) {
    const auto& sc = row.scope_controls;
    if (row.scope_divisions == 0 || c.range < 1 || c.range > sc.edge_ranges.size()) return false;
    if (c.edge < 1 || c.edge > sc.edge_sets || c.low_hz >= c.high_hz) return false;
    const auto& r = sc.edge_ranges[c.range - 1];
    return r.contains(c.low_hz) && r.contains(c.high_hz);
}

}  // namespace

// A refused command yields an empty list, like a command with nothing to send, and leaves shared
// unchanged.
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
            if constexpr (std::is_same_v<C, cmd::SetValue>)
                return model_has_value(model, c.id) && value_in_range(model, c.id, c.value);
            if constexpr (std::is_same_v<C, cmd::SetScopeControl>) return scope_control_fits(row, c);
            if constexpr (std::is_same_v<C, cmd::SetScopeFixedEdges>) return fixed_edges_fit(row, c);
            if constexpr (std::is_same_v<C, cmd::ReadScopeControls>) return row.scope_divisions != 0;
            if constexpr (std::is_same_v<C, cmd::SendCw> || std::is_same_v<C, cmd::StopCw>) return row.cw_keyer;
            if constexpr (std::is_same_v<C, cmd::SetBreakIn>) return row.cw_keyer && c.mode <= 2;
            // Commands without a check above are always accepted.
            return true;
        },
        command);
}

// Polls not named here are assumed to be answered by every model.
bool model_has(RadioModel model, PollRequest request) {
    switch (request.kind) {
        case PollKind::ScopeSpan: return has_scope(model);
        case PollKind::SelectedFrequency:
        case PollKind::SelectedMode:
        case PollKind::OtherFrequency:
        case PollKind::OtherMode: return model_info(model).vfo_reads;
        case PollKind::Value: return model_has_value(model, request.value);
        default: return true;
    }
}

// An exact match on the full span is required; anything else falls back to kDefaultHalfSpan.
std::uint32_t half_span_for(std::uint32_t full_span) {
    for (const auto& [full, half] : kSpans) {
        if (full == full_span) return half;
    }
    return kDefaultHalfSpan;
}

// Unlike half_span_for, there is no fallback: an unknown half span yields nullopt.
std::optional<std::uint32_t> full_span_for(std::uint32_t half_span) {
    for (const auto& [full, half] : kSpans) {
        if (half == half_span) return full;
    }
    return std::nullopt;
}

// window limits which reported frequencies become events; frames shorter than six bytes are
// ignored.
std::optional<RadioEvent> decode_frame(std::span<const std::uint8_t> frame, LinkShared& shared, FrequencyRange window) {
    const std::size_t n = frame.size();
    if (n < kMinFrameLength) return std::nullopt;
    switch (frame[4]) {
        case 0x00:
        case 0x03: {
            // Five BCD bytes at 5..9 plus the FD.
            if (n < 11) return std::nullopt;
            const auto hz = bcd_to_frequency(frame.subspan(5, 5));
            if (!window.contains(hz)) return std::nullopt;
            return ev::Frequency{hz};
        }
        case 0x01:
        case 0x04: {
            // An 8-byte reply is mode, filter, FD; a longer one is mode, DATA flag, filter.
            if (n < 8 || !mode_from_byte(frame[5])) return std::nullopt;
            // The short reply lacks the DATA flag: the last one commanded stands in for it.
            if (n == 8) return ev::Mode{frame[6], frame[5], shared.active().data_state};
            return ev::Mode{frame[7], frame[5], frame[6] == 0x01};
        }
        case 0x07:
            if (n < 7) return std::nullopt;
            // Only 00 and 01 are accepted; the stored selection names later 25 and 26 replies.
            if (frame[5] != 0x00 && frame[5] != 0x01) return std::nullopt;
            shared.vfo_b = frame[5] == 0x01;
            return ev::ActiveVfo{shared.vfo_b};
        case 0x0F:
            if (n < 7) return std::nullopt;
            return ev::Split{frame[5] == 0x01};
        // Sub-command 00 is the transmit state; other 1C sub-commands are looked up in the value
        // table.
        case 0x1C: {
            if (n < 7) return std::nullopt;
            const bool on = frame[6] == 0x01;
            if (frame[5] == 0x00) {
                shared.transmit_state = on;
                return ev::Transmitting{on};
            }
            return decode_value(frame, shared);
        }
        case 0x25: {
            // 25 <00 selected | 01 other> <five BCD bytes>: named from the last VFO the radio reported.
            if (n < 12 || frame[5] > 0x01) return std::nullopt;
            const auto hz = bcd_to_frequency(frame.subspan(6, 5));
            if (!window.contains(hz)) return std::nullopt;
            // The flag is true for VFO B: with B selected, selector 01 (other) gives false, i.e.
            // VFO A.
            return ev::VfoFrequency{shared.vfo_b != (frame[5] == 0x01), hz};
        }
        case 0x26: {
            // 26 <selector> <mode> <DATA 00/01> <filter>
            if (n < 10 || frame[5] > 0x01 || !mode_from_byte(frame[6])) return std::nullopt;
            // Mode at 6, DATA flag at 7, filter at 8, named as in the 25 reply.
            return ev::VfoMode{shared.vfo_b != (frame[5] == 0x01), frame[8], frame[6], frame[7] == 0x01};
        }
        case 0x27:
            if (n < 8) return std::nullopt;
            // The span field sits at 8..10, so 13 bytes are needed.
            if (frame[5] == 0x15) return n >= 13 ? span_event(frame, 8) : std::nullopt;
            if (frame[5] == 0x00) return n >= 9 ? decode_waveform(frame, shared) : std::nullopt;
            if (frame[5] >= 0x12) {
                auto event = decode_scope_control(frame, shared);
                // Only 12 replies change the shown receiver, and a 12 reply can only decode to
                // ev::ScopeControl. The new receiver applies to the frames that follow, not to
                // this one.
                if (event && frame[5] == 0x12) shared.scope_sub = std::get<ev::ScopeControl>(*event).value == 1;
                return event;
            }
            return std::nullopt;
        default: return decode_value(frame, shared);
    }
}

// Fixed polls carry no data. Value polls are built from the table row, and menu encodings add the
// item's two bytes, or 00 00 when the model has no such item.
Bytes poll_frame(PollRequest request, std::uint8_t radio_address, RadioModel model) {
    switch (request.kind) {
        case PollKind::Frequency: return build_frame(radio_address, 0x03, std::nullopt);
        case PollKind::Mode: return build_frame(radio_address, 0x04, std::nullopt);
        case PollKind::Vfo: return build_frame(radio_address, 0x07, std::nullopt);
        case PollKind::Split: return build_frame(radio_address, 0x0F, std::nullopt);
        case PollKind::ScopeSpan: return build_frame(radio_address, 0x27, 0x15);
        case PollKind::TransmitState: return build_frame(radio_address, 0x1C, 0x00);
        case PollKind::SelectedFrequency: return build_frame(radio_address, 0x25, 0x00);
        case PollKind::SelectedMode: return build_frame(radio_address, 0x26, 0x00);
        case PollKind::OtherFrequency: return build_frame(radio_address, 0x25, 0x01);
        case PollKind::OtherMode: return build_frame(radio_address, 0x26, 0x01);
        case PollKind::Value: break;
    }
    const auto& row = value_info(request.value);
    if (row.encoding == ValueEncoding::MenuLevel || row.encoding == ValueEncoding::MenuStep) {
        const auto item = value_menu_item(model, row.id);
        const std::array<std::uint8_t, 2> data = item ? std::array<std::uint8_t, 2>{item->high, item->low}
                                                      : std::array<std::uint8_t, 2>{};
        return build_frame(radio_address, row.command, row.sub, data);
    }
    return build_frame(radio_address, row.command, row.sub);
}

}  // namespace veltrana::comm
