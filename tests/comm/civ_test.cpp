/*
 * Tests the CI-V helpers: the radio model table and its tunable ranges, the BCD codes for
 * frequencies and levels, and frame building. It also tests the address checks that tell radio
 * replies from client requests. FrameSplitter gets the most cases: it collects bytes from reads,
 * hands out each frame ending in FD, and drops what came before it. Unended preambles are held to
 * kSplitterLimit, so noise on the port cannot grow the buffer without bound.
 */
#include "comm/civ.hpp"

#include <gtest/gtest.h>

#include "comm/frame_bytes.hpp"

namespace veltrana::comm {
namespace {

using testing::concat;
using testing::from_radio;
using testing::to_radio;

// Models come back in table order, and model_from_text takes only the exact settings text. Case, a
// trailing space, the display name and an empty string are all rejected.
TEST(RadioModels, TableOrderTextsAddressesAndRanges) {
    struct Row {
        std::string_view text, name;
        std::uint8_t address;
        std::uint64_t lowest, highest;
    };
    const Row rows[] = {
        {"IC-7300", "Icom IC-7300", 0x94, 30'000, 74'800'000},
        {"IC-705", "Icom IC-705", 0xA4, 30'000, 470'000'000},
        {"IC-9700", "Icom IC-9700", 0xA2, 144'000'000, 1'300'000'000},
        {"IC-7100", "Icom IC-7100", 0x88, 30'000, 450'000'000},
        {"IC-7610", "Icom IC-7610", 0x98, 30'000, 60'000'000},
    };
    for (std::size_t i = 0; i < kRadioModelCount; ++i) {
        SCOPED_TRACE(rows[i].text);
        const auto model = model_from_index(i);
        ASSERT_TRUE(model);
        EXPECT_EQ(static_cast<std::size_t>(*model), i);
        EXPECT_EQ(model_from_text(rows[i].text), model);
        const auto& info = model_info(*model);
        EXPECT_EQ(info.settings_text, rows[i].text);
        EXPECT_EQ(info.display_name, rows[i].name);
        EXPECT_EQ(info.address, rows[i].address);
        const auto range = frequency_range(*model);
        EXPECT_EQ(range.lowest, rows[i].lowest);
        EXPECT_EQ(range.highest, rows[i].highest);
        // The row holds together: rising ranges apart, transmit bands and the home
        // frequency inside them, a scope with its points.
        for (std::size_t r = 1; r < info.tunable.size(); ++r)
            EXPECT_GT(info.tunable[r].lowest, info.tunable[r - 1].highest);
        for (const auto& band : info.transmit)
            EXPECT_TRUE(can_tune(*model, band.lowest) && can_tune(*model, band.highest)) << band.lowest;
        EXPECT_TRUE(can_tune(*model, info.home_frequency));
        // A scope has both divisions and points, or neither.
        EXPECT_EQ(info.scope_divisions == 0, info.scope_points == 0);
    }
    // One past the last index gives no model.
    EXPECT_FALSE(model_from_index(kRadioModelCount));
    for (const auto* text : {"ic-7300", "IC-7300 ", "Icom IC-7300", ""}) EXPECT_FALSE(model_from_text(text)) << text;
}

// can_tune is false in gaps and outside the ranges, and nearest_tunable returns the closest range
// edge. tunable_or_home keeps a tunable frequency and otherwise gives the model's home. For the
// IC-9700 at 250 MHz, 148 MHz is 102 MHz away and 430 MHz is 180 MHz away, so 148 MHz wins.
TEST(RadioModels, GapsAreNotTunedAndStoredFrequenciesGoHome) {
    const struct {
        RadioModel model;
        std::uint64_t hz;
        bool tunable;
        std::uint64_t nearest, home;
    } cases[] = {
        {RadioModel::Ic9700, 14'074'000, false, 144'000'000, 144'300'000},
        {RadioModel::Ic9700, 145'500'000, true, 145'500'000, 145'500'000},
        {RadioModel::Ic9700, 250'000'000, false, 148'000'000, 144'300'000},  // nearer 148 than 430
        {RadioModel::Ic9700, 1'300'000'001, false, 1'300'000'000, 144'300'000},
        {RadioModel::Ic7100, 1'296'000'000, false, 450'000'000, 14'074'000},
        {RadioModel::Ic705, 250'000'000, false, 199'999'999, 14'074'000},
        {RadioModel::Ic7610, 70'200'000, false, 60'000'000, 14'074'000},
        {RadioModel::Ic7300, 70'200'000, true, 70'200'000, 70'200'000},
        {RadioModel::Ic7300, 29'999, false, 30'000, 14'074'000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.model)) + " " + std::to_string(c.hz));
        EXPECT_EQ(can_tune(c.model, c.hz), c.tunable);
        EXPECT_EQ(nearest_tunable(c.model, c.hz), c.nearest);
        EXPECT_EQ(tunable_or_home(c.model, c.hz), c.home);
    }
}

TEST(FrequencyRange, ContainsAndClampAreInclusive) {
    const auto range = frequency_range(RadioModel::Ic7300);
    EXPECT_FALSE(range.contains(29'999));
    EXPECT_TRUE(range.contains(30'000));
    EXPECT_TRUE(range.contains(74'800'000));
    EXPECT_FALSE(range.contains(74'800'001));
    EXPECT_EQ(range.clamp(0), 30'000u);
    EXPECT_EQ(range.clamp(144'300'000), 74'800'000u);
    EXPECT_EQ(range.clamp(7'100'000), 7'100'000u);
}

// The sub-command byte, when given, goes straight after the command and before the data. With no
// sub-command and no data, the frame is the shortest the format allows.
TEST(BuildFrame, WithAndWithoutSubCommand) {
    const std::uint8_t data[] = {0x01, 0x28};
    EXPECT_EQ(build_frame(0x94, 0x14, 0x01, data), to_radio({0x14, 0x01, 0x01, 0x28}));
    EXPECT_EQ(build_frame(0xA4, 0x03, std::nullopt), to_radio({0x03}, 0xA4));
    EXPECT_EQ(build_frame(0x94, 0x03, std::nullopt).size(), kMinFrameLength);
}

// Each byte holds two digits, the low digit in the low nibble. 1,296,123,456 therefore starts with
// 56 (units 6, tens 5) and ends with 12 (100 MHz digit 2, GHz digit 1). 9,999,999,999 fills all
// ten digits.
TEST(FrequencyBcd, EncodesLeastSignificantByteFirst) {
    struct Row {
        std::uint64_t hz;
        std::array<std::uint8_t, 5> bcd;
    };
    const Row rows[] = {
        {14'074'000, {0x00, 0x40, 0x07, 0x14, 0x00}},
        {7'100'000, {0x00, 0x00, 0x10, 0x07, 0x00}},
        {0, {0x00, 0x00, 0x00, 0x00, 0x00}},
        {1'296'123'456, {0x56, 0x34, 0x12, 0x96, 0x12}},
        {9'999'999'999, {0x99, 0x99, 0x99, 0x99, 0x99}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.hz);
        EXPECT_EQ(frequency_to_bcd(row.hz), row.bcd);
        EXPECT_EQ(bcd_to_frequency(row.bcd), row.hz);
    }
}

TEST(FrequencyBcd, EdgeInputs) {
    // Digits above the tenth are dropped, not carried.
    EXPECT_EQ(frequency_to_bcd(12'345'678'901), (std::array<std::uint8_t, 5>{0x01, 0x89, 0x67, 0x45, 0x23}));
    // Fewer than five bytes read as zero digits; more than five are ignored.
    EXPECT_EQ(bcd_to_frequency(std::array<std::uint8_t, 2>{0x00, 0x25}), 2'500u);
    // The sixth byte, 99, plays no part.
    EXPECT_EQ(bcd_to_frequency(std::array<std::uint8_t, 6>{0x00, 0x00, 0x10, 0x07, 0x00, 0x99}), 7'100'000u);
    EXPECT_EQ(bcd_to_frequency({}), 0u);
    // Nibbles are not checked: A in the 1 Hz place counts as ten.
    EXPECT_EQ(bcd_to_frequency(std::array<std::uint8_t, 1>{0x0A}), 10u);
}

// The first byte holds the hundreds and the second the tens and units, so 128 becomes 01 28.
TEST(LevelBcd, EncodesHundredsThenTwoDigits) {
    struct Row {
        std::uint8_t level;
        std::array<std::uint8_t, 2> bcd;
    };
    for (const auto& row : {Row{255, {0x02, 0x55}}, Row{128, {0x01, 0x28}}, Row{0, {0x00, 0x00}},
                            Row{99, {0x00, 0x99}}, Row{100, {0x01, 0x00}}, Row{7, {0x00, 0x07}}}) {
        SCOPED_TRACE(int{row.level});
        EXPECT_EQ(level_to_bcd(row.level), row.bcd);
        EXPECT_EQ(bcd_to_level(row.bcd), row.level);
    }
}

// Bytes are read as two-digit groups, and a result above 255 becomes 255. 02 56 would be 256, and
// the twelve 99 bytes would overflow, so both give 255. Leading 00 bytes add nothing, and an empty
// run is 0. For FF, each F counts as fifteen: 15 × 10 + 15 = 165.
TEST(LevelBcd, DecodesRunsOfAnyLengthAndCaps) {
    struct Row {
        Bytes bytes;
        std::uint8_t level;
    };
    const Row rows[] = {
        {{}, 0},
        {{0x45}, 45},
        {{0xFF}, 165},  // a single malformed byte is not capped, it cannot exceed a byte
        {{0x02, 0x55}, 255},
        {{0x02, 0x56}, 255},
        {{0x09, 0x99}, 255},
        {{0x00, 0x01, 0x28}, 128},
        {{0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99}, 255},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.bytes));
        EXPECT_EQ(bcd_to_level(row.bytes), row.level);
    }
}

// A fresh splitter for each test.
class Splitter : public ::testing::Test {
protected:
    void feed(const Bytes& bytes) { splitter.append(bytes); }
    FrameSplitter splitter;
};

// A lone FE is no preamble, so the junk's FE, 55 and FD do not end a frame. Everything before the
// real frame is removed when it is taken.
TEST_F(Splitter, JunkBeforeAFrameIsRemovedWithIt) {
    const auto frame = from_radio({0x03, 0x00, 0x40, 0x07, 0x14, 0x00});
    feed(concat({{0x12, 0xFE, 0x55, 0xFD, 0x00}, frame}));
    EXPECT_EQ(splitter.next_frame(), frame);
    EXPECT_EQ(splitter.buffered(), 0u);
    EXPECT_FALSE(splitter.next_frame());
}

TEST_F(Splitter, TwoFramesInOneReadComeOutInOrder) {
    const auto first = from_radio({0x03, 0x00, 0x40, 0x07, 0x14, 0x00});
    const auto second = from_radio({0xFB});
    feed(concat({first, second}));
    EXPECT_TRUE(splitter.has_complete_frame());
    EXPECT_EQ(splitter.next_frame(), first);
    EXPECT_EQ(splitter.next_frame(), second);
    EXPECT_FALSE(splitter.has_complete_frame());
    EXPECT_FALSE(splitter.next_frame());
}

// The radio's frame is nine bytes long. A cut at 1 splits the preamble, and a cut at 8 leaves only
// the FD for the second read.
TEST_F(Splitter, AFrameSplitOverReadsWaitsForItsEnd) {
    const auto frame = from_radio({0x14, 0x01, 0x01, 0x28});
    for (std::size_t cut : {1u, 2u, 5u, 8u}) {
        SCOPED_TRACE(cut);
        FrameSplitter s;
        s.append(std::span(frame).first(cut));
        EXPECT_FALSE(s.has_complete_frame());
        EXPECT_FALSE(s.next_frame());
        EXPECT_EQ(s.buffered(), cut);  // nothing is lost while waiting
        s.append(std::span(frame).subspan(cut));
        EXPECT_EQ(s.next_frame(), frame);
    }
}

// Without a preamble nothing is dropped, and the four bytes stay buffered until a frame is taken
// behind them.
TEST_F(Splitter, JunkWithoutPreambleStaysUntilAFrameArrives) {
    feed({0x01, 0xFE, 0x02, 0xFD});
    EXPECT_FALSE(splitter.next_frame());
    EXPECT_EQ(splitter.buffered(), 4u);
    const auto frame = from_radio({0xFA});
    feed(frame);
    EXPECT_EQ(splitter.next_frame(), frame);
    EXPECT_EQ(splitter.buffered(), 0u);
}

// FE FE FD is returned whole even though it holds no addresses, and the request after it comes out
// next.
TEST_F(Splitter, ShortFramesAreReturnedForTheCallerToDiscard) {
    feed({0xFE, 0xFE, 0xFD, 0xFE, 0xFE, 0x94, 0xE0, 0x03, 0xFD});
    EXPECT_EQ(splitter.next_frame(), (Bytes{0xFE, 0xFE, 0xFD}));
    EXPECT_EQ(splitter.next_frame(), to_radio({0x03}));
}

// Nothing is cut at exactly kSplitterLimit bytes. At 1025, the 3 junk bytes and the first FE go,
// leaving 1025 − 3 − 1 = 1021.
TEST_F(Splitter, UnendedPreambleIsCutBehindItsFirstFeOnceOver1024Bytes) {
    Bytes junk{0x11, 0x22, 0x33};
    feed(junk);
    feed({0xFE, 0xFE});
    Bytes filler(kSplitterLimit - junk.size() - 2, 0x42);  // exactly 1024 bytes buffered
    feed(filler);
    EXPECT_FALSE(splitter.next_frame());
    EXPECT_EQ(splitter.buffered(), kSplitterLimit);  // at the limit nothing is cut

    feed({0x42});  // 1025: junk and the first FE go
    EXPECT_FALSE(splitter.next_frame());
    EXPECT_EQ(splitter.buffered(), kSplitterLimit + 1 - junk.size() - 1);

    // The surviving FE no longer pairs up, so a later frame is found behind it.
    const auto frame = from_radio({0xFB});
    feed(frame);
    EXPECT_EQ(splitter.next_frame(), frame);
    EXPECT_EQ(splitter.buffered(), 0u);
}

// Noise (a wrong baud rate, another device on the port) that never makes a frame
// is held to the limit, however it arrives, and a frame after it is still found.
TEST_F(Splitter, BytesThatNeverMakeAFrameStayWithinTheLimit) {
    const std::vector<std::pair<const char*, Bytes>> noises{
        {"no preamble", Bytes(3000, 0x42)},
        {"a run of FE", Bytes(3000, 0xFE)},
        {"unended preambles", [] {
             Bytes b;
             for (int i = 0; i < 1000; ++i) b.insert(b.end(), {0xFE, 0xFE, 0x11});
             return b;
         }()},
    };
    for (const auto& [name, noise] : noises) {
        FrameSplitter s;
        for (std::size_t at = 0; at < noise.size(); at += 100) {
            s.append(std::span(noise).subspan(at, std::min<std::size_t>(100, noise.size() - at)));
            EXPECT_FALSE(s.next_frame()) << name;
            ASSERT_LE(s.buffered(), kSplitterLimit) << name;
        }
        // An end byte closes what is left of the noise (a frame the caller discards);
        // the radio's frame behind it comes out whole.
        const auto frame = from_radio({0xFB});
        s.append(Bytes{0xFD});
        s.append(frame);
        std::optional<Bytes> last;
        for (int i = 0; i < 3; ++i) {
            if (auto f = s.next_frame()) last = f;
        }
        EXPECT_EQ(last, frame) << name;
        EXPECT_EQ(s.buffered(), 0u) << name;
    }
}

// A reply to E0 from the radio counts as from the radio, and so does one whose destination is
// kBroadcastAddress. A frame to the radio from E0 is a client request, never a reply. A frame from
// another radio is neither. A five-byte frame with no command byte is neither, whichever way it is
// addressed.
TEST(AddressChecks, EchoesAreNeverRepliesAndClientsAreToldApart) {
    const std::uint8_t radio = 0x94;
    const auto reply = from_radio({0x03, 0x00, 0x40, 0x07, 0x14, 0x00});
    auto broadcast = reply;
    // Byte 2 is the destination address.
    broadcast[2] = kBroadcastAddress;
    const auto echo = to_radio({0x05, 0x00, 0x40, 0x07, 0x14, 0x00});
    const auto other_radio = from_radio({0xFB}, 0xA4);
    const Bytes too_short{0xFE, 0xFE, 0xE0, 0x94, 0xFD};
    const Bytes short_echo{0xFE, 0xFE, 0x94, 0xE0, 0xFD};

    struct Row {
        const char* name;
        const Bytes& frame;
        bool from_radio, client_request;
    };
    const Row rows[] = {
        {"reply", reply, true, false},       {"broadcast", broadcast, true, false},
        {"echo", echo, false, true},         {"other radio", other_radio, false, false},
        {"too short", too_short, false, false}, {"short echo", short_echo, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(is_from_radio(row.frame, radio), row.from_radio);
        EXPECT_EQ(is_client_request(row.frame, radio), row.client_request);
    }
}

}  // namespace
}  // namespace veltrana::comm
