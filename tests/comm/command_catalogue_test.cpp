/*
 * Tests how encode_command turns each RadioCommand into WriteSteps (pause, bytes, flush) for one
 * radio address, how poll_frame builds read requests, and the cw_text and key speed helpers that
 * prepare keyer input. encode_command reads and updates a LinkShared as it encodes, so later
 * encodes and decodes see what earlier commands recorded. The table tests count their rows against
 * every RadioCommand alternative and every poll request, so a new alternative without a row fails.
 * The second suite sets shared.model and each model's address and checks per-model writes, polls
 * and decodes, including writing nothing for what a model lacks.
 */
#include "comm/command_catalogue.hpp"

#include <gtest/gtest.h>

#include "comm/cw_text.hpp"
#include "comm/frame_bytes.hpp"

namespace veltrana::comm {
namespace {

using namespace std::chrono_literals;
using testing::concat;
using testing::kRadio;
using testing::to_radio;

// Builds the expected WriteStep in the encoder's field order: pause, then bytes, then flush. Most
// rows need only bytes, so the pause defaults to none and flush to off.
WriteStep step(Bytes bytes, std::chrono::milliseconds pause = 0ms, bool flush = false) {
    return {pause, std::move(bytes), flush};
}

// Uses a fresh LinkShared on each call, so no row depends on state left by earlier rows. VFO, data
// flag and filter all start at their defaults, which is why the "data on" row carries filter 1.
std::vector<WriteStep> encode(const RadioCommand& command) {
    LinkShared shared;
    return encode_command(command, kRadio, shared);
}

// Each row gives one command and the exact writes expected at kRadio. Multi-step rows show where
// the encoder splits a command into separately paced writes: scope on sends its second frame after
// 20 ms, and span sends its second after 25 ms.
TEST(EncodeCommand, EveryCommandWritesItsFrames) {
    struct Row {
        const char* name;
        RadioCommand command;
        std::vector<WriteStep> steps;
    };
    // An empty step list, as for disconnect, means no write at all. Power on is a single flushed
    // write of 150 bytes of 0xFE followed by the frame, after a 350 ms pause. The CivFrame row
    // expects its bytes passed through as given, not wrapped by to_radio.
    const Row rows[] = {
        {"frequency", cmd::SetFrequency{14'074'000}, {step(to_radio({0x05, 0x00, 0x40, 0x07, 0x14, 0x00}))}},
        {"mode", cmd::SetMode{0x03, 0x02}, {step(to_radio({0x06, 0x03, 0x02}))}},
        {"data on", cmd::SetDataMode{true}, {step(to_radio({0x1A, 0x06, 0x01, 0x01}))}},
        {"data off", cmd::SetDataMode{false}, {step(to_radio({0x1A, 0x06, 0x00, 0x00}))}},
        {"ptt on", cmd::SetPtt{true}, {step(to_radio({0x1C, 0x00, 0x01}))}},
        {"ptt off", cmd::SetPtt{false}, {step(to_radio({0x1C, 0x00, 0x00}))}},
        {"vfo a", cmd::SelectVfo{false}, {step(to_radio({0x07, 0x00}))}},
        {"vfo b", cmd::SelectVfo{true}, {step(to_radio({0x07, 0x01}))}},
        {"swap", cmd::SwapVfo{}, {step(to_radio({0x07, 0xB0}))}},
        {"a=b", cmd::EqualizeVfo{}, {step(to_radio({0x07, 0xA0}))}},
        {"split on", cmd::SetSplit{true}, {step(to_radio({0x0F, 0x01}))}},
        {"split off", cmd::SetSplit{false}, {step(to_radio({0x0F, 0x00}))}},
        {"af", cmd::SetValue{ValueId::AfGain, 255}, {step(to_radio({0x14, 0x01, 0x02, 0x55}))}},
        {"rf gain", cmd::SetValue{ValueId::RfGain, 128}, {step(to_radio({0x14, 0x02, 0x01, 0x28}))}},
        {"squelch", cmd::SetValue{ValueId::Squelch, 0}, {step(to_radio({0x14, 0x03, 0x00, 0x00}))}},
        {"mic", cmd::SetValue{ValueId::MicGain, 42}, {step(to_radio({0x14, 0x0B, 0x00, 0x42}))}},
        {"power", cmd::SetValue{ValueId::RfPower, 101}, {step(to_radio({0x14, 0x0A, 0x01, 0x01}))}},
        {"comp", cmd::SetValue{ValueId::CompLevel, 99}, {step(to_radio({0x14, 0x0E, 0x00, 0x99}))}},
        {"monitor", cmd::SetValue{ValueId::MonitorLevel, 200}, {step(to_radio({0x14, 0x15, 0x02, 0x00}))}},
        {"preamp", cmd::SetValue{ValueId::Preamp, 2}, {step(to_radio({0x16, 0x02, 0x02}))}},
        {"att on", cmd::SetValue{ValueId::Attenuator, true}, {step(to_radio({0x11, 0x20}))}},
        {"att off", cmd::SetValue{ValueId::Attenuator, false}, {step(to_radio({0x11, 0x00}))}},
        {"agc", cmd::SetValue{ValueId::Agc, 3}, {step(to_radio({0x16, 0x12, 0x03}))}},
        {"tuner on", cmd::SetValue{ValueId::Tuner, true}, {step(to_radio({0x1C, 0x01, 0x01}))}},
        {"tuner off", cmd::SetValue{ValueId::Tuner, false}, {step(to_radio({0x1C, 0x01, 0x00}))}},
        {"nb on", cmd::SetValue{ValueId::NoiseBlanker, true}, {step(to_radio({0x16, 0x22, 0x01}))}},
        {"nb off", cmd::SetValue{ValueId::NoiseBlanker, false}, {step(to_radio({0x16, 0x22, 0x00}))}},
        {"nr on", cmd::SetValue{ValueId::NoiseReduction, true}, {step(to_radio({0x16, 0x40, 0x01}))}},
        {"nr off", cmd::SetValue{ValueId::NoiseReduction, false}, {step(to_radio({0x16, 0x40, 0x00}))}},
        {"anf on", cmd::SetValue{ValueId::AutoNotch, 1}, {step(to_radio({0x16, 0x41, 0x01}))}},
        {"nb level", cmd::SetValue{ValueId::NbLevel, 12}, {step(to_radio({0x14, 0x12, 0x00, 0x12}))}},
        {"nr level", cmd::SetValue{ValueId::NrLevel, 250}, {step(to_radio({0x14, 0x06, 0x02, 0x50}))}},
        {"scope on",
         cmd::SetScope{true},
         {step(to_radio({0x27, 0x10, 0x01})), step(to_radio({0x27, 0x11, 0x01}), 20ms)}},
        {"scope off",
         cmd::SetScope{false},
         {step(to_radio({0x27, 0x10, 0x00})), step(to_radio({0x27, 0x11, 0x00}), 20ms)}},
        {"span",
         cmd::SetScopeSpan{50'000},
         {step(to_radio({0x27, 0x14, 0x00, 0x00})),
          step(to_radio({0x27, 0x15, 0x00, 0x00, 0x50, 0x02, 0x00, 0x00}), 25ms)}},
        {"power on", cmd::SetPower{true}, {step(concat({Bytes(150, 0xFE), to_radio({0x18, 0x01})}), 350ms, true)}},
        {"power off", cmd::SetPower{false}, {step(to_radio({0x18, 0x00}), 0ms, true)}},
        {"usb rx", cmd::SetValue{ValueId::UsbRxLevel, 128}, {step(to_radio({0x1A, 0x05, 0x00, 0x60, 0x01, 0x28}))}},
        {"usb tx", cmd::SetValue{ValueId::UsbTxLevel, 64}, {step(to_radio({0x1A, 0x05, 0x00, 0x65, 0x00, 0x64}))}},
        {"disconnect", cmd::Disconnect{}, {}},
        // The scope controls in full: tests/comm/scope_controls_test.cpp.
        {"scope mode", cmd::SetScopeControl{ScopeControl::Mode, 1}, {step(to_radio({0x27, 0x14, 0x00, 0x01}))}},
        {"fixed edges", cmd::SetScopeFixedEdges{7, 1, 18'068'000, 18'168'000},
         {step(to_radio({0x27, 0x1E, 0x07, 0x01, 0x00, 0x80, 0x06, 0x18, 0x00, 0x00, 0x80, 0x16, 0x18, 0x00}))}},
        {"scope read-back", cmd::ReadScopeControls{0, 1},
         {step(to_radio({0x27, 0x14, 0x00})), step(to_radio({0x27, 0x16, 0x00})), step(to_radio({0x27, 0x17, 0x00})),
          step(to_radio({0x27, 0x19, 0x00})), step(to_radio({0x27, 0x1A, 0x00})), step(to_radio({0x27, 0x1D, 0x00})),
          step(to_radio({0x27, 0x1B}))}},
        {"cw", cmd::SendCw{"cq de f4abc"},
         {step(to_radio({0x17, 'C', 'Q', ' ', 'D', 'E', ' ', 'F', '4', 'A', 'B', 'C'}))}},
        {"cw stop", cmd::StopCw{}, {step(to_radio({0x17, 0xFF}))}},
        {"key speed 6", cmd::SetValue{ValueId::KeySpeed, key_speed_level(6)},
         {step(to_radio({0x14, 0x0C, 0x00, 0x00}))}},
        {"key speed 20", cmd::SetValue{ValueId::KeySpeed, key_speed_level(20)},
         {step(to_radio({0x14, 0x0C, 0x00, 0x85}))}},
        {"key speed 48", cmd::SetValue{ValueId::KeySpeed, key_speed_level(48)},
         {step(to_radio({0x14, 0x0C, 0x02, 0x55}))}},
        {"break-in full", cmd::SetBreakIn{2}, {step(to_radio({0x16, 0x47, 0x02}))}},
        {"network client's frame", cmd::CivFrame{{0xFE, 0xFE, 0x94, 0xE1, 0x03, 0xFD}},
         {step({0xFE, 0xFE, 0x94, 0xE1, 0x03, 0xFD})}},
    };
    // Holds one flag per alternative of the RadioCommand variant, indexed by variant index. Rows
    // holding the same alternative, such as ptt on and ptt off, mark the same slot.
    std::vector<bool> seen(std::variant_size_v<RadioCommand>, false);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        seen[row.command.index()] = true;
        EXPECT_EQ(encode(row.command), row.steps);
    }
    // Fails once for each alternative that no row reached, so a command type added to RadioCommand
    // without a row here breaks this check.
    for (std::size_t tag = 0; tag < seen.size(); ++tag) EXPECT_TRUE(seen[tag]) << "no row for command tag " << tag;
}

// The 35-character text is cut after character 30 into frames of 30 and 5 characters. Both frames
// travel in one write step, not in two paced steps.
TEST(EncodeCommand, KeyerTextIsCutIntoFramesOfThirtyInItsCharacterSet) {
    const std::string text = "CQ CQ CQ DE F4ABC F4ABC F4ABC PSE K";  // 35 characters
    const auto steps = encode(cmd::SendCw{text});
    ASSERT_EQ(steps.size(), 1u);
    // Builds each expected keyer frame directly with build_frame under command 0x17 and no
    // sub-command, so the expectation does not come from the encoder under check.
    auto bytes = [](std::string_view s) {
        Bytes b = build_frame(kRadio, 0x17, std::nullopt,
                              std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
        return b;
    };
    EXPECT_EQ(steps[0].bytes, concat({bytes(text.substr(0, 30)), bytes(text.substr(30))}));
    // What the keyer has no sign for is left out; a text of nothing else sends nothing.
    EXPECT_EQ(encode(cmd::SendCw{"73 à bientôt !"}), (std::vector<WriteStep>{step(bytes("73 A BIENTOT "))}));
    EXPECT_TRUE(encode(cmd::SendCw{"#%&*"}).empty());
    EXPECT_TRUE(encode(cmd::SendCw{""}).empty());
    // A break-in value of 3 also yields no steps, while the table above writes value 2 as one
    // frame.
    EXPECT_TRUE(encode(cmd::SetBreakIn{3}).empty());
}

// Each row gives the input, the uppercased text the keyer receives and the characters dropped.
// Spaces next to dropped characters are kept. "5nn #1 *73* #" holds two '#' and two '*' yet
// dropped reads "#*", so each dropped character is named once, in the order first met.
TEST(CwText, KeepsTheKeyersSignsAndNamesWhatItDrops) {
    struct Row {
        const char* in;
        const char* text;
        const char* dropped;
    };
    const Row rows[] = {
        {"cq test", "CQ TEST", ""},
        {"/?.-,:'()=+\"@", "/?.-,:'()=+\"@", ""},
        {"Très bien ça", "TRES BIEN CA", ""},
        {"5nn #1 *73* #", "5NN 1 73 ", "#*"},
        {"ok €!", "OK ", "€!"},
        {"\xff\xfe" "ab", "AB", "\xff\xfe"},  // broken UTF-8 bytes, each named once
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.in);
        const CwText t = cw_text(r.in);
        EXPECT_EQ(t.text, r.text);
        EXPECT_EQ(t.dropped, r.dropped);
    }
}

// key_speed_level gives 0 for 6 and 255 for 48, and clamps outside that range: 2 gives 0 and 99
// gives 255. The loop checks that key_speed_wpm recovers every whole speed from kMinKeySpeed to
// kMaxKeySpeed, so no two speeds may share a level.
TEST(CwText, KeySpeedScaleBothWays) {
    EXPECT_EQ(key_speed_level(6), 0);
    EXPECT_EQ(key_speed_level(48), 255);
    EXPECT_EQ(key_speed_level(2), 0);
    EXPECT_EQ(key_speed_level(99), 255);
    for (unsigned wpm = kMinKeySpeed; wpm <= kMaxKeySpeed; ++wpm) EXPECT_EQ(key_speed_wpm(key_speed_level(wpm)), wpm);
}

// Passes address 0xA2 in place of kRadio. The second argument to to_radio puts the same address
// into the expected frame.
TEST(EncodeCommand, FramesGoToTheGivenAddress) {
    LinkShared shared;
    const auto steps = encode_command(cmd::SetFrequency{7'100'000}, 0xA2, shared);
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].bytes, to_radio({0x05, 0x00, 0x00, 0x10, 0x07, 0x00}, 0xA2));
    // The longest outgoing frame is the span (13 bytes); power-on is 157 bytes in one write.
    EXPECT_EQ(encode_command(cmd::SetScopeSpan{1'000'000}, 0xA2, shared).back().bytes.size(), 13u);
    // The 157 bytes are 150 bytes of 0xFE plus a 7-byte frame, all in the first step.
    EXPECT_EQ(encode_command(cmd::SetPower{true}, 0xA2, shared).front().bytes.size(), 157u);
}

