// The simulator as the program sees it: over a real pseudo-terminal, spoken to
// with the program's encoder and understood with the program's decoder.
#include <algorithm>
#include <thread>
#include <variant>

#include <gtest/gtest.h>

#include "comm/command_catalogue.hpp"
#include "comm/cw_text.hpp"
#include "sim/radio_logic.hpp"
#include "sim/radio_simulator.hpp"
#include "sim/sim_client.hpp"

using namespace veltrana;
using namespace veltrana::comm;
using veltrana::sim::RadioSimulator;
using veltrana::sim::SimOptions;
using veltrana::sim::SimState;
using veltrana::sim::testing::SimClient;

namespace {

// The address every frame here is sent to. A simulator started with default options answers at it,
// and the IC-7300 row of the model table below has the same value.
constexpr std::uint8_t kAddr = 0x94;
// The frequency range handed to each decode_frame call here, 30'000 to 74'800'000 Hz. Every
// frequency these tests read back (7.1, 7.12345 and 14.074 MHz) lies inside it.
constexpr FrequencyRange kWindow{30'000, 74'800'000};

// Tells the radio's own frames apart from the echoes of what the client sent, which come back on
// the same port.
bool from_radio(const Bytes& f) { return is_from_radio(f, kAddr); }
// An acknowledgement is exactly six bytes: two preambles, two addresses, the reply code at index
// 4, then the end byte. A longer frame from the radio is a data reply and matches neither this nor
// is_nak.
bool is_ack(const Bytes& f) { return from_radio(f) && f.size() == 6 && f[4] == kReplyOk; }
bool is_nak(const Bytes& f) { return from_radio(f) && f.size() == 6 && f[4] == kReplyNg; }

// Each test calls start() before anything else. Until then `sim` is null and `client` is empty.
// `shared` is the one LinkShared that both the encoder and the decoder use, as the program's link
// does.
class SimulatorTest : public ::testing::Test {
protected:
    // The simulator has to exist before the client, because the client opens the pseudo-terminal
    // path that the simulator reports.
    void start(SimOptions options = {}) {
        auto started = RadioSimulator::start(std::move(options));
        ASSERT_TRUE(started.simulator) << started.error;
        sim = std::move(started.simulator);
        client.emplace(sim->port_path());
        ASSERT_TRUE(client->ok());
    }

    // Writes a command the way the link worker does (pauses left out).
    std::size_t send_command(const RadioCommand& command) {
        std::size_t frames = 0;
        for (const auto& step : encode_command(command, kAddr, shared)) {
            client->send(step.bytes);
            ++frames;
        }
        return frames;
    }

    // The decoded reply to one poll request.
    std::optional<RadioEvent> poll(PollRequest request) {
        client->send(poll_frame(request, kAddr));
        auto frames = client->until(from_radio);
        if (!frames) return std::nullopt;
        return decode_frame(frames->back(), shared, kWindow);
    }

    // Owned here so that the simulator, and with it the port, lives until the fixture is torn
    // down.
    std::unique_ptr<RadioSimulator> sim;
    std::optional<SimClient> client;
    LinkShared shared;
};

}  // namespace

// Every field gets its own value, so a reply that reads the wrong field, or the wrong VFO, shows
// up as a mismatch.
TEST_F(SimulatorTest, AnswersEveryPollWithItsStateInTheLayoutTheDecoderReads) {
    SimState s;
    // The fields are frequency, mode, filter and data. B is selected below, so the frequency and
    // mode polls have to report B, not A.
    s.vfo_b = {7'123'450, 0x03, 2, false};
    s.vfo_b_selected = true;
    s.split = true;
    s.af_gain = 1, s.rf_gain = 2, s.squelch = 3, s.rf_power = 4, s.mic_gain = 5, s.comp_level = 6;
    s.monitor_level = 7, s.nb_level = 8, s.nr_level = 9, s.usb_rx_level = 200, s.usb_tx_level = 255;
    s.preamp = 2, s.agc = 3, s.attenuator = true, s.tuner = true, s.noise_blanker = true, s.noise_reduction = true;
    s.auto_notch = true;
    // The span reply gives the full width, twice the half span: 250'000 is read back as 500'000.
    s.scope_half_span = 250'000;
    // squelch_open is reported through MeterSquelch as 1. KeySpeed, CompSwitch and TransmitState
    // are never set here, so their expected replies (85, 0, false) come from the default state.
    s.squelch_open = true, s.s_meter = 120, s.po_meter = 130, s.swr_meter = 40, s.alc_meter = 50, s.comp_meter = 60;
    SimOptions options;
    options.initial_state = s;
    start(options);

    using P = PollRequest;
    const std::vector<std::pair<PollRequest, RadioEvent>> cases = {
        {P::Frequency, ev::Frequency{7'123'450}},
        {P::Mode, ev::Mode{2, 0x03, false}},
        {P::Vfo, ev::ActiveVfo{true}},
        {P::Split, ev::Split{true}},
        {ValueId::AfGain, ev::Value{ValueId::AfGain, 1}},
        {ValueId::RfGain, ev::Value{ValueId::RfGain, 2}},
        {ValueId::Squelch, ev::Value{ValueId::Squelch, 3}},
        {ValueId::RfPower, ev::Value{ValueId::RfPower, 4}},
        {ValueId::MicGain, ev::Value{ValueId::MicGain, 5}},
        {ValueId::CompLevel, ev::Value{ValueId::CompLevel, 6}},
        {ValueId::MonitorLevel, ev::Value{ValueId::MonitorLevel, 7}},
        {ValueId::NbLevel, ev::Value{ValueId::NbLevel, 8}},
        {ValueId::NrLevel, ev::Value{ValueId::NrLevel, 9}},
        {ValueId::UsbRxLevel, ev::Value{ValueId::UsbRxLevel, 200}},
        {ValueId::UsbTxLevel, ev::Value{ValueId::UsbTxLevel, 255}},
        {ValueId::Preamp, ev::Value{ValueId::Preamp, 2}},
        {ValueId::Agc, ev::Value{ValueId::Agc, 3}},
        {ValueId::Attenuator, ev::Value{ValueId::Attenuator, true}},
        {ValueId::Tuner, ev::Value{ValueId::Tuner, true}},
        {ValueId::NoiseBlanker, ev::Value{ValueId::NoiseBlanker, true}},
        {ValueId::NoiseReduction, ev::Value{ValueId::NoiseReduction, true}},
        {ValueId::AutoNotch, ev::Value{ValueId::AutoNotch, 1}},
        {ValueId::KeySpeed, ev::Value{ValueId::KeySpeed, 85}},
        {ValueId::CompSwitch, ev::Value{ValueId::CompSwitch, 0}},
        {P::ScopeSpan, ev::ScopeSpan{500'000}},
        {P::TransmitState, ev::Transmitting{false}},
        {ValueId::MeterSquelch, ev::Value{ValueId::MeterSquelch, 1}},
        {ValueId::MeterS, ev::Value{ValueId::MeterS, 120}},
        {ValueId::MeterPo, ev::Value{ValueId::MeterPo, 130}},
        {ValueId::MeterSwr, ev::Value{ValueId::MeterSwr, 40}},
        {ValueId::MeterAlc, ev::Value{ValueId::MeterAlc, 50}},
        {ValueId::MeterComp, ev::Value{ValueId::MeterComp, 60}},
    };
    for (const auto& [request, expected] : cases) {
        const auto event = poll(request);
        // Combines the request's kind and value into one number, so that a failing row can be told
        // apart in the trace.
        SCOPED_TRACE(static_cast<int>(request.kind) * 100 + static_cast<int>(request.value));
        ASSERT_TRUE(event);
        EXPECT_EQ(*event, expected);
    }
}

// All commands are written back to back without waiting. The acknowledgements are counted
// afterwards, so the simulator has to keep up with a burst.
TEST_F(SimulatorTest, AppliesAndAcknowledgesEverySetCommand) {
    start();
    const SimState before = sim->state();
    const std::vector<RadioCommand> commands = {
        cmd::SetFrequency{7'074'000},
        cmd::SetMode{0x03, 2},
        cmd::SetDataMode{true},
        cmd::EqualizeVfo{},
        cmd::SelectVfo{true},
        cmd::SetFrequency{14'200'000},
        cmd::SwapVfo{},
        cmd::SetSplit{true},
        cmd::SetValue{ValueId::AfGain, 11},
        cmd::SetValue{ValueId::RfGain, 22},
        cmd::SetValue{ValueId::Squelch, 33},
        cmd::SetValue{ValueId::MicGain, 44},
        cmd::SetValue{ValueId::RfPower, 55},
        cmd::SetValue{ValueId::CompLevel, 66},
        cmd::SetValue{ValueId::MonitorLevel, 77},
        cmd::SetValue{ValueId::NbLevel, 88},
        cmd::SetValue{ValueId::NrLevel, 99},
        cmd::SetValue{ValueId::UsbRxLevel, 201},
        cmd::SetValue{ValueId::UsbTxLevel, 255},
        cmd::SetValue{ValueId::Preamp, 2},
        cmd::SetValue{ValueId::Attenuator, true},
        cmd::SetValue{ValueId::Agc, 3},
        cmd::SetValue{ValueId::Tuner, true},
        cmd::SetValue{ValueId::NoiseBlanker, true},
        cmd::SetValue{ValueId::NoiseReduction, true},
        cmd::SetValue{ValueId::AutoNotch, 1},
        cmd::SetScopeSpan{100'000},
        cmd::SetPtt{true},
    };
    std::size_t frames = 0;
    for (const auto& c : commands) frames += send_command(c);

    // The predicate sees every frame, echoes included. Any NG fails the test at once, and the wait
    // ends only when the acknowledgement count reaches the number of frames written, one per
    // frame.
    std::size_t acks = 0;
    const auto got = client->until([&](const Bytes& f) {
        EXPECT_FALSE(is_nak(f)) << "refused";
        return is_ack(f) && ++acks == frames;
    });
    ASSERT_TRUE(got) << acks << " of " << frames << " acknowledged";

    // Trace: A is tuned to 7.074 MHz with mode 0x03, filter 2 and data on. B becomes a copy of A
    // and is selected, then tuned to 14.2 MHz. The swap exchanges the two VFOs while the selection
    // stays on B, which gives the values below.
    SimState expected = before;
    expected.vfo_a = {14'200'000, 0x03, 2, true};  // B was a copy of A, then tuned; swapped back to A
    expected.vfo_b = {7'074'000, 0x03, 2, true};
    expected.vfo_b_selected = true;
    expected.split = true;
    expected.af_gain = 11, expected.rf_gain = 22, expected.squelch = 33, expected.mic_gain = 44;
    expected.rf_power = 55, expected.comp_level = 66, expected.monitor_level = 77, expected.nb_level = 88;
    expected.nr_level = 99, expected.usb_rx_level = 201, expected.usb_tx_level = 255;
    expected.preamp = 2, expected.attenuator = true, expected.agc = 3, expected.tuner = true;
    expected.noise_blanker = true, expected.noise_reduction = true, expected.auto_notch = true;
    // SetScopeSpan{100'000} is stored as a half span of 50'000, the inverse of the doubling seen
    // in the poll test.
    expected.scope_mode = 0, expected.scope_half_span = 50'000;
    expected.transmitting = true;
    EXPECT_EQ(sim->state(), expected);
}

// Selecting a VFO keeps both VFOs as they are; exchanging them keeps the selection.
// 25 and 26 read and set either VFO without selecting it.
TEST_F(SimulatorTest, SelectsExchangesAndReachesEachVfoLikeTheRadio) {
    // A and B differ in every field (frequency, mode, filter, data), so any copy between them is
    // visible.
    SimOptions options;
    options.initial_state.vfo_a = {14'074'000, 0x01, 1, false};
    options.initial_state.vfo_b = {7'100'000, 0x00, 2, true};
    start(options);
    // The reply to one raw request, from the radio.
    const auto ask = [&](std::uint8_t command, std::vector<std::uint8_t> data) {
        // The raw frame has no subcommand. The first data byte is the VFO selector: 0x00 for the
        // selected VFO, 0x01 for the other one.
        client->send(build_frame(kAddr, command, std::nullopt, data));
        auto frames = client->until(from_radio);
        return frames ? frames->back() : Bytes{};
    };
    // The expected frame goes from the radio's address to the controller.
    const auto reply = [](std::initializer_list<std::uint8_t> body) {
        return sim::radio_frame(kControllerAddress, kAddr, std::vector<std::uint8_t>(body));
    };
    const auto vfos = [&] { return std::pair(sim->state().vfo_a, sim->state().vfo_b); };
    const auto both = vfos();

    send_command(cmd::SelectVfo{true});
    ASSERT_TRUE(client->until(is_ack));
    EXPECT_TRUE(sim->state().vfo_b_selected);
    EXPECT_EQ(vfos(), both) << "selecting moved a VFO's values";
    EXPECT_EQ(poll(PollRequest::Vfo), RadioEvent(ev::ActiveVfo{true}));
    EXPECT_EQ(poll(PollRequest::Frequency), RadioEvent(ev::Frequency{7'100'000}));
    // The frequency bytes hold two decimal digits each, lowest first: 00 00 10 07 00 reads
    // 7'100'000.
    EXPECT_EQ(ask(0x25, {0x00}), reply({0x25, 0x00, 0x00, 0x00, 0x10, 0x07, 0x00}));  // selected: B
    EXPECT_EQ(ask(0x25, {0x01}), reply({0x25, 0x01, 0x00, 0x40, 0x07, 0x14, 0x00}));  // the other: A
    // The mode reply is mode, data flag, then filter: 00 01 02 is B's {0x00, filter 2, data on}.
    EXPECT_EQ(ask(0x26, {0x00}), reply({0x26, 0x00, 0x00, 0x01, 0x02}));              // LSB, DATA, FIL2
    EXPECT_EQ(ask(0x26, {0x01}), reply({0x26, 0x01, 0x01, 0x00, 0x01}));              // USB, FIL1

    send_command(cmd::SwapVfo{});
    ASSERT_TRUE(client->until(is_ack));
    EXPECT_TRUE(sim->state().vfo_b_selected) << "exchanging changed the selection";
    EXPECT_EQ(vfos(), std::pair(both.second, both.first));
    EXPECT_EQ(poll(PollRequest::Frequency), RadioEvent(ev::Frequency{14'074'000}));

    // The other VFO set directly; split changes nothing but itself.
    EXPECT_TRUE(is_ack(ask(0x25, {0x01, 0x00, 0x00, 0x20, 0x14, 0x00})));  // 14.200 MHz into A
    EXPECT_TRUE(is_ack(ask(0x26, {0x01, 0x03, 0x00, 0x03})));              // CW, FIL3 into A
    // Taken after A was set directly, so the comparison shows that SetSplit touched nothing but
    // `split`.
    const SimState before_split = sim->state();
    send_command(cmd::SetSplit{true});
    ASSERT_TRUE(client->until(is_ack));
    SimState expected = before_split;
    expected.split = true;
    EXPECT_EQ(sim->state(), expected);
    EXPECT_EQ(sim->state().vfo_a, (sim::VfoSettings{14'200'000, 0x03, 3, false}));
    // Selectors other than 0x00 and 0x01 are refused.
    EXPECT_TRUE(is_nak(ask(0x25, {0x02})));
    EXPECT_TRUE(is_nak(ask(0x26, {0x01, 0x01, 0x00, 0x04})));  // no filter 4
}

// The order matters. The echo of each frame comes before any answer to it, and the frame addressed
// to 0xA4 is echoed but never answered, so exactly five frames arrive through the final NG.
TEST_F(SimulatorTest, EchoesEveryFrameFirstAndAnswersOnlyItsOwnAddress) {
    start();
    const Bytes request = build_frame(kAddr, 0x03, std::nullopt);
    const Bytes other_radio = build_frame(0xA4, 0x03, std::nullopt);
    // 0x55 with subcommand 0x01 is a command the simulator does not know, which is why it gets NG.
    const Bytes unknown = build_frame(kAddr, 0x55, 0x01);
    client->send(other_radio);
    client->send(request);
    client->send(unknown);
    const auto frames = client->until(is_nak);
    ASSERT_TRUE(frames);
    ASSERT_EQ(frames->size(), 5u);
    EXPECT_EQ((*frames)[0], other_radio);  // echoed, never answered
    EXPECT_EQ((*frames)[1], request);
    // Decoded with the default state, whose frequency is 14'074'000.
    EXPECT_EQ(decode_frame((*frames)[2], shared, kWindow), RadioEvent(ev::Frequency{14'074'000}));
    EXPECT_EQ((*frames)[3], unknown);
    EXPECT_TRUE(is_nak((*frames)[4]));
}

TEST_F(SimulatorTest, RefusesValuesTheRadioCannotTake) {
    start();
    const SimState before = sim->state();
    const std::vector<Bytes> refused = {
        build_frame(kAddr, 0x05, std::nullopt, std::vector<std::uint8_t>{0x00, 0x00, 0x00, 0x00, 0x02}),  // 200 MHz
        build_frame(kAddr, 0x06, 0x06, std::vector<std::uint8_t>{0x01}),                                  // no mode 06
        build_frame(kAddr, 0x16, 0x12, std::vector<std::uint8_t>{0x00}),                                  // AGC 0
        build_frame(kAddr, 0x27, 0x15, std::vector<std::uint8_t>{0x00, 0x00, 0x50, 0x01, 0x00, 0x00}),  // 15 kHz
    };
    // frame[4] is the command byte and names the refused frame in a failure message.
    for (const auto& frame : refused) {
        client->send(frame);
        const auto frames = client->until(from_radio);
        ASSERT_TRUE(frames);
        EXPECT_TRUE(is_nak(frames->back())) << static_cast<int>(frame[4]);
    }
    // A refused value must leave the state as it was, so nothing is applied in part.
    EXPECT_EQ(sim->state(), before);
}

// `divisions` is the byte each scope frame must carry at index 8 for this form of sweep.
struct SweepCase {
    bool wide;
    std::size_t points;
    std::uint8_t divisions;
};

// Lets gtest print a parameter by its point count instead of as raw bytes.
void PrintTo(const SweepCase& c, std::ostream* os) { *os << c.points << " points"; }

class SweepTest : public SimulatorTest, public ::testing::WithParamInterface<SweepCase> {};

TEST_P(SweepTest, StreamsSweepsThatAssembleToTheModelsWidth) {
    SimOptions options;
    options.wide_sweep = GetParam().wide;
    // Forty sweeps a second brings three sweeps well within the client's wait.
    options.sweeps_per_second = 40;
    // Read back as a span of 20'000, following the same doubling as in the poll test.
    options.initial_state.scope_half_span = 10'000;
    start(options);
    send_command(cmd::SetScope{true});

    std::vector<std::vector<std::uint8_t>> sweeps;
    std::optional<std::uint32_t> span;
    // Only frames from the radio with command 0x27 and subcommand 0x00 are scope frames. Only
    // ScopeData events add to `sweeps`, so the wait ends on the third decoded sweep however many
    // frames carry it.
    const auto got = client->until([&](const Bytes& f) {
        if (!from_radio(f) || f[4] != 0x27 || f[5] != 0x00) return false;
        EXPECT_EQ(f[8], GetParam().divisions);
        auto event = decode_frame(f, shared, kWindow);
        if (auto* s = event ? std::get_if<ev::ScopeSpan>(&*event) : nullptr) span = s->span_hz;
        if (auto* d = event ? std::get_if<ev::ScopeData>(&*event) : nullptr) sweeps.push_back(d->sweep);
        return sweeps.size() == 3;
    });
    ASSERT_TRUE(got);
    EXPECT_EQ(span, 20'000u);
    for (const auto& sweep : sweeps) {
        ASSERT_EQ(sweep.size(), GetParam().points);
        EXPECT_LE(*std::max_element(sweep.begin(), sweep.end()), 160);
        // A plausible picture: a floor well below the strongest signal.
        std::vector<std::uint8_t> sorted = sweep;
        std::sort(sorted.begin(), sorted.end());
        // The strongest point has to stand more than 40 above the median, which stands for the
        // noise floor.
        EXPECT_GT(sorted.back(), sorted[sorted.size() / 2] + 40);
    }
    EXPECT_NE(sweeps[0], sweeps[1]);  // the noise moves

    // The acknowledgement alone is not enough: the wait also needs scope_output to be false, so
    // that the sweep count is taken after the output has really stopped.
    send_command(cmd::SetScope{false});
    ASSERT_TRUE(client->until([&](const Bytes& f) { return is_ack(f) && !sim->state().scope_output; }));
    client->collect(100ms);  // what was already on its way
    // Sweeps already written before the stop are drained first. After that the count must not grow
    // for 300 ms.
    const auto after = sim->sweeps_sent();
    client->collect(300ms);
    EXPECT_EQ(sim->sweeps_sent(), after);
}

// Two forms of sweep: 475 points with 0x11, and 689 points with 0x15. The lambda gives each
// instance a readable name.
INSTANTIATE_TEST_SUITE_P(Forms, SweepTest,
                         ::testing::Values(SweepCase{false, 475, 0x11}, SweepCase{true, 689, 0x15}),
                         [](const auto& info) { return info.param.wide ? "Wide689" : "Normal475"; });

TEST_F(SimulatorTest, PowerOffSilencesItUntilAWakeUpBehindAPreambleRun) {
    SimOptions options;
    // The wake-up is checked against 350 ms, which leaves 50 ms of slack under this delay.
    options.power_on_delay = 400ms;
    start(options);
    send_command(cmd::SetPower{false});
    ASSERT_TRUE(client->until(is_ack));
    EXPECT_FALSE(sim->state().powered);

    const Bytes read_frequency = build_frame(kAddr, 0x03, std::nullopt);
    client->send(read_frequency);
    client->send(build_frame(kAddr, 0x18, 0x01));  // no preamble run: a sleeping radio misses it
    // While asleep the simulator neither echoes nor logs a change. The state stays unpowered.
    EXPECT_TRUE(client->collect(300ms).empty());  // not even an echo
    EXPECT_FALSE(sim->state().powered);

    const auto asked = SteadyClock::now();
    // Encoded the way the program sends it, which per the test's name puts a preamble run before
    // the wake-up. The single ack then has to take at least the power-on delay to arrive.
    send_command(cmd::SetPower{true});
    const auto woke = client->until(from_radio);
    ASSERT_TRUE(woke);
    EXPECT_GE(SteadyClock::now() - asked, 350ms);
    EXPECT_TRUE(is_ack(woke->back()));
    EXPECT_TRUE(sim->state().powered);

    client->send(read_frequency);
    const auto answer = client->until(from_radio);
    ASSERT_TRUE(answer);
    EXPECT_TRUE(decode_frame(answer->back(), shared, kWindow));
}

TEST_F(SimulatorTest, SilentRadioSendsNothingButStillLogs) {
    start();
    sim->set_silent(true);
    // The sequence taken before sending limits the log search to this frame.
    const auto from = sim->next_sequence();
    const Bytes request = build_frame(kAddr, 0x03, std::nullopt);
    client->send(request);
    EXPECT_TRUE(client->collect(300ms).empty());
    const auto logged = sim->wait_for_frame([&](const Bytes& f) { return f == request; }, 2s, from);
    ASSERT_TRUE(logged);

    sim->set_silent(false);
    client->send(request);
    EXPECT_TRUE(client->until(from_radio));
}

// After the port is dropped, reads may time out for a while. The loop keeps reading for up to 5 s
// until a read returns something other than Timeout, which has to be an Error with a message.
TEST_F(SimulatorTest, DroppedPortMakesTheProgramsReadFail) {
    start();
    sim->drop_port();
    platform::ReadResult r;
    const auto deadline = SteadyClock::now() + 5s;
    while (SteadyClock::now() < deadline && (r = client->read_once()).status == platform::ReadStatus::Timeout) {
    }
    EXPECT_EQ(r.status, platform::ReadStatus::Error);
    EXPECT_FALSE(r.error.empty());
}

TEST_F(SimulatorTest, LogKeepsArrivalOrderAndWaitsOnlyForNewFrames) {
    start();
    const Bytes a = build_frame(kAddr, 0x03, std::nullopt);
    const Bytes b = build_frame(kAddr, 0x04, std::nullopt);
    client->send(a);
    client->send(b);
    // Once b is logged, a has to be in the log before it, because the frames are kept in arrival
    // order.
    ASSERT_TRUE(sim->wait_for_frame([&](const Bytes& f) { return f == b; }, 5s));
    const auto log = sim->received_frames();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].bytes, a);
    EXPECT_LE(log[0].at, log[1].at);
    // Sequence numbers go up by one per frame, so `from` is the number the next frame will get.
    EXPECT_EQ(log[1].sequence, log[0].sequence + 1);

    // Frames before `from` do not count, even though they match.
    const auto from = sim->next_sequence();
    // `a` is already in the log, but its sequence is below `from`, so the wait times out.
    EXPECT_FALSE(sim->wait_for_frame([&](const Bytes& f) { return f == a; }, 200ms, from));
    client->send(a);
    const auto again = sim->wait_for_frame([&](const Bytes& f) { return f == a; }, 5s, from);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->sequence, from);
}

namespace {

// Each simulated radio answers at its own address, takes what it has and answers
// NG to what it lacks: the check the program's model table is measured against.
TEST(SimRadios, EachAnswersWhatItHasAndRefusesWhatItLacks) {
    // `taken` must be answered OK and `refused` NG. Each body starts at the command byte.
    struct Row {
        RadioModel model;
        std::uint8_t address;
        std::vector<Bytes> taken, refused;  // bodies of set commands
    };
    const Bytes hf{0x05, 0x00, 0x40, 0x07, 0x14, 0x00};       // 14.074 MHz
    const Bytes two_metres{0x05, 0x00, 0x00, 0x30, 0x44, 0x01};  // 144.300 MHz
    const Bytes vhf_gap{0x05, 0x00, 0x00, 0x00, 0x50, 0x02};     // 250 MHz
    const Bytes ic7300_usb{0x1A, 0x05, 0x00, 0x60, 0x01, 0x28};
    // The unselected VFO tuned directly: VFO B or A, or the sub receiver, which is not played.
    const Bytes other_hf{0x25, 0x01, 0x00, 0x40, 0x07, 0x14, 0x00};
    const Bytes other_two_metres{0x25, 0x01, 0x00, 0x00, 0x30, 0x44, 0x01};
    const Row rows[] = {
        {RadioModel::Ic7300,
         0x94,
         {hf, ic7300_usb, {0x11, 0x20}, {0x1C, 0x01, 0x01}, {0x27, 0x10, 0x01}, other_hf},
         {two_metres, {0x11, 0x10}}},
        {RadioModel::Ic705,
         0xA4,
         {hf, two_metres, {0x1A, 0x05, 0x01, 0x16, 0x01, 0x28}, {0x11, 0x20}, other_hf},
         {vhf_gap, ic7300_usb}},
        {RadioModel::Ic9700,
         0xA2,
         {two_metres, {0x11, 0x10}, {0x16, 0x02, 0x03}, {0x1A, 0x05, 0x01, 0x13, 0x01, 0x28}},
         {hf, {0x1C, 0x01, 0x01}, {0x11, 0x20}, ic7300_usb, other_two_metres}},
        {RadioModel::Ic7100,
         0x88,
         {hf, {0x11, 0x12}, {0x1A, 0x05, 0x00, 0x89, 0x01, 0x28}, {0x1C, 0x01, 0x01}, other_hf},
         {{0x27, 0x10, 0x01},
          {0x27, 0x11, 0x01},
          {0x27, 0x15, 0x00, 0x00, 0x50, 0x00, 0x00, 0x00},
          ic7300_usb,
          {0x05, 0x00, 0x00, 0x00, 0x96, 0x12}}},  // 1296 MHz
        {RadioModel::Ic7610,
         0x98,
         {hf, {0x11, 0x18}, {0x1A, 0x05, 0x00, 0x82, 0x01, 0x28}, {0x27, 0x10, 0x01}},
         {{0x05, 0x00, 0x00, 0x20, 0x70, 0x00}, ic7300_usb, other_hf}},  // 70.2 MHz
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(model_info(row.model).settings_text);
        EXPECT_EQ(sim::sim_radio(row.model).address, row.address);
        // Each call starts from a fresh SimState, so one command cannot make another one valid.
        // The result is the reply code, or 0 when the reply is not a single six-byte frame, and 0
        // fails both the OK and the NG checks.
        const auto answer = [&](const Bytes& body) {
            SimState state;
            Bytes frame{kPreamble, kPreamble, row.address, kControllerAddress};
            frame.insert(frame.end(), body.begin(), body.end());
            frame.push_back(kEndOfFrame);
            const auto replies = sim::answer_frame(state, frame, row.address, row.model);
            return replies.size() == 1 && replies[0].size() == 6 ? replies[0][4] : std::uint8_t{0};
        };
        for (const auto& body : row.taken) EXPECT_EQ(answer(body), kReplyOk) << int(body[0]) << " " << int(body[1]);
        for (const auto& body : row.refused) EXPECT_EQ(answer(body), kReplyNg) << int(body[0]) << " " << int(body[1]);
    }
}

}  // namespace

// The program's frames for the two modulation inputs, as each simulated radio takes
// and reports them: the model's own items, LAN (WLAN) its last value, nothing on the
// radios without a network input.
TEST(SimRadios, TakeAndReportTheModulationInputsOfTheirOwnItems) {
    // An unlimited range, so the decoder turns away no reply because of its range.
    const FrequencyRange any{0, UINT64_MAX};
    for (const auto& info : radio_models()) {
        SCOPED_TRACE(info.settings_text);
        LinkShared shared;
        // The encoder picks the model's own menu items from `shared.model`.
        shared.model = info.model;
        // One state for both inputs, so that the values set stay behind and can be checked after
        // the loop.
        SimState state;
        const auto answer = [&](const Bytes& frame) {
            return sim::answer_frame(state, frame, info.address, info.model);
        };
        for (const auto id : {ValueId::ModInputPhone, ValueId::ModInputData}) {
            const auto set = encode_command(cmd::SetValue{id, info.lan_mod_input}, info.address, shared);
            // A lan_mod_input of 0 marks a radio without a network input. For it the encoder
            // writes nothing, and another model's item is refused.
            if (info.lan_mod_input == 0) {
                EXPECT_TRUE(set.empty());
                // The IC-705's items are no menu item of these radios'.
                const Bytes foreign = build_frame(info.address, 0x1A, 0x05, Bytes{0x01, 0x19, 0x03});
                const auto replies = answer(foreign);
                ASSERT_EQ(replies.size(), 1u);
                EXPECT_EQ(replies[0][4], kReplyNg);
                continue;
            }
            ASSERT_EQ(set.size(), 1u);
            const auto replies = answer(set[0].bytes);
            ASSERT_EQ(replies.size(), 1u);
            EXPECT_EQ(replies[0][4], kReplyOk);
            const auto read = answer(poll_frame(id, info.address, info.model));
            ASSERT_EQ(read.size(), 1u);
            EXPECT_EQ(decode_frame(read[0], shared, any), RadioEvent(ev::Value{id, info.lan_mod_input}));
            // One past the last input is refused and changes nothing.
            Bytes beyond = set[0].bytes;
            // The byte before the end byte is the input's value. One past the last valid value has
            // to be refused.
            beyond[beyond.size() - 2] = static_cast<std::uint8_t>(info.lan_mod_input + 1);
            EXPECT_EQ(answer(beyond)[0][4], kReplyNg);
        }
        if (info.lan_mod_input != 0) {
            // The phone input is kept in `mod_input_off`, the data input in `mod_input_data`.
            EXPECT_EQ(state.mod_input_off, info.lan_mod_input);
            EXPECT_EQ(state.mod_input_data, info.lan_mod_input);
        }
    }
}

TEST(SimKeyer, EachSignLastsItsUnitsAtTheKeySpeed) {
    // E: one dot and the 3-unit gap; 0: five dashes; PARIS plus its word gap is 50 units.
    EXPECT_EQ(sim::morse_units('E'), 4u);
    EXPECT_EQ(sim::morse_units('0'), 22u);
    unsigned paris = 0;
    for (char c : std::string("PARIS ")) paris += sim::morse_units(c);
    EXPECT_EQ(paris, 50u);
    EXPECT_EQ(sim::morse_units('#'), 0u);
    // 20 WPM (14 0C 0085): a unit is 60 ms.
    EXPECT_EQ(sim::morse_duration('E', key_speed_level(20)), std::chrono::milliseconds(240));
    EXPECT_EQ(sim::morse_duration('E', key_speed_level(6)), std::chrono::milliseconds(800));
}

TEST_F(SimulatorTest, KeysWhileItSendsTheTextAndStopsAtOnce) {
    start();
    const auto transmitting = [&] {
        const auto event = poll(PollRequest::TransmitState);
        return event && std::get<ev::Transmitting>(*event).on;
    };
    // Each command and its acknowledgement, so that a poll's reply is the next frame.
    const auto command = [&](const RadioCommand& c) {
        send_command(c);
        const auto frames = client->until(from_radio);
        return frames && is_ack(frames->back());
    };
    ASSERT_TRUE(command(cmd::SetValue{comm::ValueId::KeySpeed, comm::key_speed_level(48)}));
    ASSERT_TRUE(command(cmd::SetBreakIn{1}));
    EXPECT_FALSE(transmitting());
    ASSERT_TRUE(command(cmd::SendCw{"cq test de f4abc"}));
    EXPECT_TRUE(transmitting());
    // 48 WPM is stored as level 255, the top of the range.
    EXPECT_EQ(sim->state().key_speed, 255);
    // The text is stored in upper case.
    EXPECT_EQ(sim->state().cw_received, "CQ TEST DE F4ABC");
    // Sent out at 48 WPM (about 2.6 s for these 16 signs): the transmitter drops then.
    const auto deadline = SteadyClock::now() + 10s;
    while (transmitting() && SteadyClock::now() < deadline) std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(transmitting());
    EXPECT_TRUE(sim->state().cw_pending.empty());

    // A long text cut short by 17 FF: off the air at the next look, the rest forgotten.
    ASSERT_TRUE(command(cmd::SetValue{comm::ValueId::KeySpeed, comm::key_speed_level(6)}));
    ASSERT_TRUE(command(cmd::SendCw{"TEST TEST TEST"}));
    EXPECT_TRUE(transmitting());
    ASSERT_TRUE(command(cmd::StopCw{}));
    EXPECT_FALSE(transmitting());
    EXPECT_TRUE(sim->state().cw_pending.empty());
    // Counts stop commands. The one before it ended at the end of its text and is not counted.
    EXPECT_EQ(sim->state().cw_stops, 1u);

    // Without break-in the keyer sounds only the side tone.
    ASSERT_TRUE(command(cmd::SetBreakIn{0}));
    // Acknowledged like any send, but without break-in the transmit state stays off.
    ASSERT_TRUE(command(cmd::SendCw{"E"}));
    EXPECT_FALSE(transmitting());
    // A frame with a byte the keyer has no sign for is refused whole.
    client->send(build_frame(kAddr, 0x17, std::nullopt, std::vector<std::uint8_t>{'A', '#'}));
    const auto frames = client->until(from_radio);
    ASSERT_TRUE(frames);
    EXPECT_TRUE(is_nak(frames->back()));
}

TEST_F(SimulatorTest, ReadIdAnswersFromItsAddressWithItsModelsId) {
    SimOptions options;
    // An address other than the model's own, so the reply shows which byte follows the option and
    // which follows the model.
    options.address = 0x70;
    start(options);
    client->send(build_frame(0x70, 0x19, 0x00));
    const auto frames = client->until([](const Bytes& f) { return is_from_radio(f, 0x70); });
    ASSERT_TRUE(frames);
    // The frame is sent from 0x70 to the controller 0xE0, while the id byte after 19 00 stays
    // 0x94, the model's own.
    EXPECT_EQ(frames->back(), (Bytes{0xFE, 0xFE, 0xE0, 0x70, 0x19, 0x00, 0x94, 0xFD}));
}

#ifndef _WIN32
TEST_F(SimulatorTest, HearsOnlyAtItsOwnRate) {
    SimOptions options;
    options.baud = 19200;
    // At a different rate the bytes arrive garbled, so no frame is recognised and none is logged.
    start(options);  // the client opens at 115200
    client->send(poll_frame(PollRequest::Frequency, kAddr));
    EXPECT_TRUE(client->collect(300ms).empty());  // not even the echo: noise to it
    EXPECT_TRUE(sim->received_frames().empty());

    // The first client is closed before a second one opens the same port at the simulator's rate.
    client.reset();
    SimClient right(sim->port_path(), 19200);
    right.send(poll_frame(PollRequest::Frequency, kAddr));
    EXPECT_TRUE(right.until(from_radio));
}
#endif
