// The radio's scope controls (27 12 to 27 1E): their frames per model, the
// replies decoded, and each one set and read back on the simulated radios.
#include <gtest/gtest.h>

#include "comm/command_catalogue.hpp"
#include "frame_bytes.hpp"
#include "sim/radio_logic.hpp"

namespace veltrana::comm {
namespace {

using testing::from_radio;
using testing::to_radio;

Bytes all_steps(const std::vector<WriteStep>& steps) {
    Bytes out;
    for (const auto& s : steps) out.insert(out.end(), s.bytes.begin(), s.bytes.end());
    return out;
}

Bytes encode_for(RadioModel model, const RadioCommand& command, bool sub = false) {
    LinkShared shared;
    shared.model = model;
    shared.scope_sub = sub;
    return all_steps(encode_command(command, model_info(model).address, shared));
}

using C = ScopeControl;

TEST(ScopeControlFrames, EachControlsBytesOnEachModel) {
    struct Row {
        RadioModel model;
        bool sub;
        RadioCommand command;
        Bytes expected;  // empty: the model has no such control, nothing is sent
    };
    constexpr auto k7300 = RadioModel::Ic7300, k705 = RadioModel::Ic705, k9700 = RadioModel::Ic9700,
                   k7100 = RadioModel::Ic7100, k7610 = RadioModel::Ic7610;
    const std::vector<Row> rows{
        {k7300, false, cmd::SetScopeControl{C::Mode, 1}, to_radio({0x27, 0x14, 0x00, 0x01})},
        {k7300, false, cmd::SetScopeControl{C::Edge, 3}, to_radio({0x27, 0x16, 0x00, 0x03})},
        {k7300, false, cmd::SetScopeControl{C::Hold, 1}, to_radio({0x27, 0x17, 0x00, 0x01})},
        {k7300, false, cmd::SetScopeControl{C::RefLevel, -105}, to_radio({0x27, 0x19, 0x00, 0x10, 0x50, 0x01})},
        {k7300, false, cmd::SetScopeControl{C::RefLevel, 200}, to_radio({0x27, 0x19, 0x00, 0x20, 0x00, 0x00})},
        {k7300, false, cmd::SetScopeControl{C::Speed, 2}, to_radio({0x27, 0x1A, 0x00, 0x02})},
        {k7300, false, cmd::SetScopeControl{C::DuringTx, 1}, to_radio({0x27, 0x1B, 0x01})},
        {k7300, false, cmd::SetScopeControl{C::Vbw, 1}, to_radio({0x27, 0x1D, 0x00, 0x01})},
        {k7300, false, cmd::SetScopeFixedEdges{6, 2, 14'000'000, 14'350'000},
         to_radio({0x27, 0x1E, 0x06, 0x02, 0x00, 0x00, 0x00, 0x14, 0x00, 0x00, 0x00, 0x35, 0x14, 0x00})},
        // Only the two-receiver models pick main or sub.
        {k7300, false, cmd::SetScopeControl{C::Receiver, 1}, {}},
        {k705, false, cmd::SetScopeControl{C::Dual, 1}, {}},
        {k705, false, cmd::SetScopeFixedEdges{17, 1, 430'000'000, 440'000'000},
         to_radio({0x27, 0x1E, 0x17, 0x01, 0x00, 0x00, 0x00, 0x30, 0x04, 0x00, 0x00, 0x00, 0x40, 0x04}, 0xA4)},
        {k9700, false, cmd::SetScopeControl{C::Receiver, 1}, to_radio({0x27, 0x12, 0x01}, 0xA2)},
        {k9700, false, cmd::SetScopeControl{C::Dual, 1}, to_radio({0x27, 0x13, 0x01}, 0xA2)},
        // With the sub scope chosen, the main/sub byte names it.
        {k9700, true, cmd::SetScopeControl{C::Mode, 1}, to_radio({0x27, 0x14, 0x01, 0x01}, 0xA2)},
        {k9700, true, cmd::SetScopeControl{C::RefLevel, 55}, to_radio({0x27, 0x19, 0x01, 0x05, 0x50, 0x00}, 0xA2)},
        {k9700, false, cmd::SetScopeFixedEdges{2, 1, 432'000'000, 433'000'000},
         to_radio({0x27, 0x1E, 0x02, 0x01, 0x00, 0x00, 0x00, 0x32, 0x04, 0x00, 0x00, 0x00, 0x33, 0x04}, 0xA2)},
        {k7610, true, cmd::SetScopeControl{C::Hold, 1}, to_radio({0x27, 0x17, 0x01, 0x01}, 0x98)},
        {k7610, false, cmd::SetScopeControl{C::RefLevel, -300}, to_radio({0x27, 0x19, 0x00, 0x30, 0x00, 0x01}, 0x98)},
        // Out of the model's bounds: not sent.
        {k7610, false, cmd::SetScopeControl{C::RefLevel, 150}, {}},
        {k7300, false, cmd::SetScopeControl{C::RefLevel, -250}, {}},
        {k7300, false, cmd::SetScopeControl{C::RefLevel, 12}, {}},  // not a 0.5 dB step
        {k7300, false, cmd::SetScopeControl{C::Edge, 5}, {}},
        {k7300, false, cmd::SetScopeControl{C::Mode, 4}, {}},
        {k7300, false, cmd::SetScopeFixedEdges{6, 1, 14'350'000, 14'000'000}, {}},  // edges reversed
        {k7300, false, cmd::SetScopeFixedEdges{6, 1, 14'000'000, 15'100'000}, {}},  // beyond its range
        {k7300, false, cmd::SetScopeFixedEdges{14, 1, 75'000'000, 76'000'000}, {}},  // no range 14
        {k7610, false, cmd::SetScopeFixedEdges{13, 1, 60'000'000, 61'000'000}, {}},
        // No scope at all.
        {k7100, false, cmd::SetScopeControl{C::Mode, 1}, {}},
        {k7100, false, cmd::ReadScopeControls{6, 1}, {}},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(encode_for(r.model, r.command, r.sub), r.expected)
            << model_info(r.model).settings_text << " command #" << r.command.index();
    }
}

TEST(ScopeControlFrames, TheReadBackAsksForEveryControlTheModelHas) {
    const Bytes single = encode_for(RadioModel::Ic7300, cmd::ReadScopeControls{6, 2});
    const Bytes expected_single = testing::concat({
        to_radio({0x27, 0x14, 0x00}), to_radio({0x27, 0x16, 0x00}), to_radio({0x27, 0x17, 0x00}),
        to_radio({0x27, 0x19, 0x00}), to_radio({0x27, 0x1A, 0x00}), to_radio({0x27, 0x1D, 0x00}),
        to_radio({0x27, 0x1B}), to_radio({0x27, 0x1E, 0x06, 0x02}),
    });
    EXPECT_EQ(single, expected_single);
    // Two receivers, the sub scope chosen: main/sub and dual first, then the sub's own values;
    // outside every range of edges no 27 1E.
    const Bytes dual = encode_for(RadioModel::Ic9700, cmd::ReadScopeControls{0, 1}, true);
    const Bytes expected_dual = testing::concat({
        to_radio({0x27, 0x12}, 0xA2), to_radio({0x27, 0x13}, 0xA2), to_radio({0x27, 0x14, 0x01}, 0xA2),
        to_radio({0x27, 0x16, 0x01}, 0xA2), to_radio({0x27, 0x17, 0x01}, 0xA2), to_radio({0x27, 0x19, 0x01}, 0xA2),
        to_radio({0x27, 0x1A, 0x01}, 0xA2), to_radio({0x27, 0x1D, 0x01}, 0xA2), to_radio({0x27, 0x1B}, 0xA2),
    });
    EXPECT_EQ(dual, expected_dual);
}

TEST(ScopeControlFrames, RepliesDecodeForTheChosenScopeOnly) {
    LinkShared shared;
    const FrequencyRange any{0, UINT64_MAX};
    const auto decode = [&](std::initializer_list<std::uint8_t> body) { return decode_frame(from_radio(body), shared, any); };
    EXPECT_EQ(decode({0x27, 0x14, 0x00, 0x03}), RadioEvent(ev::ScopeControl{C::Mode, 3}));
    EXPECT_EQ(decode({0x27, 0x16, 0x00, 0x04}), RadioEvent(ev::ScopeControl{C::Edge, 4}));
    EXPECT_EQ(decode({0x27, 0x19, 0x00, 0x12, 0x50, 0x01}), RadioEvent(ev::ScopeControl{C::RefLevel, -125}));
    EXPECT_EQ(decode({0x27, 0x19, 0x00, 0x00, 0x00, 0x00}), RadioEvent(ev::ScopeControl{C::RefLevel, 0}));
    EXPECT_EQ(decode({0x27, 0x1B, 0x01}), RadioEvent(ev::ScopeControl{C::DuringTx, 1}));
    EXPECT_EQ(decode({0x27, 0x1E, 0x06, 0x02, 0x00, 0x00, 0x00, 0x14, 0x00, 0x00, 0x00, 0x35, 0x14, 0x00}),
              RadioEvent(ev::ScopeFixedEdges{6, 2, 14'000'000, 14'350'000}));
    // The sub scope's value while the main one is shown, and cut frames: nothing.
    EXPECT_FALSE(decode({0x27, 0x17, 0x01, 0x01}));
    EXPECT_FALSE(decode({0x27, 0x19, 0x00, 0x12}));
    EXPECT_FALSE(decode({0x27, 0x1E, 0x06, 0x02, 0x00}));
    EXPECT_FALSE(decode({0x27, 0x12, 0x07}));
    // The radio reports the sub scope chosen: from then on the sub's values count.
    EXPECT_EQ(decode({0x27, 0x12, 0x01}), RadioEvent(ev::ScopeControl{C::Receiver, 1}));
    EXPECT_EQ(decode({0x27, 0x17, 0x01, 0x01}), RadioEvent(ev::ScopeControl{C::Hold, 1}));
    EXPECT_FALSE(decode({0x27, 0x17, 0x00, 0x01}));
}

TEST(ScopeControlFrames, AFixedModeSweepHeaderGivesItsEdges) {
    LinkShared shared;
    const FrequencyRange any{0, UINT64_MAX};
    // Header: main scope, division 01 of 11, fixed mode, lower edge 14.000 MHz, upper 14.350 MHz.
    const Bytes header = from_radio({0x27, 0x00, 0x00, 0x01, 0x11, 0x01, 0x00, 0x00, 0x00, 0x14, 0x00, 0x00, 0x00,
                                     0x35, 0x14, 0x00, 0x00});
    EXPECT_EQ(decode_frame(header, shared, any), RadioEvent(ev::ScopeWindow{14'000'000, 14'350'000}));
    // The sub receiver's sweep while the main one is shown: ignored.
    const Bytes other = from_radio({0x27, 0x00, 0x01, 0x01, 0x11, 0x01, 0x00, 0x00, 0x00, 0x14, 0x00, 0x00, 0x00,
                                    0x35, 0x14, 0x00, 0x00});
    EXPECT_FALSE(decode_frame(other, shared, any));
}

// Each control set on the simulated radio of each model, then read back through the
// program's own decoder: the simulator must take the bytes and report the new value.
TEST(ScopeControlFrames, EachModelsSimulatorTakesAndReportsEveryControl) {
    struct Set {
        C control;
        std::int16_t value;
    };
    const std::vector<Set> sets{{C::Mode, 1}, {C::Edge, 3},     {C::Hold, 1},     {C::RefLevel, -100},
                                {C::Speed, 0}, {C::DuringTx, 1}, {C::Vbw, 1},      {C::RefLevel, 95}};
    for (const auto model : {RadioModel::Ic7300, RadioModel::Ic705, RadioModel::Ic9700, RadioModel::Ic7610}) {
        SCOPED_TRACE(std::string(model_info(model).settings_text));
        const auto address = model_info(model).address;
        sim::SimState state;
        LinkShared shared;
        shared.model = model;
        const auto through_sim = [&](const RadioCommand& command) {
            std::vector<RadioEvent> events;
            std::size_t acks = 0;
            for (const auto& step : encode_command(command, address, shared)) {
                for (const auto& reply : sim::answer_frame(state, step.bytes, address, model)) {
                    if (reply.size() == 6 && reply[4] == 0xFB) ++acks;
                    if (auto e = decode_frame(reply, shared, FrequencyRange{0, UINT64_MAX})) events.push_back(*e);
                }
            }
            return std::make_pair(acks, events);
        };
        for (const auto& s : sets) {
            if (s.control == C::RefLevel && s.value > model_info(model).scope_controls.ref_highest) continue;
            EXPECT_EQ(through_sim(cmd::SetScopeControl{s.control, s.value}).first, 1u)
                << "control 27 " << std::hex << int(s.control);
        }
        // Fixed edges in the model's first range of edges, then all read back.
        const auto& first = model_info(model).scope_controls.edge_ranges.front();
        const std::uint64_t low = first.lowest + 10'000, high = first.lowest + 60'000;
        EXPECT_EQ(through_sim(cmd::SetScopeFixedEdges{1, 3, low, high}).first, 1u);
        const auto [acks, events] = through_sim(cmd::ReadScopeControls{1, 3});
        EXPECT_EQ(acks, 0u);
        const auto has = [&](const RadioEvent& e) { return std::find(events.begin(), events.end(), e) != events.end(); };
        EXPECT_TRUE(has(ev::ScopeControl{C::Mode, 1}));
        EXPECT_TRUE(has(ev::ScopeControl{C::Edge, 3}));
        EXPECT_TRUE(has(ev::ScopeControl{C::Hold, 1}));
        EXPECT_TRUE(has(ev::ScopeControl{C::RefLevel, 95}));
        EXPECT_TRUE(has(ev::ScopeControl{C::Speed, 0}));
        EXPECT_TRUE(has(ev::ScopeControl{C::DuringTx, 1}));
        EXPECT_TRUE(has(ev::ScopeControl{C::Vbw, 1}));
        EXPECT_TRUE(has(ev::ScopeFixedEdges{1, 3, low, high}));
        const bool two = model_info(model).scope_controls.main_sub;
        EXPECT_EQ(has(ev::ScopeControl{C::Receiver, 0}), two);
        EXPECT_EQ(events.size(), two ? 10u : 8u);
        // A fixed-mode sweep then carries those edges.
        state.active().frequency = first.lowest + 20'000;
        const auto frames = sim::sweep_frames(state, address, false, 0, {}, model);
        EXPECT_EQ(decode_frame(frames.front(), shared, FrequencyRange{0, UINT64_MAX}),
                  RadioEvent(ev::ScopeWindow{low, high}));
    }
    // A single-receiver radio refuses the sub scope and a second selector byte.
    sim::SimState state;
    const auto ng = sim::answer_frame(state, to_radio({0x27, 0x12, 0x01}), 0x94, RadioModel::Ic7300);
    ASSERT_EQ(ng.size(), 1u);
    EXPECT_EQ(ng[0][4], 0xFA);
    EXPECT_EQ(sim::answer_frame(state, to_radio({0x27, 0x17, 0x01, 0x01}), 0x94, RadioModel::Ic7300)[0][4], 0xFA);
}

}  // namespace
}  // namespace veltrana::comm