// One LinkShared carries across these calls, so each encode sees what earlier ones recorded.
// SetMode stores its second field as the active VFO's last filter, DATA on reads that filter, and
// SetPtt sets transmit_state.
TEST(EncodeCommand, SharedValuesFollowTheCommands) {
    LinkShared shared;
    // DATA on before any mode command carries filter 1.
    EXPECT_EQ(encode_command(cmd::SetDataMode{true}, kRadio, shared)[0].bytes, to_radio({0x1A, 0x06, 0x01, 0x01}));
    EXPECT_TRUE(shared.active().data_state);

    // After SetMode{0x01, 0x03}, last_filter is 3, and the next DATA on frame ends in 0x03 in
    // place of the default 0x01.
    encode_command(cmd::SetMode{0x01, 0x03}, kRadio, shared);
    EXPECT_EQ(shared.active().last_filter, 3);
    EXPECT_EQ(encode_command(cmd::SetDataMode{true}, kRadio, shared)[0].bytes, to_radio({0x1A, 0x06, 0x01, 0x03}));
    // Off never carries the filter.
    EXPECT_EQ(encode_command(cmd::SetDataMode{false}, kRadio, shared)[0].bytes, to_radio({0x1A, 0x06, 0x00, 0x00}));
    EXPECT_FALSE(shared.active().data_state);

    // PTT on and off flip transmit_state on the LinkShared itself, not on a VFO.
    encode_command(cmd::SetPtt{true}, kRadio, shared);
    EXPECT_TRUE(shared.transmit_state);
    encode_command(cmd::SetPtt{false}, kRadio, shared);
    EXPECT_FALSE(shared.transmit_state);
}

