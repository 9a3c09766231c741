// Finding the radio's rate and address on a real pseudo-terminal, the simulator
// set to what the operator's radio was set to.
#include "comm/radio_probe.hpp"

#include <gtest/gtest.h>

#include <set>

#include "sim/radio_simulator.hpp"

namespace veltrana::comm {
namespace {

using namespace std::chrono_literals;

// The probe walks these rates in list order, so 115200 is always tried first; the tests below
// count positions in this list.
const std::vector<std::uint32_t> kRates = {115200, 4800, 9600, 19200, 38400, 57600};

// Starts a simulator on a real pseudo-terminal with the given model, address and rate; a failed
// start is reported with the simulator's own error text.
std::unique_ptr<sim::RadioSimulator> simulator(std::optional<std::uint8_t> address, std::uint32_t baud,
                                               RadioModel model = RadioModel::Ic7300) {
    sim::SimOptions options;
    options.model = model;
    options.address = address;
    options.baud = baud;
    auto started = sim::RadioSimulator::start(options);
    EXPECT_TRUE(started.simulator) << started.error;
    return std::move(started.simulator);
}

TEST(RadioProbe, FindsAChangedAddressAtAnotherRate) {
    auto sim = simulator(0x70, 19200);
    std::vector<std::pair<std::uint32_t, bool>> tried;
    // Expected address 0x94 differs from the simulator's 0x70, so the first pass at the expected
    // address cannot succeed.
    ProbeConfig config{sim->port_path(), kRates, 0x94, 50ms};
    config.on_try = [&](std::uint32_t rate, bool every) { tried.emplace_back(rate, every); };
    const ProbeOutcome outcome = probe_radio(config);
    ASSERT_TRUE(outcome.found) << outcome.error;
    // The found record carries the rate, the address that answered, the expected address kept
    // alongside, and the model.
    EXPECT_EQ(*outcome.found, (ProbeFound{19200, 0x70, 0x94, RadioModel::Ic7300}));
    // The expected address at every rate first, then every address from the first rate on.
    ASSERT_EQ(tried.size(), 10u);
    // Trace: six rates with every=false fill tried[0..5], ending at 57600; the second pass
    // restarts at 115200 (tried[6]) and reaches 19200, the fourth rate, at tried[9], so ten tries
    // in all.
    EXPECT_EQ(tried[5], std::pair(57600u, false));
    EXPECT_EQ(tried[6], std::pair(115200u, true));
    EXPECT_EQ(tried.back(), std::pair(19200u, true));
}

TEST(RadioProbe, FindsTheExpectedAddressAtOnceAndTellsTheModel) {
    // The simulator keeps its own address here, and the result shows found and expected address
    // both 0x88.
    auto sim = simulator(std::nullopt, 9600, RadioModel::Ic7100);
    std::vector<std::uint32_t> tried;
    ProbeConfig config{sim->port_path(), kRates, 0x88, 50ms};
    config.on_try = [&](std::uint32_t rate, bool) { tried.push_back(rate); };
    const ProbeOutcome outcome = probe_radio(config);
    ASSERT_TRUE(outcome.found);
    EXPECT_EQ(*outcome.found, (ProbeFound{9600, 0x88, 0x88, RadioModel::Ic7100}));
    // The third rate answers at the expected address, so the probe stops there and never starts
    // the every-address pass.
    EXPECT_EQ(tried, (std::vector<std::uint32_t>{115200, 4800, 9600}));
}

TEST(RadioProbe, NoAnswerNoPortAndCancel) {
    auto sim = simulator(std::nullopt, 115200);
    // A silent simulator makes the probe run both passes to the end.
    sim->set_silent(true);
    ProbeConfig config{sim->port_path(), kRates, 0x94, 20ms};
    const ProbeOutcome silent = probe_radio(config);
    EXPECT_FALSE(silent.found);
    // No answer is not an error: found is empty and the error text stays empty.
    EXPECT_TRUE(silent.error.empty());
    // Every address was asked at every rate.
    std::set<std::uint8_t> asked;
    // Seven-byte frames with 0x19 at index 4 have the read_id_request shape; byte 2 is the address
    // asked.
    for (const auto& f : sim->received_frames())
        if (f.bytes.size() == 7 && f.bytes[4] == 0x19) asked.insert(f.bytes[2]);
    EXPECT_EQ(asked.size(), std::size_t{kHighestRadioAddress - kLowestRadioAddress + 1});

    const ProbeOutcome missing = probe_radio({"/nonexistent/ttyUSB9", kRates, 0x94, 20ms});
    EXPECT_FALSE(missing.found);
    EXPECT_EQ(missing.error.rfind("Erreur d'ouverture: ", 0), 0u) << missing.error;

    // The flag is set before the call, so the probe reports cancelled without finding anything.
    std::atomic<bool> cancel{true};
    config.cancel = &cancel;
    EXPECT_TRUE(probe_radio(config).cancelled);
}

TEST(RadioProbe, ReadIdAnswerIsTheRadiosFrameOnly) {
    EXPECT_EQ(read_id_request(0x70), (Bytes{0xFE, 0xFE, 0x70, 0xE0, 0x19, 0x00, 0xFD}));
    // An answer goes to 0xE0 from the radio; the pair is the sender's address and the id byte
    // after 0x19 00.
    const auto answer = read_id_answer(Bytes{0xFE, 0xFE, 0xE0, 0x70, 0x19, 0x00, 0x94, 0xFD});
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->first, 0x70);
    EXPECT_EQ(answer->second, 0x94);
    EXPECT_FALSE(read_id_answer(Bytes{0xFE, 0xFE, 0x70, 0xE0, 0x19, 0x00, 0xFD}));        // our own echo
    EXPECT_FALSE(read_id_answer(Bytes{0xFE, 0xFE, 0xE0, 0x70, 0x19, 0x01, 0x94, 0xFD}));  // another sub-command
    // A frame without the 0x19 00 sub-command is not a read-id answer.
    EXPECT_FALSE(read_id_answer(Bytes{0xFE, 0xFE, 0xE0, 0x70, 0xFA, 0xFD}));
    // An id the table knows maps to its model; an unknown id gives nullopt.
    EXPECT_EQ(model_with_id(0xA4), RadioModel::Ic705);
    EXPECT_FALSE(model_with_id(0x70));
}

}  // namespace
}  // namespace veltrana::comm
