// A band button on a connected radio: the commands the simulator receives.
#include <gtest/gtest.h>

#include <vector>

#include "gui/view/bands_fixture.hpp"
#include "comm/civ.hpp"
#include "gui/view/bands_panel.hpp"

namespace veltrana::view {
namespace {

// Finds commands on the simulated radio's wire by the bytes that follow each frame's first four
// bytes.
class BandsOnSimTest : public test::BandsViewTest {
protected:
    // The first frame from `from` on whose command bytes start with `prefix`.
    std::optional<sim::ReceivedFrame> wait_bytes(const std::vector<std::uint8_t>& prefix, std::uint64_t from) {
        return sim->wait_for_frame(
            [&](const comm::Bytes& f) {
                // A match needs the four leading bytes, the prefix and at least one byte after it.
                // The search starts at sequence `from` and waits up to five seconds.
                return f.size() >= 4 + prefix.size() + 1 && std::equal(prefix.begin(), prefix.end(), f.begin() + 4);
            },
            std::chrono::seconds(5), from);
    }
};

TEST_F(BandsOnSimTest, BandButtonSendsFrequencyModeWithTheFilterThenData) {
    auto& r = app->radio;
    r.vfos[0].filter = 2;
    r.vfos[0].is_data_mode = true;
    BandsPanelState bands;
    show([&] { draw_bands_panel(*app, bands, {}); });
    start_sim();
    connect_and_settle();
    // Taken after connecting, so the commands sent during the connection are skipped.
    const auto from = sim->next_sequence();

    ASSERT_TRUE(driver->click("30m"));
    // SetFrequency is 0x05 followed by the BCD bytes of 10 100 000.
    std::vector<std::uint8_t> set_frequency{0x05};
    for (auto b : comm::frequency_to_bcd(10'100'000)) set_frequency.push_back(b);
    const auto frequency = wait_bytes(set_frequency, from);
    ASSERT_TRUE(frequency) << "no SetFrequency 10 100 000";
    // Each wait starts after the previous match's sequence, which checks the order: frequency,
    // then CW with filter 2, then DATA on.
    const auto mode = wait_bytes({0x06, 0x03, 0x02}, frequency->sequence + 1);
    ASSERT_TRUE(mode) << "no SetMode CW FIL2 after the frequency";
    EXPECT_TRUE(wait_bytes({0x1A, 0x06, 0x01, 0x02}, mode->sequence + 1)) << "no DATA on after the mode";
    EXPECT_EQ(r.vfo().frequency, 10'100'000u);
}

}  // namespace
}  // namespace veltrana::view