// Each pair is a full span and its half. half_span_for and full_span_for must invert each other
// over the whole table.
TEST(HalfSpan, TablesBothWays) {
    const std::pair<std::uint32_t, std::uint32_t> table[] = {
        {5'000, 2'500},     {10'000, 5'000},     {20'000, 10'000},    {50'000, 25'000},
        {100'000, 50'000}, {200'000, 100'000}, {500'000, 250'000}, {1'000'000, 500'000},
    };
    for (const auto& [full, half] : table) {
        SCOPED_TRACE(full);
        EXPECT_EQ(half_span_for(full), half);
        EXPECT_EQ(full_span_for(half), full);
    }
    // Any full span outside the table, including 0 and 2'000'000, falls back to a half of 5'000,
    // the half of the 10'000 entry.
    for (std::uint32_t odd : {0u, 30'000u, 2'500u, 2'000'000u}) EXPECT_EQ(half_span_for(odd), 5'000u) << odd;
    // full_span_for gives an empty result for any half not in the table. 1'000'000 is a full span,
    // not a half, so it is refused, and 2'501 shows the match is exact.
    for (std::uint32_t odd : {0u, 15'000u, 1'000'000u, 2'501u}) EXPECT_FALSE(full_span_for(odd)) << odd;
    // An unknown span is sent as a 10 kHz span.
    EXPECT_EQ(encode(cmd::SetScopeSpan{30'000}).back().bytes,
              to_radio({0x27, 0x15, 0x00, 0x00, 0x50, 0x00, 0x00, 0x00}));
}

// One row per poll request, each with the read frame expected at kRadio. Rows default to the
// IC-7300. The two modulation-input rows name the IC-705 and the IC-7610, whose items give the
// bytes shown.
TEST(PollFrame, EveryReadRequest) {
    using P = PollRequest;
    struct Row {
        P request;
        Bytes frame;
        RadioModel model = RadioModel::Ic7300;
    };
    const Row rows[] = {
        {P::Frequency, to_radio({0x03})},
        {P::Mode, to_radio({0x04})},
        {P::Vfo, to_radio({0x07})},
        {P::Split, to_radio({0x0F})},
        {P::SelectedFrequency, to_radio({0x25, 0x00})},
        {P::SelectedMode, to_radio({0x26, 0x00})},
        {P::OtherFrequency, to_radio({0x25, 0x01})},
        {P::OtherMode, to_radio({0x26, 0x01})},
        {ValueId::AfGain, to_radio({0x14, 0x01})},
        {ValueId::RfGain, to_radio({0x14, 0x02})},
        {ValueId::Squelch, to_radio({0x14, 0x03})},
        {ValueId::RfPower, to_radio({0x14, 0x0A})},
        {ValueId::MicGain, to_radio({0x14, 0x0B})},
        {ValueId::CompLevel, to_radio({0x14, 0x0E})},
        {ValueId::MonitorLevel, to_radio({0x14, 0x15})},
        {ValueId::Preamp, to_radio({0x16, 0x02})},
        {ValueId::Attenuator, to_radio({0x11})},
        {ValueId::Agc, to_radio({0x16, 0x12})},
        {ValueId::Tuner, to_radio({0x1C, 0x01})},
        {ValueId::UsbRxLevel, to_radio({0x1A, 0x05, 0x00, 0x60})},
        {ValueId::UsbTxLevel, to_radio({0x1A, 0x05, 0x00, 0x65})},
        {ValueId::NoiseBlanker, to_radio({0x16, 0x22})},
        {ValueId::NoiseReduction, to_radio({0x16, 0x40})},
        {ValueId::AutoNotch, to_radio({0x16, 0x41})},
        {ValueId::KeySpeed, to_radio({0x14, 0x0C})},
        {ValueId::CompSwitch, to_radio({0x16, 0x44})},
        {ValueId::ModInputPhone, to_radio({0x1A, 0x05, 0x01, 0x18}), RadioModel::Ic705},
        {ValueId::ModInputData, to_radio({0x1A, 0x05, 0x00, 0x92}), RadioModel::Ic7610},
        {ValueId::NbLevel, to_radio({0x14, 0x12})},
        {ValueId::NrLevel, to_radio({0x14, 0x06})},
        {P::ScopeSpan, to_radio({0x27, 0x15})},
        {P::TransmitState, to_radio({0x1C, 0x00})},
        {ValueId::MeterSquelch, to_radio({0x15, 0x01})},
        {ValueId::MeterS, to_radio({0x15, 0x02})},
        {ValueId::MeterPo, to_radio({0x15, 0x11})},
        {ValueId::MeterSwr, to_radio({0x15, 0x12})},
        {ValueId::MeterAlc, to_radio({0x15, 0x13})},
        {ValueId::MeterComp, to_radio({0x15, 0x14})},
    };
    // The row count must equal PollKind::Value taken as an integer plus kValueCount. A new request
    // kind or ValueId without a row therefore fails here, before any frame is compared.
    ASSERT_EQ(std::size(rows), static_cast<std::size_t>(PollKind::Value) + kValueCount);
    for (const auto& row : rows) {
        // Packs kind and value into one traced number, kind times 100 plus value, so a failing row
        // can be picked out without a name field.
        SCOPED_TRACE(static_cast<int>(row.request.kind) * 100 + static_cast<int>(row.request.value));
        EXPECT_EQ(poll_frame(row.request, kRadio, row.model), row.frame);
    }
}

}  // namespace
}  // namespace veltrana::comm

namespace veltrana::comm {
namespace {

// What differs between the models, as bytes: each model's menu items and attenuator
// step, and nothing at all for what it lacks or cannot tune. Written, read and decoded.
TEST(ModelCodec, EachModelsItemsAndNothingForWhatItLacks) {
    using testing::from_radio;
    using testing::to_radio;
    using M = RadioModel;
    // Each row pairs a model and a command with the frame expected at that model's own address, or
    // with nullopt when that model must write nothing.
    struct Row {
        const char* name;
        M model;
        RadioCommand command;
        std::optional<Bytes> written;  // nullopt: not written
    };
    const Row rows[] = {
        {"7300 usb af", M::Ic7300, cmd::SetValue{ValueId::UsbRxLevel, 128},
         to_radio({0x1A, 0x05, 0x00, 0x60, 0x01, 0x28})},
        {"705 usb af", M::Ic705, cmd::SetValue{ValueId::UsbRxLevel, 128},
         to_radio({0x1A, 0x05, 0x01, 0x10, 0x01, 0x28}, 0xA4)},
        {"705 usb mod", M::Ic705, cmd::SetValue{ValueId::UsbTxLevel, 128},
         to_radio({0x1A, 0x05, 0x01, 0x16, 0x01, 0x28}, 0xA4)},
        {"9700 usb mod", M::Ic9700, cmd::SetValue{ValueId::UsbTxLevel, 128},
         to_radio({0x1A, 0x05, 0x01, 0x13, 0x01, 0x28}, 0xA2)},
        {"9700 att", M::Ic9700, cmd::SetValue{ValueId::Attenuator, true}, to_radio({0x11, 0x10}, 0xA2)},
        {"9700 no tuner", M::Ic9700, cmd::SetValue{ValueId::Tuner, true}, std::nullopt},
        {"9700 no hf", M::Ic9700, cmd::SetFrequency{14'074'000}, std::nullopt},
        {"9700 2 m", M::Ic9700, cmd::SetFrequency{144'300'000}, to_radio({0x05, 0x00, 0x00, 0x30, 0x44, 0x01}, 0xA2)},
        {"9700 preamp 3", M::Ic9700, cmd::SetValue{ValueId::Preamp, 3}, to_radio({0x16, 0x02, 0x03}, 0xA2)},
        {"7300 no preamp 3", M::Ic7300, cmd::SetValue{ValueId::Preamp, 3}, std::nullopt},
        {"7100 usb mod", M::Ic7100, cmd::SetValue{ValueId::UsbTxLevel, 128},
         to_radio({0x1A, 0x05, 0x00, 0x89, 0x01, 0x28}, 0x88)},
        {"7100 no usb af", M::Ic7100, cmd::SetValue{ValueId::UsbRxLevel, 128}, std::nullopt},
        {"7100 no scope", M::Ic7100, cmd::SetScope{true}, std::nullopt},
        {"7100 no span", M::Ic7100, cmd::SetScopeSpan{50'000}, std::nullopt},
        {"7100 att", M::Ic7100, cmd::SetValue{ValueId::Attenuator, true}, to_radio({0x11, 0x12}, 0x88)},
        {"7100 no 23 cm", M::Ic7100, cmd::SetFrequency{1'296'000'000}, std::nullopt},
        {"7610 usb af", M::Ic7610, cmd::SetValue{ValueId::UsbRxLevel, 128},
         to_radio({0x1A, 0x05, 0x00, 0x82, 0x01, 0x28}, 0x98)},
        {"7610 usb mod", M::Ic7610, cmd::SetValue{ValueId::UsbTxLevel, 128},
         to_radio({0x1A, 0x05, 0x00, 0x89, 0x01, 0x28}, 0x98)},
        {"7610 att", M::Ic7610, cmd::SetValue{ValueId::Attenuator, true}, to_radio({0x11, 0x18}, 0x98)},
        {"7610 no 4 m", M::Ic7610, cmd::SetFrequency{70'200'000}, std::nullopt},
        // The modulation inputs set to the network one: WLAN is 3 on the IC-705, LAN 5 elsewhere.
        {"705 phone wlan", M::Ic705, cmd::SetValue{ValueId::ModInputPhone, 3},
         to_radio({0x1A, 0x05, 0x01, 0x18, 0x03}, 0xA4)},
        {"705 data wlan", M::Ic705, cmd::SetValue{ValueId::ModInputData, 3},
         to_radio({0x1A, 0x05, 0x01, 0x19, 0x03}, 0xA4)},
        {"705 no input 5", M::Ic705, cmd::SetValue{ValueId::ModInputData, 5}, std::nullopt},
        {"9700 phone lan", M::Ic9700, cmd::SetValue{ValueId::ModInputPhone, 5},
         to_radio({0x1A, 0x05, 0x01, 0x15, 0x05}, 0xA2)},
        {"9700 data lan", M::Ic9700, cmd::SetValue{ValueId::ModInputData, 5},
         to_radio({0x1A, 0x05, 0x01, 0x16, 0x05}, 0xA2)},
        {"7610 phone lan", M::Ic7610, cmd::SetValue{ValueId::ModInputPhone, 5},
         to_radio({0x1A, 0x05, 0x00, 0x91, 0x05}, 0x98)},
        {"7610 data lan", M::Ic7610, cmd::SetValue{ValueId::ModInputData, 5},
         to_radio({0x1A, 0x05, 0x00, 0x92, 0x05}, 0x98)},
        {"7300 no lan input", M::Ic7300, cmd::SetValue{ValueId::ModInputData, 0}, std::nullopt},
        {"7100 no lan input", M::Ic7100, cmd::SetValue{ValueId::ModInputPhone, 0}, std::nullopt},
    };
    // Each row gets a fresh LinkShared set to its model and takes the address from model_info. The
    // encoder picks items from shared.model; the address comes only from the argument.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        LinkShared shared;
        shared.model = r.model;
        const auto steps = encode_command(r.command, model_info(r.model).address, shared);
        // For a command the model lacks, encoding must return no steps and model_accepts must also
        // refuse it, so the two checks cannot disagree.
        if (!r.written) {
            EXPECT_TRUE(steps.empty());
            EXPECT_FALSE(model_accepts(r.model, r.command));
            continue;
        }
        // Every accepted command in this table is exactly one write.
        ASSERT_EQ(steps.size(), 1u);
        EXPECT_EQ(steps[0].bytes, *r.written);
    }

    // The reads and the replies of the USB levels use the same items.
    const struct {
        // Gives each model's two item bytes after 0x1A 0x05, af for the USB receive level and mod
        // for the USB transmit level, with the model's address.
        M model;
        std::uint8_t address;
        std::array<std::uint8_t, 2> af, mod;
    } menus[] = {{M::Ic705, 0xA4, {0x01, 0x10}, {0x01, 0x16}},
                 {M::Ic9700, 0xA2, {0x01, 0x06}, {0x01, 0x13}},
                 {M::Ic7610, 0x98, {0x00, 0x82}, {0x00, 0x89}}};
    // For each model the same items must appear in the poll frames and be recognised in replies,
    // so reads and decodes agree with the writes checked above.
    for (const auto& m : menus) {
        SCOPED_TRACE(m.address);
        EXPECT_EQ(poll_frame(ValueId::UsbRxLevel, m.address, m.model),
                  to_radio({0x1A, 0x05, m.af[0], m.af[1]}, m.address));
        EXPECT_EQ(poll_frame(ValueId::UsbTxLevel, m.address, m.model),
                  to_radio({0x1A, 0x05, m.mod[0], m.mod[1]}, m.address));
        LinkShared shared;
        shared.model = m.model;
        // A window covering every frequency keeps the frequency check out of these decodes.
        const FrequencyRange any{0, UINT64_MAX};
        EXPECT_EQ(decode_frame(from_radio({0x1A, 0x05, m.af[0], m.af[1], 0x01, 0x28}, m.address), shared, any),
                  RadioEvent(ev::Value{ValueId::UsbRxLevel, 128}));
        EXPECT_EQ(decode_frame(from_radio({0x1A, 0x05, m.mod[0], m.mod[1], 0x02, 0x55}, m.address), shared, any),
                  RadioEvent(ev::Value{ValueId::UsbTxLevel, 255}));
        // The IC-7300's items mean something else on these radios.
        EXPECT_FALSE(decode_frame(from_radio({0x1A, 0x05, 0x00, 0x60, 0x01, 0x28}, m.address), shared, any));
    }
    // The inputs' replies: one byte after the item; a USB level of the same length is no input.
    LinkShared ic705;
    // Modulation-input replies are decoded by model. These items carry one value byte, while a USB
    // level reply on the same items carries two, as the comment above notes.
    ic705.model = M::Ic705;
    EXPECT_EQ(decode_frame(from_radio({0x1A, 0x05, 0x01, 0x19, 0x03}, 0xA4), ic705, {0, UINT64_MAX}),
              RadioEvent(ev::Value{ValueId::ModInputData, 3}));
    EXPECT_EQ(decode_frame(from_radio({0x1A, 0x05, 0x01, 0x18, 0x00}, 0xA4), ic705, {0, UINT64_MAX}),
              RadioEvent(ev::Value{ValueId::ModInputPhone, 0}));
    LinkShared ic9700;
    ic9700.model = M::Ic9700;
    EXPECT_EQ(decode_frame(from_radio({0x1A, 0x05, 0x01, 0x16, 0x05}, 0xA2), ic9700, {0, UINT64_MAX}),
              RadioEvent(ev::Value{ValueId::ModInputData, 5}));
    // The IC-9700 attenuator reply uses the byte the encoder wrote for that model above (0x10,
    // where the IC-7300 row uses 0x20) and decodes as on.
    EXPECT_EQ(decode_frame(from_radio({0x11, 0x10}, 0xA2), ic9700, {0, UINT64_MAX}),
              RadioEvent(ev::Value{ValueId::Attenuator, true}));
}

}  // namespace
}  // namespace veltrana::comm
