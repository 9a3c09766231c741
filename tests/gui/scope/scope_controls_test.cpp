// The scope controls' mirror and what the window draws from it: the plots' window
// in centre and fixed modes, the read-back in each new range of edges, the receive
// passband, and the program's peak hold and averaging.
#include <gtest/gtest.h>

#include "gui/scope/scope_controls.hpp"

namespace veltrana::scope {
namespace {

using comm::RadioModel;

TEST(ScopeWindow, CentreThenReportedEdgesThenTheSweepsOwn) {
    RadioScopeControls c;
    EXPECT_EQ(plot_window(c, RadioModel::Ic7300, 14'074'000, 50'000).low, 14'049'000);
    apply_scope_event(c, comm::ev::ScopeControl{comm::ScopeControl::Mode, 1});
    // Fixed, nothing known yet: still the centre's window, not marked fixed.
    EXPECT_FALSE(plot_window(c, RadioModel::Ic7300, 14'074'000, 50'000).fixed);
    apply_scope_event(c, comm::ev::ScopeFixedEdges{6, 1, 14'000'000, 14'350'000});
    auto w = plot_window(c, RadioModel::Ic7300, 14'074'000, 50'000);
    EXPECT_TRUE(w.fixed);
    EXPECT_EQ(w.low, 14'000'000);
    EXPECT_EQ(w.high, 14'350'000);
    EXPECT_EQ(window_frequency_at(0.5f, w), 14'175'000);
    EXPECT_EQ(window_frequency_at(1.5f, w), 14'350'000);  // limited to the edge
    apply_scope_event(c, comm::ev::ScopeWindow{14'100'000, 14'200'000});
    EXPECT_EQ(plot_window(c, RadioModel::Ic7300, 14'074'000, 50'000).low, 14'100'000);
    // Back to centre: the sweep's edges no longer count.
    apply_scope_event(c, comm::ev::ScopeControl{comm::ScopeControl::Mode, 0});
    EXPECT_FALSE(c.sweep_window);
    EXPECT_FALSE(plot_window(c, RadioModel::Ic7300, 14'074'000, 50'000).fixed);
}

TEST(ScopeWindow, ReadBackOncePerRangeAndEdgeSet) {
    RadioScopeControls c;
    auto read = scope_read_due(c, RadioModel::Ic7300, 14'074'000);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->range, 6);
    EXPECT_FALSE(scope_read_due(c, RadioModel::Ic7300, 14'200'000));  // same range
    read = scope_read_due(c, RadioModel::Ic7300, 7'074'000);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->range, 4);
    c.edge = 3;
    read = scope_read_due(c, RadioModel::Ic7300, 7'074'000);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->edge, 3);
    EXPECT_FALSE(scope_read_due(c, RadioModel::Ic7100, 7'074'000));  // no scope
    EXPECT_EQ(comm::scope_edge_range(RadioModel::Ic9700, 435'000'000), 2);
    EXPECT_EQ(comm::scope_edge_range(RadioModel::Ic705, 435'000'000), 17);
    EXPECT_EQ(comm::scope_edge_range(RadioModel::Ic7300, 1'600'000), 2);  // a boundary goes up
    EXPECT_EQ(comm::scope_edge_range(RadioModel::Ic7610, 65'000'000), 0);
}

TEST(ScopeTrace, PassbandByModeAndFilter) {
    EXPECT_EQ(receive_passband(0x01, 1), (Passband{100, 3'100}));
    EXPECT_EQ(receive_passband(0x00, 2), (Passband{-2'500, -100}));
    EXPECT_EQ(receive_passband(0x03, 3), (Passband{-125, 125}));
    EXPECT_EQ(receive_passband(0x02, 1), (Passband{-4'500, 4'500}));
    EXPECT_EQ(receive_passband(0x05, 2), (Passband{-5'000, 5'000}));
}

TEST(ScopeTrace, PeakHoldAndAveragingAreOffUntilAsked) {
    TraceExtras x;
    update_trace_extras(x, {10, 50, 10});
    EXPECT_TRUE(x.shown.empty());
    EXPECT_EQ(x.peak, (std::vector<std::uint8_t>{0, 0, 0}));
    x.peak_hold = true;
    update_trace_extras(x, {10, 50, 10});
    update_trace_extras(x, {40, 20, 10});
    EXPECT_EQ(x.peak, (std::vector<std::uint8_t>{40, 50, 10}));
    reset_peaks(x);
    EXPECT_EQ(x.peak, (std::vector<std::uint8_t>{0, 0, 0}));
    x.averaging = 4;
    update_trace_extras(x, {0, 100, 0});
    for (int i = 0; i < 3; ++i) update_trace_extras(x, {100, 100, 0});
    // A running mean over about four sweeps: 100 (1 - (3/4)^3) = 57.8.
    EXPECT_EQ(x.shown, (std::vector<std::uint8_t>{58, 100, 0}));
    update_trace_extras(x, {1, 2});  // another width starts over
    EXPECT_EQ(x.shown, (std::vector<std::uint8_t>{1, 2}));
    EXPECT_FLOAT_EQ(sample_db(160, -105), -10.5f);
    EXPECT_FLOAT_EQ(sample_db(80, 0), -40.0f);
}

}  // namespace
}  // namespace veltrana::scope
