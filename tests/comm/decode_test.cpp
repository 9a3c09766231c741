/*
 * Tests decode_frame, which turns one received frame into at most one RadioEvent, given a
 * frequency window from the caller and a LinkShared that earlier encodes and decodes have updated.
 * Table rows cover each reply type in its accepted forms, and the short, unknown or out-of-window
 * forms that give nothing. Later tests show the shared state at work: the selected VFO decides
 * which VFO a 25 or 26 report names, the data flag and filter are kept per VFO through select,
 * swap and A=B, and transmit replies set transmit_state. Scope waveform frames collect in
 * shared.sweep until a sweep's last division yields one event.
 */
#include <gtest/gtest.h>

#include "comm/command_catalogue.hpp"
#include "comm/frame_bytes.hpp"

namespace veltrana::comm {
namespace {

using testing::concat;
using testing::from_radio;
using testing::kRadio;
using testing::to_radio;

// The IC-7300's frequency range, used as the window by every decode here unless a test passes
// another.
const FrequencyRange kHfWindow = frequency_range(RadioModel::Ic7300);

// Decodes with a fresh LinkShared, so each frame sees VFO A selected, DATA off and no earlier
// transmit or sweep state.
std::optional<RadioEvent> decode(const Bytes& frame) {
    LinkShared shared;
    return decode_frame(frame, shared, kHfWindow);
}

// Each row is a frame as the radio sends it and the expected event, or nullopt where decoding must
// yield nothing. Most reply types include a form cut one byte short, to show that a frame missing
// bytes gives no event.
TEST(DecodeFrame, EveryRowAndItsFailingConditions) {
    struct Row {
        const char* name;
        Bytes frame;
        std::optional<RadioEvent> event;
    };
    const Row rows[] = {
        // Frequency (00 transceive, 03 read reply), bounded by the window.
        {"freq 03", from_radio({0x03, 0x00, 0x40, 0x07, 0x14, 0x00}), ev::Frequency{14'074'000}},
        {"freq 00", from_radio({0x00, 0x00, 0x00, 0x10, 0x07, 0x00}), ev::Frequency{7'100'000}},
        {"freq lowest", from_radio({0x03, 0x00, 0x00, 0x03, 0x00, 0x00}), ev::Frequency{30'000}},
        {"freq highest", from_radio({0x03, 0x00, 0x00, 0x80, 0x74, 0x00}), ev::Frequency{74'800'000}},
        {"freq below", from_radio({0x03, 0x99, 0x99, 0x02, 0x00, 0x00}), std::nullopt},
        {"freq 2m", from_radio({0x03, 0x00, 0x00, 0x30, 0x44, 0x01}), std::nullopt},
        {"freq short", from_radio({0x03, 0x00, 0x40, 0x07, 0x14}), std::nullopt},
        // Mode: long replies carry DATA, the short one borrows it.
        {"mode long", from_radio({0x04, 0x03, 0x01, 0x02}), ev::Mode{0x02, 0x03, true}},
        {"mode long no data", from_radio({0x01, 0x05, 0x00, 0x03}), ev::Mode{0x03, 0x05, false}},
        {"mode short", from_radio({0x04, 0x00, 0x02}), ev::Mode{0x02, 0x00, false}},
        {"mode rtty", from_radio({0x04, 0x04, 0x01}), std::nullopt},
        {"mode too short", from_radio({0x04, 0x01}), std::nullopt},
        {"vfo a", from_radio({0x07, 0x00}), ev::ActiveVfo{false}},
        {"vfo b", from_radio({0x07, 0x01}), ev::ActiveVfo{true}},
        {"vfo other", from_radio({0x07, 0xD0}), std::nullopt},
        {"vfo short", from_radio({0x07}), std::nullopt},
        {"split on", from_radio({0x0F, 0x01}), ev::Split{true}},
        {"split off", from_radio({0x0F, 0x00}), ev::Split{false}},
        {"att on", from_radio({0x11, 0x20}), ev::Value{ValueId::Attenuator, true}},
        {"att other", from_radio({0x11, 0x01}), ev::Value{ValueId::Attenuator, false}},
        {"att short", from_radio({0x11}), std::nullopt},
        // Levels.
        {"af", from_radio({0x14, 0x01, 0x02, 0x55}), ev::Value{ValueId::AfGain, 255}},
        {"rf", from_radio({0x14, 0x02, 0x01, 0x28}), ev::Value{ValueId::RfGain, 128}},
        {"sql", from_radio({0x14, 0x03, 0x00, 0x00}), ev::Value{ValueId::Squelch, 0}},
        {"nr level", from_radio({0x14, 0x06, 0x00, 0x77}), ev::Value{ValueId::NrLevel, 77}},
        {"power", from_radio({0x14, 0x0A, 0x01, 0x00}), ev::Value{ValueId::RfPower, 100}},
        {"mic", from_radio({0x14, 0x0B, 0x00, 0x50}), ev::Value{ValueId::MicGain, 50}},
        {"comp", from_radio({0x14, 0x0E, 0x01, 0x50}), ev::Value{ValueId::CompLevel, 150}},
        {"nb level", from_radio({0x14, 0x12, 0x02, 0x00}), ev::Value{ValueId::NbLevel, 200}},
        {"monitor", from_radio({0x14, 0x15, 0x00, 0x01}), ev::Value{ValueId::MonitorLevel, 1}},
        {"level capped", from_radio({0x14, 0x01, 0x09, 0x99}), ev::Value{ValueId::AfGain, 255}},
        {"level one byte", from_radio({0x14, 0x01, 0x45}), ev::Value{ValueId::AfGain, 45}},
        {"level unknown sub", from_radio({0x14, 0x07, 0x01, 0x28}), std::nullopt},
        {"level short", from_radio({0x14, 0x01}), std::nullopt},
        // Meters: any kind is passed on, the state picks its own.
        {"meter s", from_radio({0x15, 0x02, 0x01, 0x20}), ev::Value{ValueId::MeterS, 120}},
        {"meter squelch", from_radio({0x15, 0x01, 0x00, 0x01}), ev::Value{ValueId::MeterSquelch, 1}},
        {"meter swr", from_radio({0x15, 0x12, 0x00, 0x48}), ev::Value{ValueId::MeterSwr, 48}},
        {"meter short", from_radio({0x15, 0x02}), std::nullopt},
        // Selectors and switches of 16.
        {"preamp", from_radio({0x16, 0x02, 0x01}), ev::Value{ValueId::Preamp, 1}},
        {"agc", from_radio({0x16, 0x12, 0x03}), ev::Value{ValueId::Agc, 3}},
        {"nb on", from_radio({0x16, 0x22, 0x01}), ev::Value{ValueId::NoiseBlanker, true}},
        {"nr off", from_radio({0x16, 0x40, 0x00}), ev::Value{ValueId::NoiseReduction, false}},
        {"anf on", from_radio({0x16, 0x41, 0x01}), ev::Value{ValueId::AutoNotch, 1}},
        {"16 unknown", from_radio({0x16, 0x47, 0x01}), std::nullopt},
        {"comp switch", from_radio({0x16, 0x44, 0x01}), ev::Value{ValueId::CompSwitch, 1}},
        {"key speed", from_radio({0x14, 0x0C, 0x01, 0x15}), ev::Value{ValueId::KeySpeed, 115}},
        // USB levels.
        {"usb rx", from_radio({0x1A, 0x05, 0x00, 0x60, 0x01, 0x28}), ev::Value{ValueId::UsbRxLevel, 128}},
        {"usb tx", from_radio({0x1A, 0x05, 0x00, 0x65, 0x02, 0x55}), ev::Value{ValueId::UsbTxLevel, 255}},
        {"usb other item", from_radio({0x1A, 0x05, 0x00, 0x61, 0x01, 0x28}), std::nullopt},
        {"1a wrong byte 6", from_radio({0x1A, 0x05, 0x01, 0x60, 0x01, 0x28}), std::nullopt},
        {"1a data mode reply", from_radio({0x1A, 0x06, 0x00, 0x60, 0x01, 0x28}), std::nullopt},
        {"usb short", from_radio({0x1A, 0x05, 0x00, 0x60}), std::nullopt},
        {"tx on", from_radio({0x1C, 0x00, 0x01}), ev::Transmitting{true}},
        {"tuner on", from_radio({0x1C, 0x01, 0x01}), ev::Value{ValueId::Tuner, true}},
        {"tuner tuning", from_radio({0x1C, 0x01, 0x02}), ev::Value{ValueId::Tuner, false}},
        {"1c other", from_radio({0x1C, 0x02, 0x01}), std::nullopt},
        // Scope span replies: only the 100 Hz..10 MHz digits count.
        {"span", from_radio({0x27, 0x15, 0x00, 0x00, 0x50, 0x02, 0x00, 0x00}), ev::ScopeSpan{50'000}},
        {"span low digits ignored", from_radio({0x27, 0x15, 0x00, 0x99, 0x00, 0x05, 0x00, 0x77}),
         ev::ScopeSpan{100'000}},
        {"span not in table", from_radio({0x27, 0x15, 0x00, 0x00, 0x50, 0x01, 0x00, 0x00}), std::nullopt},
        {"span short", from_radio({0x27, 0x15, 0x00, 0x00, 0x50, 0x02}), std::nullopt},
        {"27 other", from_radio({0x27, 0x10, 0x01}), std::nullopt},
        // Replies that are signs of life only.
        {"ok", from_radio({0xFB}), std::nullopt},
        {"ng", from_radio({0xFA}), std::nullopt},
        {"unknown command", from_radio({0x19, 0x00, 0x94}), std::nullopt},
    };
    // Rows are decoded independently, each with its own fresh state.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(decode(row.frame), row.event);
    }
}

// 25 and 26 name the VFO from the radio's last word on which one is selected, so a
// report after a VFO switch made at the radio lands on the VFO it is about.
TEST(DecodeFrame, NamedVfoReadsLandOnTheVfoTheyAreAbout) {
    struct Row {
        const char* name;
        bool vfo_b_selected;
        Bytes frame;
        std::optional<RadioEvent> event;
    };
    // Selector 0x00 names the selected VFO and 0x01 the other one, so the same frame lands on A or
    // B according to shared.vfo_b. Selector 0x02 gives nothing, and the window still applies to 25
    // reports.
    const Row rows[] = {
        {"selected on A", false, from_radio({0x25, 0x00, 0x00, 0x40, 0x07, 0x14, 0x00}),
         ev::VfoFrequency{false, 14'074'000}},
        {"other on A", false, from_radio({0x25, 0x01, 0x00, 0x00, 0x10, 0x07, 0x00}),
         ev::VfoFrequency{true, 7'100'000}},
        {"selected on B", true, from_radio({0x25, 0x00, 0x00, 0x00, 0x10, 0x07, 0x00}),
         ev::VfoFrequency{true, 7'100'000}},
        {"other on B", true, from_radio({0x25, 0x01, 0x00, 0x40, 0x07, 0x14, 0x00}),
         ev::VfoFrequency{false, 14'074'000}},
        {"out of the window", false, from_radio({0x25, 0x00, 0x00, 0x00, 0x30, 0x44, 0x01}), std::nullopt},
        {"bad selector", false, from_radio({0x25, 0x02, 0x00, 0x40, 0x07, 0x14, 0x00}), std::nullopt},
        {"short", false, from_radio({0x25, 0x00, 0x00, 0x40, 0x07, 0x14}), std::nullopt},
        {"mode selected on B", true, from_radio({0x26, 0x00, 0x03, 0x01, 0x02}), ev::VfoMode{true, 0x02, 0x03, true}},
        {"mode other on B", true, from_radio({0x26, 0x01, 0x00, 0x00, 0x03}), ev::VfoMode{false, 0x03, 0x00, false}},
        {"mode no mode", false, from_radio({0x26, 0x00, 0x04, 0x00, 0x01}), std::nullopt},
        {"mode short", false, from_radio({0x26, 0x00, 0x03, 0x01}), std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        LinkShared shared;
        shared.vfo_b = row.vfo_b_selected;
        EXPECT_EQ(decode_frame(row.frame, shared, kHfWindow), row.event);
    }
    // A VFO report read just before names the later ones.
    LinkShared shared;
    ASSERT_EQ(decode_frame(from_radio({0x07, 0x01}), shared, kHfWindow), RadioEvent{ev::ActiveVfo{true}});
    EXPECT_EQ(decode_frame(from_radio({0x25, 0x01, 0x00, 0x40, 0x07, 0x14, 0x00}), shared, kHfWindow),
              RadioEvent(ev::VfoFrequency{false, 14'074'000}));
}

// The same 144.3 MHz reply is dropped under the IC-7300 window and accepted under the IC-9700 one.
// The window comes from the argument, while shared.model stays at its default.
TEST(DecodeFrame, FrequencyWindowFollowsTheCaller) {
    const auto two_metres = from_radio({0x03, 0x00, 0x00, 0x30, 0x44, 0x01});
    LinkShared shared;
    EXPECT_FALSE(decode_frame(two_metres, shared, frequency_range(RadioModel::Ic7300)));
    EXPECT_EQ(decode_frame(two_metres, shared, frequency_range(RadioModel::Ic9700)),
              RadioEvent{ev::Frequency{144'300'000}});
}

// The state push leaves VFO B's values last written while VFO A ends up active: the
// short reply and DATA on must use VFO A's own values, following the VFO commands.
TEST(DecodeFrame, DataFlagAndFilterAreKeptPerVfo) {
    LinkShared shared;
    const auto encode = [&](const RadioCommand& c) { return encode_command(c, kRadio, shared); };
    // Leaves VFO A with SetMode{0x01, 0x02} and DATA off, and VFO B with SetMode{0x00, 0x03} and
    // DATA on, then selects A. B's values are the last ones written.
    for (const RadioCommand& c : {RadioCommand{cmd::SelectVfo{false}}, RadioCommand{cmd::SetMode{0x01, 0x02}},
                                  RadioCommand{cmd::SetDataMode{false}}, RadioCommand{cmd::SelectVfo{true}},
                                  RadioCommand{cmd::SetMode{0x00, 0x03}}, RadioCommand{cmd::SetDataMode{true}},
                                  RadioCommand{cmd::SelectVfo{false}}}) {
        encode(c);
    }
    const auto short_reply = from_radio({0x04, 0x01, 0x02});
    // With A selected, the short reply takes A's DATA off, and DATA on carries A's filter 0x02,
    // not B's 0x03.
    EXPECT_EQ(decode_frame(short_reply, shared, kHfWindow), RadioEvent{(ev::Mode{0x02, 0x01, false})});
    EXPECT_EQ(encode(cmd::SetDataMode{true})[0].bytes, to_radio({0x1A, 0x06, 0x01, 0x02}));
    encode(cmd::SetDataMode{false});

    // The radio reports VFO B active: its own values answer.
    EXPECT_EQ(decode_frame(from_radio({0x07, 0x01}), shared, kHfWindow), RadioEvent{ev::ActiveVfo{true}});
    EXPECT_EQ(decode_frame(short_reply, shared, kHfWindow), RadioEvent{(ev::Mode{0x02, 0x01, true})});
    EXPECT_EQ(decode_frame(from_radio({0x07, 0x00}), shared, kHfWindow), RadioEvent{ev::ActiveVfo{false}});

    // A/B exchange swaps the values; A=B copies the active VFO's into the other one.
    encode(cmd::SwapVfo{});
    // After the swap A holds B's DATA on and filter 0x03, seen in the short reply and in the next
    // DATA on frame.
    EXPECT_EQ(decode_frame(short_reply, shared, kHfWindow), RadioEvent{(ev::Mode{0x02, 0x01, true})});
    EXPECT_EQ(encode(cmd::SetDataMode{true})[0].bytes, to_radio({0x1A, 0x06, 0x01, 0x03}));
    encode(cmd::SetMode{0x01, 0x01});
    encode(cmd::SetDataMode{false});
    // A now has filter 0x01 and DATA off. A=B copies these into B, so after selecting B the short
    // reply shows DATA off and DATA on carries 0x01.
    encode(cmd::EqualizeVfo{});
    encode(cmd::SelectVfo{true});
    EXPECT_EQ(decode_frame(short_reply, shared, kHfWindow), RadioEvent{(ev::Mode{0x02, 0x01, false})});
    EXPECT_EQ(encode(cmd::SetDataMode{true})[0].bytes, to_radio({0x1A, 0x06, 0x01, 0x01}));
}

// With no VFO or mode commands at all, the last DATA command alone sets the flag of a short mode
// reply.
TEST(DecodeFrame, ShortModeReplyUsesTheLastDataCommand) {
    LinkShared shared;
    encode_command(cmd::SetDataMode{true}, kRadio, shared);
    const auto reply = from_radio({0x04, 0x01, 0x02});
    EXPECT_EQ(decode_frame(reply, shared, kHfWindow), RadioEvent{(ev::Mode{0x02, 0x01, true})});
    encode_command(cmd::SetDataMode{false}, kRadio, shared);
    EXPECT_EQ(decode_frame(reply, shared, kHfWindow), RadioEvent{(ev::Mode{0x02, 0x01, false})});
}

TEST(DecodeFrame, TransmitReplyUpdatesTheTransmitState) {
    LinkShared shared;
    // A decoded transmit reply, not only a PTT encode, sets transmit_state.
    decode_frame(from_radio({0x1C, 0x00, 0x01}), shared, kHfWindow);
    EXPECT_TRUE(shared.transmit_state);
    decode_frame(from_radio({0x1C, 0x00, 0x00}), shared, kHfWindow);
    EXPECT_FALSE(shared.transmit_state);
    // The tuner reply shares the command but not the state.
    decode_frame(from_radio({0x1C, 0x01, 0x01}), shared, kHfWindow);
    EXPECT_FALSE(shared.transmit_state);
}

// Waveform frames: 27 00, scope, division, division count, then data.
class Waveform : public ::testing::Test {
protected:
    // Builds a scope header: fixed bytes with division number 0x01 at index 7, then count and
    // mode, a five-byte centre field, the five-byte span field, an out-of-range flag and the end
    // byte.
    static Bytes header(std::uint8_t count, std::uint8_t mode, std::array<std::uint8_t, 5> span) {
        Bytes frame{0xFE, 0xFE, 0xE0, kRadio, 0x27, 0x00, 0x00, 0x01, count, mode,
                    0x00, 0x00, 0x07, 0x14, 0x00};  // centre 14.070 MHz, unused
        frame.insert(frame.end(), span.begin(), span.end());
        frame.push_back(0x00);  // out-of-range flag
        frame.push_back(kEndOfFrame);
        return frame;
    }
    // Builds a division frame with its number at index 7 and the count at index 8, then the
    // amplitude bytes and the end byte.
    static Bytes division(std::uint8_t number, std::uint8_t count, const Bytes& amplitudes) {
        Bytes frame{0xFE, 0xFE, 0xE0, kRadio, 0x27, 0x00, 0x00, number, count};
        frame.insert(frame.end(), amplitudes.begin(), amplitudes.end());
        frame.push_back(kEndOfFrame);
        return frame;
    }
    // Every frame goes through the fixture's single LinkShared, so shared.sweep carries a partial
    // sweep from one call to the next.
    std::optional<RadioEvent> feed(const Bytes& frame) { return decode_frame(frame, shared, kHfWindow); }

    // One sweep: header, then divisions 02..count; returns the event of the last one.
    std::optional<RadioEvent> sweep(std::uint8_t count, const std::vector<std::uint8_t>& numbers,
                                    std::size_t points_each, std::uint8_t value, Bytes* expected) {
        // Any event the header itself returns is discarded; only division events are checked.
        feed(header(count, 0x00, {0x00, 0x00, 0x05, 0x00, 0x00}));
        std::optional<RadioEvent> last;
        for (const auto number : numbers) {
            const Bytes amplitudes(points_each, value);
            // When given, expected receives every amplitude in feed order, which is exactly what
            // the final event must hold.
            if (expected) expected->insert(expected->end(), amplitudes.begin(), amplitudes.end());
            last = feed(division(number, count, amplitudes));
            // An event before the last division fails, since a sweep is reported only once its
            // last division arrives.
            if (number != numbers.back()) {
                EXPECT_FALSE(last) << "event before the last division " << int{number};
            }
        }
        return last;
    }

    LinkShared shared;
};

// Ten numbers, 0x02 to 0x11 with 0x0A to 0x0F skipped. With the header as 0x01 that makes eleven.
// kFifteenDivisions likewise holds fourteen numbers ending at 0x15.
const std::vector<std::uint8_t> kElevenDivisions{0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x10, 0x11};
const std::vector<std::uint8_t> kFifteenDivisions{0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,
                                                  0x09, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15};

// A network radio's sweep is one frame: the header's fields, then every point,
// numbered as the last division; 490 bytes from the division byte's 00 before it
// on the IC-705 and IC-9700, 704 on the IC-7610.
TEST_F(Waveform, NetworkRadiosSendTheWholeSweepAsOneFrame) {
    // Pairs count 0x11 with a 490-byte sweep and count 0x15 with a 704-byte one.
    for (const auto [count, total] : {std::pair<std::uint8_t, std::size_t>{0x11, 490}, {0x15, 704}}) {
        Bytes frame = header(count, 0x00, {0x00, 0x00, 0x05, 0x00, 0x00});
        // Drops the header's end byte so the points follow the out-of-range flag, and sets index 7
        // to the count so the frame is numbered as the last division.
        frame.pop_back();
        frame[7] = count;
        Bytes points;
        // The header gives 15 bytes from index 6 to index 20. So 490 − 15 = 475 points, and 704 −
        // 15 = 689, the same point count as the split fifteen-division sweep.
        for (std::size_t i = 0; i < total - 15; ++i) points.push_back(static_cast<std::uint8_t>(i % 160));
        frame.insert(frame.end(), points.begin(), points.end());
        frame.push_back(kEndOfFrame);
        // The frame is 21 + (total − 15) + 1 bytes. Leaving out the end byte and the 6 bytes
        // before index 6 gives back total.
        ASSERT_EQ(frame.size() - 1 - 6, total);
        shared.sweep.assign(30, 0x55);  // the pieces of a sweep cut short are not kept
        EXPECT_EQ(feed(frame), RadioEvent{ev::ScopeData{points}}) << int{count};
        // The split form still decodes after it.
        Bytes expected;
        // Runs a split sweep on the same shared state, showing that the single-frame sweep left
        // nothing behind that spoils the next one.
        const auto split = sweep(0x11, kElevenDivisions, 50, 0x20, &expected);
        EXPECT_EQ(split, RadioEvent{ev::ScopeData{expected}});
    }
}

TEST_F(Waveform, ElevenDivisionSweepEndsAtDivision11) {
    Bytes expected;
    const auto event = sweep(0x11, kElevenDivisions, 50, 0x20, &expected);
    // 10 divisions of 50 points each give 500.
    ASSERT_EQ(expected.size(), 500u);
    EXPECT_EQ(event, RadioEvent{ev::ScopeData{expected}});
    // The buffer is kept until the next sweep's first division.
    EXPECT_EQ(shared.sweep, expected);
}

TEST_F(Waveform, FifteenDivisionSweepIsNotCutAtDivision11) {
    // 13 divisions of 49 points and a last one of 52: the 689 points of a 15-division radio.
    feed(header(0x15, 0x00, {0x00, 0x00, 0x05, 0x00, 0x00}));
    Bytes expected;
    std::optional<RadioEvent> last;
    for (const auto number : kFifteenDivisions) {
        // Each division is filled with its own number, so a division appended out of order or
        // twice would show in the compared bytes.
        const Bytes amplitudes(number == 0x15 ? 52 : 49, number);
        expected.insert(expected.end(), amplitudes.begin(), amplitudes.end());
        last = feed(division(number, 0x15, amplitudes));
        if (number != 0x15) {
            EXPECT_FALSE(last) << "event at division " << int{number};
        }
    }
    ASSERT_EQ(expected.size(), 689u);
    EXPECT_EQ(last, RadioEvent{ev::ScopeData{expected}});
}

TEST_F(Waveform, HeaderSendsTheSpanInCentreAndScrollCentreModes) {
    const std::array<std::uint8_t, 5> half_25k{0x00, 0x50, 0x02, 0x00, 0x00};
    // Modes 0x00 and 0x02 read the field as a half span: 25 kHz maps to the 50'000 full span
    // through the half-span table.
    EXPECT_EQ(feed(header(0x11, 0x00, half_25k)), RadioEvent{ev::ScopeSpan{50'000}});
    EXPECT_EQ(feed(header(0x11, 0x02, half_25k)), RadioEvent{ev::ScopeSpan{50'000}});
    // Fixed modes: the two fields are the lower and upper edges (14.070 MHz and, here, 25 kHz).
    const std::array<std::uint8_t, 5> upper_14350k{0x00, 0x00, 0x35, 0x14, 0x00};
    EXPECT_EQ(feed(header(0x11, 0x01, upper_14350k)), (RadioEvent{ev::ScopeWindow{14'070'000, 14'350'000}}));
    // With mode 0x03, an upper field of 25 kHz lies below the 14.070 MHz lower edge, so no event.
    EXPECT_FALSE(feed(header(0x11, 0x03, half_25k)));  // edges the wrong way round: no window
    // A 15 kHz half is not in the table, matching full_span_for(15'000) being refused.
    EXPECT_FALSE(feed(header(0x11, 0x00, {0x00, 0x50, 0x01, 0x00, 0x00})));  // 15 kHz: not a known span
    // A header too short to carry the span still starts a new sweep.
    shared.sweep = {1, 2, 3};
    // A frame numbered 0x01 with only five bytes after the count is too short for a span, yet it
    // still clears the old buffer.
    EXPECT_FALSE(feed(division(0x01, 0x11, Bytes(5, 0x00))));
    EXPECT_TRUE(shared.sweep.empty());
}

TEST_F(Waveform, LostHeaderAppendsToThePreviousSweep) {
    Bytes first;
    // The first sweep's buffer is kept after its event, so the divisions below, sent with no
    // header, append to it. The last one reports 500 + 500 = 1000 points.
    sweep(0x11, kElevenDivisions, 50, 0x20, &first);
    Bytes both = first;
    std::optional<RadioEvent> last;
    for (const auto number : kElevenDivisions) {
        const Bytes amplitudes(50, 0x40);
        both.insert(both.end(), amplitudes.begin(), amplitudes.end());
        last = feed(division(number, 0x11, amplitudes));
    }
    EXPECT_EQ(last, RadioEvent{ev::ScopeData{both}});
}

TEST_F(Waveform, DivisionsOutsideTheSweepAreIgnored) {
    feed(header(0x11, 0x00, {0x00, 0x00, 0x05, 0x00, 0x00}));
    // A division past the header's count and one numbered 0x00 are both ignored and add nothing to
    // the buffer.
    EXPECT_FALSE(feed(division(0x12, 0x11, Bytes(50, 0x10))));  // beyond the stated count
    EXPECT_FALSE(feed(division(0x00, 0x11, Bytes(50, 0x10))));
    EXPECT_TRUE(shared.sweep.empty());
    // A last division with no data at all gives no sweep.
    EXPECT_FALSE(feed(division(0x11, 0x11, {})));
    EXPECT_TRUE(shared.sweep.empty());
}

}  // namespace
}  // namespace veltrana::comm
