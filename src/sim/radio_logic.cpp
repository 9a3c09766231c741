/*
 * Simulates a radio's CI-V side and its scope output. answer_frame checks that a request frame is
 * addressed to the radio, then hands the command body to Answer. Answer dispatches on the command
 * byte to handlers that read or change the shared SimState and wrap each reply with radio_frame.
 * What a model accepts (tuning ranges, attenuator, tuner, scope, edge ranges, extra 1A 05 items)
 * comes from the per-model SimRadio tables that sim_radio picks. sweep_frames builds one header
 * frame plus data frames whose levels come from sweep_points, a deterministic synthetic spectrum
 * seeded through mix. The Morse helpers turn keyer text and key speed into element units and
 * durations.
 */
#include "sim/radio_logic.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <string>
#include <string_view>

#include "comm/scope_messages.hpp"

namespace veltrana::sim {
namespace {

using comm::Bytes;

// The only half spans, in Hz, that 27 15 accepts as a setting; any other value gets NG.
constexpr std::array<std::uint32_t, 8> kHalfSpans = {2'500, 5'000, 10'000, 25'000, 50'000, 100'000, 250'000, 500'000};

// Accepts 00 to 05, 07 and 08; 06 and everything above 08 is refused.
bool is_mode_byte(std::uint8_t b) {
    // LSB USB AM CW RTTY FM CW-R RTTY-R
    return b <= 0x05 || b == 0x07 || b == 0x08;
}

// Packs 0 to 99 as two decimal nibbles, so 47 becomes 0x47; every caller here passes less than
// 100.
std::uint8_t to_bcd_byte(unsigned value) { return static_cast<std::uint8_t>(((value / 10) << 4) | (value % 10)); }

// Lets the edge tables below be written in MHz.
constexpr std::uint64_t kM = 1'000'000;
// The fixed-edge ranges from the radios' CI-V references (27 1E), in MHz steps.
const std::vector<std::pair<std::uint64_t, std::uint64_t>> kHfEdges{
    {30'000, 1'600'000}, {1'600'000, 2 * kM}, {2 * kM, 6 * kM},   {6 * kM, 8 * kM},   {8 * kM, 11 * kM},
    {11 * kM, 15 * kM},  {15 * kM, 20 * kM},  {20 * kM, 22 * kM}, {22 * kM, 26 * kM}, {26 * kM, 30 * kM},
    {30 * kM, 45 * kM},  {45 * kM, 60 * kM},  {60 * kM, 74'800'000}};

// The HF edges plus four VHF/UHF ranges; nothing between 200 and 400 MHz.
std::vector<std::pair<std::uint64_t, std::uint64_t>> edges_705() {
    auto e = kHfEdges;
    e.insert(e.end(), {{74'800'000, 108 * kM}, {108 * kM, 137 * kM}, {137 * kM, 200 * kM}, {400 * kM, 470 * kM}});
    return e;
}

// Each model's entry is aggregate-initialized in SimRadio's declared field order; trailing fields
// that are left out take their defaults.
const SimRadio kIc7300{0x94,        {{30'000, 74'800'000}}, 11,    true,        2,       0x20, {{0x00, 0x60}},
                       {{0x00, 0x65}}, false,                 {-200, 200}, kHfEdges};
const SimRadio kIc705{0xA4,          {{30'000, 199'999'999}, {400'000'000, 470'000'000}}, 11, true, 2, 0x20,
                      {{0x01, 0x10}}, {{0x01, 0x16}}, false, {-200, 200}, edges_705(), true,
                      {{0x01, 0x18}}, {{0x01, 0x19}}, 3};
const SimRadio kIc9700{0xA2,
                       {{144'000'000, 148'000'000}, {430'000'000, 450'000'000}, {1'240'000'000, 1'300'000'000}},
                       11,
                       false,
                       3,
                       0x10,
                       {{0x01, 0x06}},
                       {{0x01, 0x13}},
                       true,
                       {-200, 200},
                       {{144 * kM, 148 * kM}, {430 * kM, 450 * kM}, {1'240 * kM, 1'300 * kM}},
                       false,
                       {{0x01, 0x15}},
                       {{0x01, 0x16}},
                       5};
// No scope; its USB AF level item is not in the references, so it answers NG to a guess.
const SimRadio kIc7100{0x88, {{30'000, 199'999'999}, {420'000'000, 450'000'000}}, 0, true, 2, 0x12,
                       std::nullopt, {{0x00, 0x89}}, false, {0, 0}, {}};
// Its edge ranges are kHfEdges without the last one, so they end at 60 MHz, like its tuning range.
const SimRadio kIc7610{0x98,  {{30'000, 60'000'000}}, 15, true, 2, 0x18, {{0x00, 0x82}}, {{0x00, 0x89}},
                       true,  {-300, 100},
                       std::vector<std::pair<std::uint64_t, std::uint64_t>>(kHfEdges.begin(), kHfEdges.end() - 1),
                       false, {{0x00, 0x91}}, {{0x00, 0x92}}, 5};

// The reverse of to_bcd_byte, so 0x25 gives 25; callers check the byte with is_bcd_byte first,
// because a nibble above 9 would give a wrong value.
unsigned from_bcd_byte(std::uint8_t b) { return (b >> 4) * 10u + (b & 0x0F); }
bool is_bcd_byte(std::uint8_t b) { return (b >> 4) <= 9 && (b & 0x0F) <= 9; }

// Builds the radio's replies to one request. `body` starts at the command byte
// and stops before FD.
class Answer {
public:
    // `to` is the requester's address that replies go back to, and `address` is the address the
    // radio answers from; radio_ refers to a static model table.
    Answer(SimState& state, std::uint8_t to, std::uint8_t address, comm::RadioModel model)
        : state_(state), to_(to), address_(address), radio_(sim_radio(model)) {}

    // An empty body gets no reply. Unknown commands get NG. Each handler returns at most one
    // frame, and only the transceive 00 and 01 return none.
    std::vector<Bytes> run(std::span<const std::uint8_t> body) {
        if (body.empty()) return {};
        const std::uint8_t command = body[0];
        const auto rest = body.subspan(1);
        switch (command) {
            // A frequency (00) or mode (01) sent in the transceive form sets it, with no
            // reply, as wfview tunes with its knob.
            case 0x00:
                // The NG that set_frequency returns is dropped, so a malformed or untunable
                // transceive frequency is ignored silently.
                if (rest.size() == 5) (void)set_frequency(rest);
                return {};
            // A transceive mode is accepted but changes nothing.
            case 0x01: return {};
            // 03 and 04 take no data; they report the active VFO only, never the other one.
            case 0x03: return read_only(rest, {0x03}, bcd(comm::frequency_to_bcd(state_.active().frequency)));
            case 0x04: return read_only(rest, {0x04, state_.active().mode, state_.active().filter}, {});
            case 0x05: return set_frequency(rest);
            case 0x06: return set_mode(rest);
            case 0x07: return vfo(rest);
            case 0x0F: return split(rest);
            case 0x11: return attenuator(rest);
            case 0x14: return level(rest);
            case 0x15: return meter(rest);
            case 0x16: return function(rest);
            case 0x17: return keyer(rest);
            case 0x18: return power(rest);
            case 0x19:
                // The transceiver ID is the model's own address, whatever address it was set to.
                if (rest.size() == 1 && rest[0] == 0x00) return reply({0x19, 0x00, radio_.address});
                // Any other 19 sub-command, or extra data after 00, is refused.
                return ng();
            case 0x1A: return extended(rest);
            case 0x1C: return transmit(rest);
            case 0x25: return vfo_frequency(rest);
            case 0x26: return vfo_mode(rest);
            case 0x27: return scope(rest);
            default: return ng();
        }
    }

private:
    // Copies a digit span into owned Bytes, so it can be passed as a reply tail.
    static Bytes bcd(std::span<const std::uint8_t> digits) { return Bytes(digits.begin(), digits.end()); }

    // Appends the tail to the head and wraps the result as a single frame from the radio to the
    // requester.
    std::vector<Bytes> reply(std::initializer_list<std::uint8_t> head, std::span<const std::uint8_t> tail = {}) {
        Bytes body(head);
        body.insert(body.end(), tail.begin(), tail.end());
        return {radio_frame(to_, address_, body)};
    }
    // The single-byte acknowledgements that every setting command ends with.
    std::vector<Bytes> ok() { return reply({comm::kReplyOk}); }
    std::vector<Bytes> ng() { return reply({comm::kReplyNg}); }

    std::vector<Bytes> read_only(std::span<const std::uint8_t> rest, std::initializer_list<std::uint8_t> head,
                                 const Bytes& tail) {
        // A read command followed by any data is refused rather than treated as a read.
        if (!rest.empty()) return ng();
        return reply(head, tail);
    }

    // Needs exactly five BCD bytes, and the frequency must lie inside one of the model's tuning
    // ranges (both ends included). Only the active VFO changes.
    std::vector<Bytes> set_frequency(std::span<const std::uint8_t> rest) {
        if (rest.size() != 5) return ng();
        const auto hz = comm::bcd_to_frequency(rest);
        if (!radio_.tunes(hz)) return ng();
        state_.active().frequency = hz;
        return ok();
    }

    // One byte sets only the mode and keeps the filter. A second byte must be filter 1 to 3, so 06
    // 03 02 sets CW with filter 2, and 06 03 04 is refused.
    std::vector<Bytes> set_mode(std::span<const std::uint8_t> rest) {
        if (rest.empty() || rest.size() > 2 || !is_mode_byte(rest[0])) return ng();
        if (rest.size() == 2 && (rest[1] < 1 || rest[1] > 3)) return ng();
        state_.active().mode = rest[0];
        if (rest.size() == 2) state_.active().filter = rest[1];
        return ok();
    }

    std::vector<Bytes> vfo(std::span<const std::uint8_t> rest) {
        // With no data, reports the selected VFO: 00 for A, 01 for B.
        if (rest.empty()) return reply({0x07, static_cast<std::uint8_t>(state_.vfo_b_selected ? 0x01 : 0x00)});
        if (rest.size() != 1) return ng();
        switch (rest[0]) {
            case 0x00: state_.vfo_b_selected = false; break;
            case 0x01: state_.vfo_b_selected = true; break;
            // A0 copies the active VFO's settings onto the other. B0 swaps the two VFOs' settings
            // but keeps vfo_b_selected, so the active VFO now holds what the other had.
            case 0xA0: state_.other() = state_.active(); break;
            case 0xB0: std::swap(state_.vfo_a, state_.vfo_b); break;
            default: return ng();
        }
        return ok();
    }

    // 25 and 26 reach either VFO without selecting it: 00 the selected one, 01 the other.
    VfoSettings* vfo_by_selector(std::span<const std::uint8_t> rest) {
        // Selector 01 is refused on models whose table does not set other_is_vfo; anything above
        // 01 is always refused.
        if (rest.empty() || rest[0] > 0x01) return nullptr;
        if (rest[0] == 0x01 && !radio_.other_is_vfo) return nullptr;
        return rest[0] == 0x00 ? &state_.active() : &state_.other();
    }

    // Reads with the selector alone. Setting needs five BCD bytes and the same tuning check as 05,
    // but it targets the chosen VFO, not just the active one.
    std::vector<Bytes> vfo_frequency(std::span<const std::uint8_t> rest) {
        auto* vfo = vfo_by_selector(rest);
        if (!vfo) return ng();
        const auto data = rest.subspan(1);
        if (data.empty()) return reply({0x25, rest[0]}, bcd(comm::frequency_to_bcd(vfo->frequency)));
        if (data.size() != 5) return ng();
        const auto hz = comm::bcd_to_frequency(data);
        if (!radio_.tunes(hz)) return ng();
        vfo->frequency = hz;
        return ok();
    }

    // Mode, DATA flag (00/01) and filter, as 26 reads them.
    std::vector<Bytes> vfo_mode(std::span<const std::uint8_t> rest) {
        auto* vfo = vfo_by_selector(rest);
        if (!vfo) return ng();
        const auto data = rest.subspan(1);
        if (data.empty()) {
            return reply({0x26, rest[0], vfo->mode, static_cast<std::uint8_t>(vfo->data ? 0x01 : 0x00), vfo->filter});
        }
        // Setting needs all three bytes: a valid mode, a data flag of 00 or 01, and a filter of 1
        // to 3.
        if (data.size() != 3 || !is_mode_byte(data[0]) || data[1] > 0x01 || data[2] < 1 || data[2] > 3) return ng();
        vfo->mode = data[0];
        vfo->data = data[1] == 0x01;
        vfo->filter = data[2];
        return ok();
    }

    // No data reads split. One byte, 00 or 01, sets it; anything else is NG.
    std::vector<Bytes> split(std::span<const std::uint8_t> rest) {
        if (rest.empty()) return reply({0x0F, static_cast<std::uint8_t>(state_.split ? 0x01 : 0x00)});
        if (rest.size() != 1 || rest[0] > 0x01) return ng();
        state_.split = rest[0] == 0x01;
        return ok();
    }

    std::vector<Bytes> attenuator(std::span<const std::uint8_t> rest) {
        // An attenuator_byte of 0 means the model has no attenuator, so every 11 command is
        // refused. A read reports the model's byte when it is on. A set accepts only 00 or exactly
        // that byte.
        if (radio_.attenuator_byte == 0) return ng();
        if (rest.empty())
            return reply({0x11, static_cast<std::uint8_t>(state_.attenuator ? radio_.attenuator_byte : 0x00)});
        if (rest.size() != 1 || (rest[0] != 0x00 && rest[0] != radio_.attenuator_byte)) return ng();
        state_.attenuator = rest[0] != 0x00;
        return ok();
    }

    // Maps each 14 sub-command to the SimState byte it reads and writes. An unknown sub-command
    // returns null, which level turns into NG.
    std::uint8_t* level_slot(std::uint8_t sub) {
        switch (sub) {
            case 0x01: return &state_.af_gain;
            case 0x02: return &state_.rf_gain;
            case 0x03: return &state_.squelch;
            case 0x06: return &state_.nr_level;
            case 0x0A: return &state_.rf_power;
            case 0x0B: return &state_.mic_gain;
            case 0x0C: return &state_.key_speed;
            case 0x0E: return &state_.comp_level;
            case 0x12: return &state_.nb_level;
            case 0x15: return &state_.monitor_level;
            default: return nullptr;
        }
    }

    // A 0..255 setting: read with no data, set with two BCD bytes.
    std::vector<Bytes> level_value(std::uint8_t* slot, std::initializer_list<std::uint8_t> head,
                                   std::span<const std::uint8_t> data) {
        // Reads return the stored 0..255 value through level_to_bcd; a set takes exactly two bytes
        // and stores what bcd_to_level makes of them.
        if (data.empty()) return reply(head, bcd(comm::level_to_bcd(*slot)));
        if (data.size() != 2) return ng();
        *slot = comm::bcd_to_level(data);
        return ok();
    }

    std::vector<Bytes> level(std::span<const std::uint8_t> rest) {
        // A 14 with no sub-command byte is refused.
        if (rest.empty()) return ng();
        auto* slot = level_slot(rest[0]);
        if (!slot) return ng();
        return level_value(slot, {0x14, rest[0]}, rest.subspan(1));
    }

    std::vector<Bytes> meter(std::span<const std::uint8_t> rest) {
        // Meters are read-only: exactly one sub-command byte, and there is no set form.
        if (rest.size() != 1) return ng();
        const std::uint8_t sub = rest[0];
        // The squelch status is one switch byte, the meters two BCD bytes.
        if (sub == 0x01) return reply({0x15, 0x01, static_cast<std::uint8_t>(state_.squelch_open ? 0x01 : 0x00)});
        std::uint8_t value = 0;
        switch (sub) {
            case 0x02: value = state_.s_meter; break;
            case 0x11: value = state_.po_meter; break;
            case 0x12: value = state_.swr_meter; break;
            case 0x13: value = state_.alc_meter; break;
            case 0x14: value = state_.comp_meter; break;
            default: return ng();
        }
        return reply({0x15, sub}, bcd(comm::level_to_bcd(value)));
    }

    // Each sub-command has its own valid range: 0 to 1 by default, preamp up to the model's
    // preamp_max, AGC 1 to 3, break-in 0 to 2. So 16 12 00 is NG because AGC starts at 1.
    std::vector<Bytes> function(std::span<const std::uint8_t> rest) {
        if (rest.empty() || rest.size() > 2) return ng();
        const std::uint8_t sub = rest[0];
        std::uint8_t current = 0;
        std::uint8_t low = 0, high = 1;
        switch (sub) {
            case 0x02: current = state_.preamp; high = radio_.preamp_max; break;
            case 0x12: current = state_.agc; low = 1; high = 3; break;
            case 0x22: current = state_.noise_blanker ? 1 : 0; break;
            case 0x40: current = state_.noise_reduction ? 1 : 0; break;
            case 0x41: current = state_.auto_notch ? 1 : 0; break;
            case 0x47: current = state_.break_in; high = 2; break;
            case 0x44: current = state_.compressor ? 1 : 0; break;
            default: return ng();
        }
        if (rest.size() == 1) return reply({0x16, sub, current});
        const std::uint8_t value = rest[1];
        if (value < low || value > high) return ng();
        // Only sub-commands the first switch accepted reach here, so the default case can only be
        // 40, noise reduction.
        switch (sub) {
            case 0x02: state_.preamp = value; break;
            case 0x12: state_.agc = value; break;
            case 0x22: state_.noise_blanker = value == 1; break;
            case 0x41: state_.auto_notch = value == 1; break;
            case 0x47: state_.break_in = value; break;
            case 0x44: state_.compressor = value == 1; break;
            default: state_.noise_reduction = value == 1; break;
        }
        return ok();
    }

    // 17 <up to 30 characters>, or 17 FF to stop. The characters are the keyer's own
    // set; a frame with another byte is refused whole.
    std::vector<Bytes> keyer(std::span<const std::uint8_t> rest) {
        // FF clears the queued text and counts the stop; cw_received keeps everything sent so far.
        if (rest.size() == 1 && rest[0] == 0xFF) {
            state_.cw_pending.clear();
            ++state_.cw_stops;
            return ok();
        }
        // Between 1 and 30 characters. The whole frame is checked into `text` before any state
        // changes, so one bad byte leaves both strings untouched.
        if (rest.empty() || rest.size() > 30) return ng();
        std::string text;
        for (std::uint8_t b : rest) {
            const char c = static_cast<char>(b);
            const bool sign = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                              std::string_view(" /?.-,:'()=+\"@").find(c) != std::string_view::npos;
            if (!sign) return ng();
            // Lowercase is folded to uppercase so that morse_units finds every accepted character
            // in its table.
            text.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
        }
        state_.cw_received += text;
        state_.cw_pending += text;
        return ok();
    }

    // Only 00 or 01 are accepted. 01 is acknowledged without changing `powered`, and only 00
    // clears it.
    std::vector<Bytes> power(std::span<const std::uint8_t> rest) {
        if (rest.size() != 1 || rest[0] > 0x01) return ng();
        // The radio acknowledges before it shuts down.
        auto answer = ok();
        if (rest[0] == 0x00) state_.powered = false;
        return answer;
    }

    // 1A 05 items are matched by comparing the sub-command pair with the model's optional pairs;
    // an empty optional never matches, which gives NG. The modulation-input items are checked
    // before the levels and take a single byte up to mod_input_max, while the levels use
    // level_value's two BCD bytes.
    std::vector<Bytes> extended(std::span<const std::uint8_t> rest) {
        if (rest.size() >= 3 && rest[0] == 0x05) {
            const std::pair<std::uint8_t, std::uint8_t> item{rest[1], rest[2]};
            std::uint8_t* slot = nullptr;
            if (radio_.usb_af == item) slot = &state_.usb_rx_level;
            if (radio_.usb_mod == item) slot = &state_.usb_tx_level;
            std::uint8_t* input = nullptr;
            if (radio_.mod_input_off == item) input = &state_.mod_input_off;
            if (radio_.mod_input_data == item) input = &state_.mod_input_data;
            if (input) {
                if (rest.size() == 3) return reply({0x1A, 0x05, rest[1], rest[2], *input});
                if (rest.size() != 4 || rest[3] > radio_.mod_input_max) return ng();
                *input = rest[3];
                return ok();
            }
            if (!slot) return ng();
            return level_value(slot, {0x1A, 0x05, rest[1], rest[2]}, rest.subspan(3));
        }
        // 1A 06 works on the active VFO. A read reports filter 00 while data mode is off. A set
        // accepts filter 00 to 03, but stores the filter only when data is on and the filter is
        // nonzero, so 1A 06 01 00 turns data on and keeps the current filter.
        if (!rest.empty() && rest[0] == 0x06) {
            auto& vfo = state_.active();
            if (rest.size() == 1) {
                return reply({0x1A, 0x06, static_cast<std::uint8_t>(vfo.data ? 0x01 : 0x00),
                              static_cast<std::uint8_t>(vfo.data ? vfo.filter : 0x00)});
            }
            if (rest.size() != 3 || rest[1] > 0x01 || rest[2] > 0x03) return ng();
            vfo.data = rest[1] == 0x01;
            if (vfo.data && rest[2] != 0x00) vfo.filter = rest[2];
            return ok();
        }
        return ng();
    }

    // 1C 00 is PTT and 1C 01 the tuner, which is refused on models without one. Setting PTT takes
    // 00 or 01; the tuner also takes 02, which, like 01, turns the flag on.
    std::vector<Bytes> transmit(std::span<const std::uint8_t> rest) {
        if (rest.empty() || rest.size() > 2 || rest[0] > 0x01) return ng();
        if (rest[0] == 0x01 && !radio_.tuner) return ng();
        bool& flag = rest[0] == 0x00 ? state_.transmitting : state_.tuner;
        if (rest.size() == 1) return reply({0x1C, rest[0], static_cast<std::uint8_t>(flag ? 0x01 : 0x00)});
        // 1C 01 02 starts a tuning cycle, which leaves the tuner on.
        const std::uint8_t high = rest[0] == 0x01 ? 0x02 : 0x01;
        if (rest[1] > high) return ng();
        flag = rest[1] != 0x00;
        return ok();
    }

    std::vector<Bytes> scope(std::span<const std::uint8_t> rest) {
        // Every 27 command is refused on a model whose table has zero scope divisions.
        if (rest.empty() || radio_.scope_divisions == 0) return ng();
        const std::uint8_t sub = rest[0];
        auto data = rest.subspan(1);
        // Reads with no data and sets with one byte, 00 or 01; it works through the captured
        // `data` and `sub`.
        const auto on_off = [&](bool& flag) {
            if (data.empty()) return reply({0x27, sub, static_cast<std::uint8_t>(flag ? 0x01 : 0x00)});
            if (data.size() != 1 || data[0] > 0x01) return ng();
            flag = data[0] == 0x01;
            return ok();
        };
        switch (sub) {
            case 0x10: return on_off(state_.scope_display);
            case 0x11: return on_off(state_.scope_output);
            case 0x12:
            case 0x13:
                // 12 and 13 exist only on models with main_sub set.
                if (!radio_.main_sub) return ng();
                return on_off(sub == 0x12 ? state_.scope_sub : state_.scope_dual);
            case 0x1B: return on_off(state_.scope_during_tx);
            case 0x1E: return fixed_edges_frame(data);
            case 0x14:
            case 0x15:
            case 0x16:
            case 0x17:
            case 0x19:
            case 0x1A:
            case 0x1D: {
                // A main/sub selector byte comes first; a radio with one receiver has only 00.
                std::uint8_t which = 0x00;
                if (!data.empty()) {
                    which = data[0];
                    if (which > (radio_.main_sub ? 0x01 : 0x00)) return ng();
                    data = data.subspan(1);
                }
                return selected_scope(sub, which, data);
            }
            default: return ng();
        }
    }

    // `small` handles a single BCD byte within a range: 27 16 00 03 sets edge set 3, while 27 16
    // 00 05 is NG.
    std::vector<Bytes> selected_scope(std::uint8_t sub, std::uint8_t which, std::span<const std::uint8_t> data) {
        const auto small = [&](std::uint8_t& value, std::uint8_t lowest, std::uint8_t highest) {
            if (data.empty()) return reply({0x27, sub, which, to_bcd_byte(value)});
            if (data.size() != 1 || !is_bcd_byte(data[0])) return ng();
            const auto v = from_bcd_byte(data[0]);
            if (v < lowest || v > highest) return ng();
            value = static_cast<std::uint8_t>(v);
            return ok();
        };
        // Passes the bool through `small` as 0 or 1. On a read v is unchanged, so writing it back
        // leaves the flag as it was.
        const auto flag = [&](bool& on) {
            std::uint8_t v = on ? 1 : 0;
            auto out = small(v, 0, 1);
            on = v == 1;
            return out;
        };
        switch (sub) {
            case 0x14: return small(state_.scope_mode, 0, 3);
            case 0x16: return small(state_.scope_edge, 1, 4);
            case 0x17: return flag(state_.scope_hold);
            case 0x1A: return small(state_.scope_speed, 0, 2);
            case 0x1D: return flag(state_.scope_vbw_wide);
            case 0x19: {
                if (data.empty()) {
                    // scope_ref is in tenths of a dB, and the reply gives hundredths as two BCD
                    // bytes plus a sign byte: -105 (-10.5 dB) becomes 1050, then 10 50 01.
                    const unsigned hundredths = static_cast<unsigned>(std::abs(state_.scope_ref)) * 10u;
                    return reply({0x27, 0x19, which, to_bcd_byte(hundredths / 100 % 100), to_bcd_byte(hundredths % 100),
                                  static_cast<std::uint8_t>(state_.scope_ref < 0 ? 0x01 : 0x00)});
                }
                if (data.size() != 3 || !is_bcd_byte(data[0]) || !is_bcd_byte(data[1]) || data[2] > 0x01) return ng();
                // The reverse of the read: 10 50 01 gives 1050 hundredths, a multiple of 50, so
                // -105 tenths. That is then checked against the model's ref_range, which is in
                // tenths too (for example -200..200, ±20 dB).
                const unsigned hundredths = from_bcd_byte(data[0]) * 100u + from_bcd_byte(data[1]);
                if (hundredths % 50 != 0) return ng();  // 0.5 dB steps
                const int tenths = static_cast<int>(hundredths / 10) * (data[2] == 0x01 ? -1 : 1);
                if (tenths < radio_.ref_range.first || tenths > radio_.ref_range.second) return ng();
                state_.scope_ref = static_cast<std::int16_t>(tenths);
                return ok();
            }
            default: break;
        }
        // 27 15: the span.
        if (data.empty()) return reply({0x27, 0x15, which}, bcd(comm::frequency_to_bcd(state_.scope_half_span)));
        if (data.size() != 5) return ng();
        const auto half = comm::bcd_to_frequency(data);
        if (std::find(kHalfSpans.begin(), kHalfSpans.end(), half) == kHalfSpans.end()) return ng();
        state_.scope_half_span = static_cast<std::uint32_t>(half);
        return ok();
    }

    // 27 1E <range> <edge> [<low> <high>]: the fixed edges of one range and edge set.
    std::vector<Bytes> fixed_edges_frame(std::span<const std::uint8_t> data) {
        // Two bytes read a pair of edges; twelve bytes (range, edge, and two five-byte
        // frequencies) set them. The check on size comes before data is indexed, so empty data is
        // simply NG.
        if (data.size() != 2 && data.size() != 12) return ng();
        if (!is_bcd_byte(data[0]) || !is_bcd_byte(data[1])) return ng();
        const auto range = static_cast<std::uint8_t>(from_bcd_byte(data[0]));
        const auto edge = static_cast<std::uint8_t>(from_bcd_byte(data[1]));
        // The range number is a 1-based index into the model's edge_ranges, and the edge set is 1
        // to 4.
        if (range < 1 || range > radio_.edge_ranges.size() || edge < 1 || edge > 4) return ng();
        if (data.size() == 2) {
            const auto [low, high] = fixed_edges(radio_, state_, range, edge);
            Bytes tail(bcd(comm::frequency_to_bcd(low)));
            const auto h = comm::frequency_to_bcd(high);
            tail.insert(tail.end(), h.begin(), h.end());
            return reply({0x27, 0x1E, data[0], data[1]}, tail);
        }
        const auto low = comm::bcd_to_frequency(data.subspan(2, 5)), high = comm::bcd_to_frequency(data.subspan(7, 5));
        const auto& r = radio_.edge_ranges[range - 1];
        // A new pair must satisfy low < high and lie inside its range. It is stored under (range,
        // edge) and overrides the default that fixed_edges would compute.
        if (low >= high || low < r.first || high > r.second) return ng();
        state_.scope_edges[{range, edge}] = {low, high};
        return ok();
    }

    // state_ is the caller's state, changed in place; radio_ refers to one of the static model
    // tables.
    SimState& state_;
    std::uint8_t to_;
    std::uint8_t address_;
    const SimRadio& radio_;
};

// Deterministic noise: the same sweep number gives the same sweep.
std::uint32_t mix(std::uint32_t x) {
    // Shift-xor and multiply rounds scramble the bits, so close inputs give unrelated outputs
    // while equal inputs always give equal ones.
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

}  // namespace

// Searches from the last range backwards, so a frequency on a shared boundary belongs to the
// higher range: 2,000,000 Hz matches both {1.6M, 2M} and {2M, 6M} and returns 3. Returns 0 when no
// range matches.
std::uint8_t SimRadio::edge_range(std::uint64_t hz) const {
    for (std::size_t i = edge_ranges.size(); i-- > 0;) {
        if (hz >= edge_ranges[i].first && hz <= edge_ranges[i].second) return static_cast<std::uint8_t>(i + 1);
    }
    return 0;
}

// Each element counts its on time plus a one-unit gap, so a dot is 2 and a dash 4. 'A' (.-) gives
// 2 + 4 + 2 = 8 units, which includes the three-unit gap after it. A character not in the table
// gives 0.
unsigned morse_units(char c) {
    // International Morse code, dots and dashes.
    static constexpr std::pair<char, std::string_view> kCode[] = {
        {'A', ".-"},      {'B', "-..."},   {'C', "-.-."},   {'D', "-.."},    {'E', "."},      {'F', "..-."},
        {'G', "--."},     {'H', "...."},   {'I', ".."},     {'J', ".---"},   {'K', "-.-"},    {'L', ".-.."},
        {'M', "--"},      {'N', "-."},     {'O', "---"},    {'P', ".--."},   {'Q', "--.-"},   {'R', ".-."},
        {'S', "..."},     {'T', "-"},      {'U', "..-"},    {'V', "...-"},   {'W', ".--"},    {'X', "-..-"},
        {'Y', "-.--"},    {'Z', "--.."},   {'0', "-----"},  {'1', ".----"},  {'2', "..---"},  {'3', "...--"},
        {'4', "....-"},   {'5', "....."},  {'6', "-...."},  {'7', "--..."},  {'8', "---.."},  {'9', "----."},
        {'/', "-..-."},   {'?', "..--.."}, {'.', ".-.-.-"}, {'-', "-....-"}, {',', "--..--"}, {':', "---..."},
        {'\'', ".----."}, {'(', "-.--."},  {')', "-.--.-"}, {'=', "-...-"},  {'+', ".-.-."},  {'"', ".-..-."},
        {'@', ".--.-."},
    };
    if (c == ' ') return 4;  // a word gap is 7 units, 3 of them already after the sign before
    for (const auto& [sign, code] : kCode) {
        if (sign != c) continue;
        unsigned units = 0;
        for (char e : code) units += (e == '.' ? 1 : 3) + 1;
        return units + 2;  // the last element's gap grows to the 3 units between signs
    }
    return 0;
}

// A pair stored by 27 1E wins. Otherwise the width is a quarter of the range, capped at 250 kHz
// and cut down to whole kHz. For {1.6M, 2M} that is 100,000, so edge 2 is 1,700,000 to 1,800,000.
// An unknown range gives {0, 0}.
std::pair<std::uint64_t, std::uint64_t> fixed_edges(const SimRadio& radio, const SimState& state, std::uint8_t range,
                                                    std::uint8_t edge) {
    if (const auto it = state.scope_edges.find({range, edge}); it != state.scope_edges.end()) return it->second;
    if (range < 1 || range > radio.edge_ranges.size()) return {0, 0};
    // Defaults: four neighbouring windows from the range's foot, a quarter of it (at most 250 kHz) wide.
    const auto& r = radio.edge_ranges[range - 1];
    const std::uint64_t width = std::min<std::uint64_t>((r.second - r.first) / 4, 250'000) / 1'000 * 1'000;
    const std::uint64_t low = r.first + (edge - 1u) * width;
    return {low, low + width};
}

Duration morse_duration(char c, std::uint8_t key_speed) {
    // Maps key speed 0..255 linearly onto 6..48 WPM. 128 gives 6 + 21 = 27 WPM, a unit of 44,444
    // µs, so 'E' (4 units) lasts 177,776 µs.
    const unsigned wpm = 6 + static_cast<unsigned>(std::lround(key_speed * 42.0 / 255.0));
    // PARIS: 50 units a word, so a unit lasts 1.2 s / WPM.
    return std::chrono::duration_cast<Duration>(std::chrono::microseconds(1'200'000 / wpm) * morse_units(c));
}

// True when hz lies in any of the model's ranges, with both ends included.
bool SimRadio::tunes(std::uint64_t hz) const {
    return std::any_of(ranges.begin(), ranges.end(), [&](const auto& r) { return hz >= r.first && hz <= r.second; });
}

// Any model not listed here, IC-7300 among them, gets the IC-7300 table.
const SimRadio& sim_radio(comm::RadioModel model) {
    switch (model) {
        case comm::RadioModel::Ic705: return kIc705;
        case comm::RadioModel::Ic9700: return kIc9700;
        case comm::RadioModel::Ic7100: return kIc7100;
        case comm::RadioModel::Ic7610: return kIc7610;
        default: return kIc7300;
    }
}

// Two preamble bytes, the destination, the source, the body unchanged, and then the end marker.
comm::Bytes radio_frame(std::uint8_t to, std::uint8_t from, std::span<const std::uint8_t> body) {
    Bytes frame{comm::kPreamble, comm::kPreamble, to, from};
    frame.insert(frame.end(), body.begin(), body.end());
    frame.push_back(comm::kEndOfFrame);
    return frame;
}

std::vector<comm::Bytes> answer_frame(SimState& state, std::span<const std::uint8_t> frame, std::uint8_t address,
                                      comm::RadioModel model) {
    // A frame shorter than kMinFrameLength, or addressed to another radio, gets no reply. The body
    // passed on drops the four leading bytes and the final one.
    if (frame.size() < comm::kMinFrameLength || frame[2] != address) return {};
    // Replies go back to whoever asked (E0 for the program).
    return Answer(state, frame[3], address, model).run(frame.subspan(4, frame.size() - 5));
}

// The number of points across all data frames, which is how many sweep_points must produce.
std::size_t SweepLayout::total() const {
    std::size_t sum = 0;
    for (auto p : points) sum += p;
    return sum;
}

// The division count is the number of data frames plus one for the header. Narrow gives nine
// frames of 50 and one of 25, 475 points. Wide gives nine of 69, one of 68, and four empty frames,
// 689 points.
SweepLayout sweep_layout(bool wide) {
    if (!wide) {
        std::vector<std::size_t> points(10, 50);
        points.back() = 25;
        return {11, points};
    }
    std::vector<std::size_t> points(14, 0);
    for (std::size_t i = 0; i < 10; ++i) points[i] = 69;
    points[9] = 68;
    return {15, points};
}

// Each level is a floor (raised from 22 to 30 by the preamp), noise of 0 to 13, and up to three
// Gaussian bumps at 30%, 65% (+shift_b) and 82% of the width. The fade, 0 to 15, lowers bump A.
// Bump C appears only when gain_c is positive.
std::vector<std::uint8_t> sweep_points(const SimState& state, std::size_t count, std::uint32_t sweep_number,
                                       const SweepMotion& motion) {
    std::vector<std::uint8_t> points(count);
    // Two carriers at fixed places of the display, a little fading from sweep to sweep.
    const double peak_a = 0.30 * static_cast<double>(count);
    const double peak_b = 0.65 * static_cast<double>(count) + motion.shift_b;
    const double peak_c = 0.82 * static_cast<double>(count);
    const double fade = static_cast<double>(mix(sweep_number) % 16);
    const double floor = (state.preamp ? 30.0 : 22.0) + motion.floor_shift;
    for (std::size_t i = 0; i < count; ++i) {
        const double x = static_cast<double>(i);
        const double noise = static_cast<double>(mix(sweep_number * 7919u + static_cast<std::uint32_t>(i)) % 14);
        const double a = motion.gain_a * (110.0 - fade) * std::exp(-((x - peak_a) * (x - peak_a)) / 18.0);
        const double b = motion.gain_b * 75.0 * std::exp(-((x - peak_b) * (x - peak_b)) / 8.0);
        const double c = motion.gain_c > 0 ? motion.gain_c * 90.0 * std::exp(-((x - peak_c) * (x - peak_c)) / 30.0) : 0;
        // The reference level lifts or lowers the whole trace, 2 steps per dB.
        const double ref = static_cast<double>(state.scope_ref) / 5.0;
        // Clamping to 0..160 before the cast keeps every value inside a byte; the fraction is
        // truncated.
        const double value = std::clamp(floor + noise + a + b + c + ref, 0.0, 160.0);
        points[i] = static_cast<std::uint8_t>(value);
    }
    return points;
}

std::vector<comm::Bytes> sweep_frames(const SimState& state, std::uint8_t address, bool wide,
                                      std::uint32_t sweep_number, const SweepMotion& motion,
                                      comm::RadioModel model) {
    // The frames are not answers: they go to the controller address unasked, one header frame and
    // then one frame per layout entry.
    const auto layout = sweep_layout(wide);
    const std::uint8_t count_byte = to_bcd_byte(layout.divisions);
    std::vector<Bytes> frames;

    // The bytes after 27 00 00 are the frame's sequence number and the total division count, both
    // BCD; the header is number 01.
    Bytes header{0x27, 0x00, 0x00, 0x01, count_byte, state.scope_mode};
    // Centre modes carry the centre and the half span, fixed modes the two edges.
    auto first = comm::frequency_to_bcd(state.active().frequency);
    auto second = comm::frequency_to_bcd(state.scope_half_span);
    // Fixed modes report the edges of the range that holds the active frequency, for the selected
    // edge set. A frequency outside every range gives range 0, and the edges come out as {0, 0}.
    if (comm::is_fixed_scope_mode(state.scope_mode)) {
        const auto& radio = sim_radio(model);
        const auto [low, high] = fixed_edges(radio, state, radio.edge_range(state.active().frequency), state.scope_edge);
        first = comm::frequency_to_bcd(low);
        second = comm::frequency_to_bcd(high);
    }
    header.insert(header.end(), first.begin(), first.end());
    header.insert(header.end(), second.begin(), second.end());
    header.push_back(0x00);  // inside the band edges
    frames.push_back(radio_frame(comm::kControllerAddress, address, header));

    const auto points = sweep_points(state, layout.total(), sweep_number, motion);
    // offset walks the point vector, so each frame carries the next slice. The slices add up to
    // layout.total(), so the last frame ends exactly at the end; the wide layout's empty frames
    // carry only their header bytes.
    std::size_t offset = 0;
    for (std::size_t i = 0; i < layout.points.size(); ++i) {
        // Data frames are numbered from 02 in BCD, so the last wide frame is 0x15, the same as the
        // division count.
        Bytes body{0x27, 0x00, 0x00, to_bcd_byte(static_cast<unsigned>(i + 2)), count_byte};
        body.insert(body.end(), points.begin() + static_cast<std::ptrdiff_t>(offset),
                    points.begin() + static_cast<std::ptrdiff_t>(offset + layout.points[i]));
        offset += layout.points[i];
        frames.push_back(radio_frame(comm::kControllerAddress, address, body));
    }
    return frames;
}

}  // namespace veltrana::sim
