// The rigctld request lines and their replies, on the mirror alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comm/rigctl_protocol.hpp"

namespace veltrana::comm::rigctl {
namespace {

// Frequencies outside 30 kHz to 74.8 MHz are refused; the dump_state test shows these bounds as
// its first range.
constexpr FrequencyRange kWindow{30'000, 74'800'000};

// One request line, its exact reply and the commands it must produce, in order.
struct Case {
    const char* line;
    std::string reply;
    std::vector<RadioCommand> commands;
};

// Each case starts from a fresh mirror, whose defaults read 14074000 Hz, USB with 3000 Hz
// passband, VFOA, no split and not transmitting.
TEST(RigctlProtocol, AnswersEachRequestFromAFreshMirror) {
    const std::vector<Case> cases{
        {"f", "14074000\n", {}},
        {"\\get_freq", "14074000\n", {}},
        {"+f", "get_freq:\nFrequency: 14074000\nRPRT 0\n", {}},
        {";m", "get_mode:;Mode: USB;Passband: 3000;RPRT 0\n", {}},
        {"m", "USB\n3000\n", {}},
        {"v", "VFOA\n", {}},
        {"s", "0\nVFOA\n", {}},
        {"t", "0\n", {}},
        {"\\get_powerstat", "1\n", {}},
        {"\\chk_vfo", "0\n", {}},
        {"\\get_lock_mode", "0\n", {}},
        {"F 7100000", "RPRT 0\n", {cmd::SetFrequency{7'100'000}}},
        {"F7074000", "RPRT 0\n", {cmd::SetFrequency{7'074'000}}},
        {"\\set_freq 7.0745e6", "RPRT 0\n", {cmd::SetFrequency{7'074'500}}},
        {"+F 3573000", "set_freq: 3573000\nRPRT 0\n", {cmd::SetFrequency{3'573'000}}},
        {"M PKTUSB 2400", "RPRT 0\n", {cmd::SetMode{0x01, 2}, cmd::SetDataMode{true}}},
        {"M LSB 0", "RPRT 0\n", {cmd::SetMode{0x00, 2}, cmd::SetDataMode{false}}},
        {"M CW 250", "RPRT 0\n", {cmd::SetMode{0x03, 3}, cmd::SetDataMode{false}}},
        {"M FM -1", "RPRT 0\n", {cmd::SetMode{0x05, 1}, cmd::SetDataMode{false}}},
        {"V VFOB", "RPRT 0\n", {cmd::SelectVfo{true}}},
        {"S 1 VFOB", "RPRT 0\n", {cmd::SetSplit{true}}},
        {"T 1", "RPRT 0\n", {cmd::SetPtt{true}}},
        {"i", "14074000\n", {}},
        {"x", "USB\n3000\n", {}},
        {"\\get_vfo_info VFOB", "14074000\nUSB\n3000\n0\n0\n", {}},
        {"I 14076000", "RPRT 0\n", {cmd::SelectVfo{true}, cmd::SetFrequency{14'076'000}, cmd::SelectVfo{false}}},
        {"X PKTUSB 0", "RPRT 0\n",
         {cmd::SelectVfo{true}, cmd::SetMode{0x01, 2}, cmd::SetDataMode{true}, cmd::SelectVfo{false}}},
        {"I 144000000", "RPRT -1\n", {}},
        {"X CW", "RPRT -1\n", {}},
        {"\\set_ptt 0", "RPRT 0\n", {cmd::SetPtt{false}}},
        {"b CQ TEST", "RPRT 0\n", {cmd::SendCw{"CQ TEST"}}},
        {"bcq  de f4abc", "RPRT 0\n", {cmd::SendCw{"CQ  DE F4ABC"}}},
        {"\\send_morse  73 tu ", "RPRT 0\n", {cmd::SendCw{"73 TU"}}},
        {"+\\send_morse 5NN", "send_morse: 5NN\nRPRT 0\n", {cmd::SendCw{"5NN"}}},
        {"\\stop_morse", "RPRT 0\n", {cmd::StopCw{}}},
        {"b", "RPRT -1\n", {}},
        {"b #*", "RPRT -1\n", {}},
        // Refused: nothing reaches the radio.
        {"F 144300000", "RPRT -1\n", {}},
        {"F 7100000abc", "RPRT -1\n", {}},
        {"F", "RPRT -1\n", {}},
        {"F nan", "RPRT -1\n", {}},
        {"+F -5", "set_freq: -5\nRPRT -1\n", {}},
        {"M FOO 2400", "RPRT -1\n", {}},
        {"M USB -7", "RPRT -1\n", {}},
        {"M USB", "RPRT -1\n", {}},
        {"V VFOC", "RPRT -1\n", {}},
        {"S 2 VFOB", "RPRT -1\n", {}},
        {"T 4", "RPRT -1\n", {}},
        {"l STRENGTH", "RPRT -11\n", {}},  // no reading yet
        {"l FOO", "RPRT -1\n", {}},
        {"\\set_powerstat 0", "RPRT -11\n", {}},
        {"zz", "RPRT -4\n", {}},
        {"\\get_foo", "RPRT -4\n", {}},
        {"\x01\x02\xff", "RPRT -4\n", {}},
        {"   ", "", {}},
    };
    // The trace names the failing line; every case also checks close stays false.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        RigMirror mirror;
        const Answer answer = answer_line(c.line, mirror, kWindow);
        EXPECT_EQ(answer.reply, c.reply);
        EXPECT_EQ(answer.commands, c.commands);
        EXPECT_FALSE(answer.close);
    }
}

// One mirror runs through the whole test, so each set is read back from it at once.
TEST(RigctlProtocol, ASetIsReadBackAtOnceAndEventsMoveTheMirror) {
    RigMirror mirror;
    (void)answer_line("F 7100000", mirror, kWindow);
    (void)answer_line("M PKTLSB 1800", mirror, kWindow);
    (void)answer_line("S 1 VFOB", mirror, kWindow);
    EXPECT_EQ(answer_line("f", mirror, kWindow).reply, "7100000\n");
    EXPECT_EQ(answer_line("m", mirror, kWindow).reply, "PKTLSB\n1800\n");
    EXPECT_EQ(answer_line("s", mirror, kWindow).reply, "1\nVFOB\n");
    // The transmitting VFO's values stay apart from the receiving one's, whichever is selected.
    EXPECT_EQ(answer_line("I 7110000", mirror, kWindow).commands,
              (std::vector<RadioCommand>{cmd::SelectVfo{true}, cmd::SetFrequency{7'110'000}, cmd::SelectVfo{false}}));
    (void)answer_line("X CW 500", mirror, kWindow);
    EXPECT_EQ(answer_line("i", mirror, kWindow).reply, "7110000\n");
    EXPECT_EQ(answer_line("+x", mirror, kWindow).reply, "get_split_mode:\nTX Mode: CW\nTX Passband: 500\nRPRT 0\n");
    EXPECT_EQ(answer_line("f", mirror, kWindow).reply, "7100000\n");
    EXPECT_EQ(answer_line("v", mirror, kWindow).reply, "VFOA\n");
    (void)answer_line("V VFOB", mirror, kWindow);
    EXPECT_EQ(answer_line("i", mirror, kWindow).reply, "7110000\n");
    // With VFOB already selected the set goes straight to it, with no SelectVfo around it.
    EXPECT_EQ(answer_line("I 7120000", mirror, kWindow).commands,
              (std::vector<RadioCommand>{cmd::SetFrequency{7'120'000}}));
    (void)answer_line("V VFOA", mirror, kWindow);

    // Radio events overwrite what the earlier sets put in the mirror.
    apply_update(mirror, RadioEvent{ev::Frequency{21'074'000}});
    // Filter 1 of CW reads back as a 1200 Hz passband.
    apply_update(mirror, RadioEvent{ev::Mode{1, 0x03, false}});
    apply_update(mirror, RadioEvent{ev::Transmitting{true}});
    apply_update(mirror, RadioEvent{ev::Split{false}});
    EXPECT_EQ(answer_line("f", mirror, kWindow).reply, "21074000\n");
    EXPECT_EQ(answer_line("m", mirror, kWindow).reply, "CW\n1200\n");
    EXPECT_EQ(answer_line("t", mirror, kWindow).reply, "1\n");
    EXPECT_EQ(answer_line("s", mirror, kWindow).reply, "0\nVFOA\n");

    // Keeping the filter keeps only one the radio has.
    apply_update(mirror, RadioEvent{ev::Mode{0, 0x01, false}});
    // The event's filter 0 is not one the radio has, so keeping the filter with -1 sends filter 1.
    EXPECT_EQ(answer_line("M USB -1", mirror, kWindow).commands.front(), (RadioCommand{cmd::SetMode{0x01, 1}}));

    // S0, S9 and S9+60 dB on the radio's meter scale.
    for (auto [level, db] : {std::pair{0, -54}, std::pair{120, 0}, std::pair{241, 60}, std::pair{255, 60}}) {
        apply_update(mirror, RadioEvent{ev::Value{ValueId::MeterS, static_cast<std::uint8_t>(level)}});
        // 255 lies past 241 and still reads +60 dB.
        EXPECT_EQ(answer_line("l STRENGTH", mirror, kWindow).reply, std::to_string(db) + "\n") << level;
    }
    // A transmit meter is not the S-meter.
    apply_update(mirror, RadioEvent{ev::Value{ValueId::MeterPo, 7}});
    // The S level of 255 set above survives the transmit meter update.
    EXPECT_EQ(answer_line("l RAWSTR", mirror, kWindow).reply, "255\n");
    apply_update(mirror, RadioEvent{ev::Value{ValueId::RfPower, 51}});
    // 51 of 255 is exactly 0.2, printed with six decimals.
    EXPECT_EQ(answer_line("+l RFPOWER", mirror, kWindow).reply, "get_level: RFPOWER\n0.200000\nRPRT 0\n");
}

TEST(RigctlProtocol, MorseOnARadioWithoutTheKeyerIsNotAvailable) {
    RigMirror mirror;
    // Without the keyer, sending and stopping Morse both answer -11 and send nothing.
    mirror.keyer = false;
    for (const char* line : {"b CQ", "\\stop_morse"}) {
        const Answer answer = answer_line(line, mirror, kWindow);
        EXPECT_EQ(answer.reply, "RPRT -11\n") << line;
        EXPECT_TRUE(answer.commands.empty()) << line;
    }
}

TEST(RigctlProtocol, QuitClosesAndDumpStateEndsWithDone) {
    RigMirror mirror;
    // Both the short and long quit commands ask the caller to close.
    EXPECT_TRUE(answer_line("q", mirror, kWindow).close);
    EXPECT_TRUE(answer_line("\\quit", mirror, kWindow).close);
    const std::string dump = answer_line("\\dump_state", mirror, kWindow).reply;
    // The dump opens with three fixed lines and then the window as floats.
    EXPECT_EQ(dump.rfind("1\n2\n0\n30000.000000 74800000.000000 ", 0), 0u) << dump;
    EXPECT_NE(dump.find("\nptt_type=0x1\n"), std::string::npos);
    EXPECT_TRUE(dump.ends_with("\ndone\n"));
    // The oldest clients read each line into 96 bytes.
    std::size_t start = 0;
    // Every dump line must stay under 80 characters.
    for (std::size_t end; (end = dump.find('\n', start)) != std::string::npos; start = end + 1) {
        EXPECT_LT(end - start, 80u) << dump.substr(start, end - start);
    }
}

// Levels and functions come from the value table and the model: what the model lacks
// is not offered, a bad value is refused and sends nothing, a known value reads back.
TEST(RigctlProtocol, LevelsAndFunctionsFollowTheTableAndTheModel) {
    // The model offers no tuner; a noise blanker value of 1 and an SWR reading of 80 are preset.
    RigMirror mirror;
    mirror.model = RadioModel::Ic9700;  // no tuner
    mirror.values[static_cast<std::size_t>(ValueId::NoiseBlanker)] = 1;
    mirror.values[static_cast<std::size_t>(ValueId::MeterSwr)] = 80;
    // The cases share one mirror, so each set is read back by the next line: AF 0.5 becomes raw
    // 128 and reads 128/255 as 0.501961; KEYSPD 48 becomes raw 255 and reads back 48; SWR raw 80
    // reads 2.0; TUNER answers -11 on this model.
    const std::vector<Case> cases{
        {"L AF 0.5", "RPRT 0\n", {cmd::SetValue{ValueId::AfGain, 128}}},
        {"l AF", "0.501961\n", {}},
        {"L KEYSPD 48", "RPRT 0\n", {cmd::SetValue{ValueId::KeySpeed, 255}}},
        {"l KEYSPD", "48\n", {}},
        {"L COMP 0", "RPRT 0\n", {cmd::SetValue{ValueId::CompLevel, 0}}},
        {"U COMP 1", "RPRT 0\n", {cmd::SetValue{ValueId::CompSwitch, 1}}},
        {"u NB", "1\n", {}},
        {"u NR", "RPRT -11\n", {}},  // not read yet
        {"l SWR", "2.000000\n", {}},
        {"+l SWR", "get_level: SWR\n2.000000\nRPRT 0\n", {}},
        {"L AF 1.5", "RPRT -1\n", {}},
        {"L AF -0.1", "RPRT -1\n", {}},
        {"L AF x", "RPRT -1\n", {}},
        {"L KEYSPD 5", "RPRT -1\n", {}},
        {"L KEYSPD 20.5", "RPRT -1\n", {}},
        {"L SWR 0.5", "RPRT -1\n", {}},  // a meter is read only
        {"L FOO 1", "RPRT -1\n", {}},
        {"U NB 2", "RPRT -1\n", {}},
        {"U TUNER 1", "RPRT -11\n", {}},
        {"u TUNER", "RPRT -11\n", {}},
        {"U FOO 1", "RPRT -1\n", {}},
        {"L AF", "RPRT -1\n", {}},
        {"\\get_level ?", "AF RF SQL MICGAIN RFPOWER COMP MONITOR_GAIN KEYSPD RFPOWER_METER SWR ALC COMP_METER RAWSTR "
                           "STRENGTH \n", {}},
        {"\\get_func ?", "NB NR ANF COMP \n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const Answer a = answer_line(c.line, mirror, kWindow);
        EXPECT_EQ(a.reply, c.reply);
        EXPECT_EQ(a.commands, c.commands);
    }
    const std::string caps = answer_line("\\dump_caps", mirror, kWindow).reply;
    EXPECT_NE(caps.find("Get functions: NB NR ANF COMP \n"), std::string::npos) << caps;
    EXPECT_NE(caps.find("Set level: AF RF SQL MICGAIN RFPOWER COMP MONITOR_GAIN KEYSPD \n"), std::string::npos) << caps;
    // The dump's function and level sets: NB NR ANF COMP (no TUNER) and the levels with the meters.
    const std::string dump = answer_line("\\dump_state", mirror, kWindow).reply;
    // The exact run of six hex lines pins the dump's function and level sets for this model.
    EXPECT_NE(dump.find("\n0x306\n0x306\n0x2374017038\n0x2000017038\n0x0\n0x0\n"), std::string::npos) << dump;
}

// Lines end at CR or LF; empty lines are skipped and a partial line waits for the next read.
TEST(RigctlLineSplitter, CutsLinesAcrossReadsAndBoundsAFlood) {
    LineSplitter lines;
    const auto feed = [&](std::string_view text) {
        lines.append(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    };
    const auto take = [&] {
        std::vector<std::string> out;
        while (auto l = lines.next()) out.push_back(l->too_long ? "<too long>" : l->text);
        return out;
    };
    // "F 71" is held back until its end arrives.
    feed("f\r\nF 71");
    EXPECT_EQ(take(), (std::vector<std::string>{"f"}));
    feed("00000\n\n\rm\r");
    EXPECT_EQ(take(), (std::vector<std::string>{"F 7100000", "m"}));

    // A line of exactly the limit passes; one byte more is refused once, whatever its length.
    feed(std::string(kMaxLineLength, 'x') + "\n");
    EXPECT_EQ(take().at(0).size(), kMaxLineLength);
    // 400 KiB with no newline never lets the held text grow past the limit.
    for (int i = 0; i < 100; ++i) {
        feed(std::string(4096, 'y'));
        EXPECT_LE(lines.pending(), kMaxLineLength);
    }
    // The newline ends the overlong line, reported once as too long, and the next line reads
    // normally.
    feed("\nf\n");
    EXPECT_EQ(take(), (std::vector<std::string>{"<too long>", "f"}));
}

}  // namespace
}  // namespace veltrana::comm::rigctl
