// The simulated band: meters that move at every read within the model's band,
// transmit meters only while keyed, sweeps that differ, the same for one seed.
#include <algorithm>
#include <set>
#include <variant>

#include <gtest/gtest.h>

#include "comm/command_catalogue.hpp"
#include "sim/band_motion.hpp"
#include "sim/radio_logic.hpp"
#include "sim/radio_simulator.hpp"
#include "sim/sim_client.hpp"

using namespace veltrana;
using veltrana::sim::BandMotion;
using veltrana::sim::SimState;

namespace {

std::vector<int> s_readings(comm::RadioModel model, std::uint64_t seed, int count, const SimState& state = {}) {
    BandMotion band(model, seed);
    std::vector<int> out;
    for (int i = 0; i < count; ++i) out.push_back(band.next_s_meter(state));
    return out;
}

double mean(const std::vector<int>& v) {
    double sum = 0;
    for (int x : v) sum += x;
    return sum / static_cast<double>(v.size());
}

}  // namespace

TEST(BandMotion, TheSMeterWandersAFewSUnitsAroundEachModelsLevelTheSameForOneSeed) {
    using comm::RadioModel;
    for (const RadioModel model :
         {RadioModel::Ic7300, RadioModel::Ic705, RadioModel::Ic9700, RadioModel::Ic7100, RadioModel::Ic7610}) {
        SCOPED_TRACE(static_cast<int>(model));
        const auto& p = sim::band_profile(model);
        const auto readings = s_readings(model, 7, 2000);
        EXPECT_EQ(readings, s_readings(model, 7, 2000));
        EXPECT_NE(readings, s_readings(model, 8, 2000));
        // A reading a real radio could give: within the level's drift and the walk.
        const double low = std::max(0.0, p.s_level - p.level_drift - p.swing);
        const double high = p.s_level + p.level_drift + p.swing;
        int moved = 0;
        for (std::size_t i = 0; i < readings.size(); ++i) {
            ASSERT_GE(readings[i], low - 0.5);
            ASSERT_LE(readings[i], high + 0.5);
            if (i == 0) continue;
            EXPECT_LE(std::abs(readings[i] - readings[i - 1]), p.step + p.step / 6 + 1) << i;
            if (readings[i] != readings[i - 1]) ++moved;
        }
        EXPECT_GT(moved, 1800) << "a band's meter changes at nearly every read";
        // Several S-units (13 meter units each) are crossed over a while.
        const auto [lo, hi] = std::minmax_element(readings.begin(), readings.end());
        EXPECT_GE(*hi - *lo, 2 * 13);
    }
    // Each radio has its own band: the VHF one is quiet, the big HF receiver busy.
    EXPECT_LT(mean(s_readings(comm::RadioModel::Ic9700, 1, 2000)), mean(s_readings(comm::RadioModel::Ic7300, 1, 2000)));
    EXPECT_LT(mean(s_readings(comm::RadioModel::Ic7300, 1, 2000)), mean(s_readings(comm::RadioModel::Ic7610, 1, 2000)));
    // The preamp lifts the readings, the attenuator lowers them.
    SimState preamp, attenuated;
    preamp.preamp = 1;
    attenuated.attenuator = true;
    const auto plain = mean(s_readings(comm::RadioModel::Ic7300, 3, 500));
    EXPECT_GT(mean(s_readings(comm::RadioModel::Ic7300, 3, 500, preamp)), plain + 10);
    EXPECT_LT(mean(s_readings(comm::RadioModel::Ic7300, 3, 500, attenuated)), plain - 20);
}

TEST(BandMotion, TransmitMetersMoveWhileKeyedAndReadZeroOtherwise) {
    BandMotion band(comm::RadioModel::Ic7300, 5);
    SimState s;
    s.po_meter = s.swr_meter = s.alc_meter = s.comp_meter = 99;
    band.next_transmit_meters(s);
    EXPECT_EQ(std::vector<int>({s.po_meter, s.swr_meter, s.alc_meter, s.comp_meter}), std::vector<int>(4, 0));

    s.transmitting = true;
    s.rf_power = 255;
    s.comp_level = 128;
    std::set<int> po, swr, alc, comp;
    for (int i = 0; i < 200; ++i) {
        band.next_transmit_meters(s);
        po.insert(s.po_meter), swr.insert(s.swr_meter), alc.insert(s.alc_meter), comp.insert(s.comp_meter);
        ASSERT_LE(s.po_meter, 213);  // 100 % of the power
    }
    for (const auto* values : {&po, &swr, &alc, &comp}) EXPECT_GT(values->size(), 5u);
    EXPECT_GT(*po.rbegin(), 180);  // speech peaks near the full power set
    // At a quarter of the power, a quarter of the readings.
    s.rf_power = 64;
    int highest = 0;
    for (int i = 0; i < 200; ++i) {
        band.next_transmit_meters(s);
        highest = std::max<int>(highest, s.po_meter);
    }
    EXPECT_LE(highest, 54);
}

TEST(BandMotion, SweepsFloorAndSignalsChangeFromSweepToSweep) {
    BandMotion band(comm::RadioModel::Ic7300, 11), again(comm::RadioModel::Ic7300, 11);
    SimState s;
    std::set<int> floors, peaks;
    for (std::uint32_t n = 0; n < 100; ++n) {
        const auto motion = band.next_sweep();
        const auto twin = again.next_sweep();
        ASSERT_EQ(motion.floor_shift, twin.floor_shift);
        const auto points = sim::sweep_points(s, 475, n, motion);
        // The floor: the median of a sweep that is mostly noise.
        auto sorted = points;
        std::nth_element(sorted.begin(), sorted.begin() + 237, sorted.end());
        floors.insert(sorted[237]);
        peaks.insert(*std::max_element(points.begin(), points.end()));
        for (auto p : points) ASSERT_LE(p, 160);
    }
    EXPECT_GT(floors.size(), 5u);
    EXPECT_GT(peaks.size(), 10u);
}

// Through the port, as the program reads it: two reads, two readings.
TEST(BandMotion, TheSimulatorWithASeedAnswersEachMeterReadWithAFreshReading) {
    sim::SimOptions options;
    options.band_seed = 3;
    auto started = sim::RadioSimulator::start(options);
    ASSERT_TRUE(started.simulator) << started.error;
    sim::testing::SimClient client(started.simulator->port_path());
    ASSERT_TRUE(client.ok());
    comm::LinkShared shared;
    std::set<int> readings;
    for (int i = 0; i < 20; ++i) {
        client.send(comm::poll_frame(comm::PollRequest{comm::ValueId::MeterS}, 0x94));
        const auto frames = client.until([](const comm::Bytes& f) { return comm::is_from_radio(f, 0x94); });
        ASSERT_TRUE(frames);
        const auto event = comm::decode_frame(frames->back(), shared, {30'000, 74'800'000});
        ASSERT_TRUE(event && std::holds_alternative<comm::ev::Value>(*event));
        EXPECT_EQ(std::get<comm::ev::Value>(*event).id, comm::ValueId::MeterS);
        readings.insert(std::get<comm::ev::Value>(*event).value);
    }
    EXPECT_GT(readings.size(), 10u);
    // Unkeyed, the power meter reads 0 whatever the state held.
    EXPECT_EQ(started.simulator->state().po_meter, 0);
}
