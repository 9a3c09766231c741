// Each of the five radios, as the simulator plays it, connected to the App set to
// that model: the bytes of the state push and of the polls, nothing the radio lacks,
// the sweep in the radio's own form and a frequency it tunes.
#include <set>

#include "app_fixture.hpp"
#include "comm/poll_schedule.hpp"

namespace veltrana::testing {
namespace {

using namespace std::chrono_literals;
using Body = comm::Bytes;  // a frame's bytes from the command byte to before FD

struct ModelCase {
    const char* name;
    comm::RadioModel model;
    std::vector<Body> push;    // the state push, in order; 05 and 1A 05 with their data
    std::vector<Body> polls;   // the read requests of the slow cycle and the fast ones
    std::size_t sweep_points;  // 0: no scope
    std::uint64_t frequency;   // where the push tunes both VFOs
};

Body bcd_frequency(std::uint64_t hz) {
    const auto bcd = comm::frequency_to_bcd(hz);
    Body b{0x05};
    b.insert(b.end(), bcd.begin(), bcd.end());
    return b;
}

// The push as the IC-7300 receives it, with `usb` for its two USB levels (absent
// items left out) and without the frames `lacking` starts.
std::vector<Body> push_for(std::uint64_t hz, std::vector<Body> usb, std::set<Body> lacking) {
    const Body f = bcd_frequency(hz);
    std::vector<Body> all{{0x07, 0x00}, f,            {0x06},       {0x1A, 0x06}, {0x07, 0x01}, f,
                          {0x06},       {0x1A, 0x06}, {0x07, 0x00}, {0x0F},       {0x14, 0x01}, {0x14, 0x02},
                          {0x14, 0x03}, {0x14, 0x0B}, {0x14, 0x0A}, {0x14, 0x0E}, {0x14, 0x15}, {0x16, 0x02},
                          {0x11},       {0x16, 0x12}, {0x1C, 0x01}, {0x16, 0x22}, {0x16, 0x40}, {0x14, 0x12},
                          {0x14, 0x06}, {0x27, 0x10}, {0x27, 0x11}, {0x27, 0x14}, {0x27, 0x15}};
    std::erase_if(all, [&](const Body& b) { return lacking.count(b) != 0; });
    all.insert(all.end(), usb.begin(), usb.end());
    all.push_back({0x16, 0x41});
    all.push_back({0x1C, 0x00});
    return all;
}

std::vector<Body> polls_for(std::vector<Body> usb, std::set<Body> lacking) {
    std::vector<Body> all{{0x03},       {0x04},       {0x07},       {0x25, 0x00}, {0x26, 0x00}, {0x25, 0x01},
                          {0x26, 0x01}, {0x0F},       {0x14, 0x01}, {0x14, 0x02}, {0x14, 0x03}, {0x14, 0x0A},
                          {0x14, 0x0B}, {0x14, 0x0E}, {0x14, 0x15}, {0x16, 0x02}, {0x11},       {0x16, 0x12},
                          {0x1C, 0x01}, {0x16, 0x22}, {0x16, 0x40}, {0x14, 0x12}, {0x14, 0x06}, {0x16, 0x41},
                          {0x14, 0x0C}, {0x16, 0x44}, {0x27, 0x15}, {0x15, 0x01}, {0x15, 0x02}, {0x1C, 0x00}};
    std::erase_if(all, [&](const Body& b) { return lacking.count(b) != 0; });
    all.insert(all.end(), usb.begin(), usb.end());
    return all;
}

// The USB levels as the push writes them (the defaults, 128 = 01 28), and the menu items as a
// poll reads them (the USB levels, then the modulation inputs with DATA off and DATA1).
std::vector<Body> usb_set(std::initializer_list<std::array<std::uint8_t, 2>> items) {
    std::vector<Body> out;
    for (const auto& i : items) out.push_back({0x1A, 0x05, i[0], i[1], 0x01, 0x28});
    return out;
}
std::vector<Body> usb_read(std::initializer_list<std::array<std::uint8_t, 2>> items) {
    std::vector<Body> out;
    for (const auto& i : items) out.push_back({0x1A, 0x05, i[0], i[1]});
    return out;
}

const std::set<Body> kNoScope{{0x27, 0x10}, {0x27, 0x11}, {0x27, 0x14}, {0x27, 0x15}};
// The named VFO reads, which the radios with a sub receiver do not get.
const std::set<Body> kNoVfoReads{{0x25, 0x00}, {0x26, 0x00}, {0x25, 0x01}, {0x26, 0x01}};

std::vector<ModelCase> cases() {
    return {
        {"IC7300", comm::RadioModel::Ic7300, push_for(14'074'000, usb_set({{0x00, 0x60}, {0x00, 0x65}}), {}),
         polls_for(usb_read({{0x00, 0x60}, {0x00, 0x65}}), {}), 475, 14'074'000},
        {"IC705", comm::RadioModel::Ic705, push_for(14'074'000, usb_set({{0x01, 0x10}, {0x01, 0x16}}), {}),
         polls_for(usb_read({{0x01, 0x10}, {0x01, 0x16}, {0x01, 0x18}, {0x01, 0x19}}), {}), 475, 14'074'000},
        {"IC9700", comm::RadioModel::Ic9700,
         push_for(144'300'000, usb_set({{0x01, 0x06}, {0x01, 0x13}}), {{0x1C, 0x01}}),
         polls_for(usb_read({{0x01, 0x06}, {0x01, 0x13}, {0x01, 0x15}, {0x01, 0x16}}),
                   {{0x1C, 0x01}, {0x25, 0x00}, {0x26, 0x00}, {0x25, 0x01}, {0x26, 0x01}}),
         475, 144'300'000},
        {"IC7100", comm::RadioModel::Ic7100, push_for(14'074'000, usb_set({{0x00, 0x89}}), kNoScope),
         polls_for(usb_read({{0x00, 0x89}}), kNoScope), 0, 14'074'000},
        {"IC7610", comm::RadioModel::Ic7610, push_for(14'074'000, usb_set({{0x00, 0x82}, {0x00, 0x89}}), {}),
         polls_for(usb_read({{0x00, 0x82}, {0x00, 0x89}, {0x00, 0x91}, {0x00, 0x92}}), kNoVfoReads), 689,
         14'074'000},
    };
}

Body body_of(const comm::Bytes& frame) { return Body(frame.begin() + 4, frame.end() - 1); }

bool push_frame_matches(const Body& got, const Body& want) {
    // 05 and 1A 05 are compared whole; the others by their command bytes.
    if (want[0] == 0x05 || (want.size() > 2 && want[0] == 0x1A)) return got == want;
    return got.size() >= want.size() && std::equal(want.begin(), want.end(), got.begin());
}

struct AppModelsTest : AppFixture, ::testing::WithParamInterface<ModelCase> {
    AppModelsTest() {
        sim_model = GetParam().model;
        sweeps_per_second = 10;
    }
};

TEST_P(AppModelsTest, PushPollsSweepAndFrequencyAreTheModels) {
    const auto& c = GetParam();
    app->select_model(c.model);
    EXPECT_EQ(app->settings.baud_rate, comm::model_info(c.model).default_baud);
    app->radio.scope_enabled = true;
    const auto from = sim->next_sequence();
    ASSERT_NO_FATAL_FAILURE(connect_alive());
    ASSERT_TRUE(sim->wait_for_frame(
        [](const comm::Bytes& b) { return b.size() == 8 && sim::frame_starts_with(b, {0x1C, 0x00, 0x00}); }, 5s, from))
        << "no state push";
    std::this_thread::sleep_for(50ms);

    // The push: the frames from the controller that set something, in order.
    std::vector<Body> push;
    for (const auto& f : sim->received_frames()) {
        if (f.sequence < from || f.bytes.size() < 6 || f.bytes[3] != comm::kControllerAddress) continue;
        const Body b = body_of(f.bytes);
        const bool read = b.size() <= 2 && !(b[0] == 0x06) && !(b[0] == 0x07 && b.size() == 2) &&
                          !(b[0] == 0x0F && b.size() == 2) && !(b[0] == 0x11 && b.size() == 2);
        if (read) continue;
        if (b.size() == 4 && b[0] == 0x1A && b[1] == 0x05) continue;  // a USB level read
        // The scope controls' read-back, tested on its own.
        if (b[0] == 0x27 && (b[1] == 0x12 || b[1] == 0x13 || b[1] >= 0x16 || (b[1] == 0x14 && b.size() == 3)))
            continue;
        push.push_back(b);
    }
    ASSERT_EQ(push.size(), c.push.size());
    for (std::size_t i = 0; i < push.size(); ++i)
        EXPECT_TRUE(push_frame_matches(push[i], c.push[i])) << "push frame " << i;

    // The polls over two slow cycles: exactly the model's requests.
    const auto polls_from = sim->next_sequence();
    for (std::size_t i = 0; i < 2 * comm::slow_poll_cycle(c.model).size() + 2; ++i) {
        clock.advance(150ms);
        std::this_thread::sleep_for(160ms);
        app->before_draw();
    }
    std::set<Body> polled;
    for (const auto& f : sim->received_frames())
        if (f.sequence >= polls_from && f.bytes[3] == comm::kControllerAddress) polled.insert(body_of(f.bytes));
    EXPECT_EQ(polled, std::set<Body>(c.polls.begin(), c.polls.end()));

    // The radio's own frequency, in its ranges.
    EXPECT_EQ(sim->state().vfo_a.frequency, c.frequency);
    EXPECT_EQ(app->radio.vfo().frequency, c.frequency);

    if (c.sweep_points == 0) {
        EXPECT_EQ(sim->sweeps_sent(), 0u);
        EXPECT_TRUE(received_since(from, {0x27}).empty());
        return;
    }
    EXPECT_TRUE(frames_until([&] { return sim->sweeps_sent() >= 2 && app->scope.width == c.sweep_points; }, 500))
        << "scope width " << app->scope.width;
}

// A VFO switch made at the radio, then a turn of its dial: after one slow cycle both
// VFOs hold what the radio holds. The frequency read before the VFO read lands on the
// VFO the program still thinks active; the named reads after it put both right.
TEST_F(AppFixture, AVfoSwitchMadeAtTheRadioLeavesBothVfosRight) {
    const auto from = sim->next_sequence();
    ASSERT_NO_FATAL_FAILURE(connect_alive());
    ASSERT_TRUE(sim->wait_for_frame(
        [](const comm::Bytes& b) { return b.size() == 8 && sim::frame_starts_with(b, {0x1C, 0x00, 0x00}); }, 5s, from))
        << "no state push";
    const auto a = sim->state().vfo_a.frequency;
    ASSERT_FALSE(app->radio.active_vfo);
    sim->update_state([](sim::SimState& s) {
        s.vfo_b_selected = true;
        s.vfo_b.frequency = 7'150'000;
    });
    for (std::size_t i = 0; i < comm::slow_poll_cycle().size() + 2; ++i) {
        clock.advance(150ms);
        std::this_thread::sleep_for(160ms);
        app->before_draw();
    }
    EXPECT_TRUE(app->radio.active_vfo);
    EXPECT_EQ(app->radio.vfos[1].frequency, 7'150'000u);
    EXPECT_EQ(app->radio.vfos[0].frequency, a);
    EXPECT_EQ(app->radio.vfos[0].frequency, sim->state().vfo_a.frequency);
}

INSTANTIATE_TEST_SUITE_P(FiveRadios, AppModelsTest, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace veltrana::testing
