// The scope window as the floating desktop composes it: the texture sink given
// to the standard contents and the native window's wheel reach the view.
#include <gtest/gtest.h>

#include "gui/view/headless_host.hpp"
#include "gui/view/desktop.hpp"
#include "gui/app/app_fixture.hpp"
#include "gui/view/counting_textures.hpp"

namespace veltrana::testing {
namespace {

using app::WindowId;

TEST(ScopeWindowOnTheDesktop, DrawsWithTheGivenTexturesAndTunesWithTheWindowsWheel) {
    const auto dir = make_temp_dir();
    {
        ManualClock clock;
        std::ostringstream out, err;
        app::AppEnvironment env;
        env.data_dir = dir;
        env.clock = &clock;
        // An empty list of serial ports, so none is offered.
        env.list_ports = [] { return std::optional<std::vector<std::string>>(std::vector<std::string>{}); };
        env.out = &out;
        env.err = &err;
        app::App app(env);
        app.window(WindowId::Scope).visible = true;
        app.radio.vfos[0].frequency = 7'074'000;
        app.radio.radio_alive = true;

        auto textures = std::make_shared<test::CountingTextures>();
        HeadlessHost host;
        view::Desktop desktop(app, host, view::standard_contents(textures));
        desktop.draw_frame();
        host.end_frame();
        ASSERT_TRUE(host.has("scope"));
        // The first frame must make exactly one texture, for the waterfall image, through the sink
        // given to the standard contents.
        EXPECT_EQ(textures->created.size(), 1u);
        EXPECT_NE(host.windows["scope"].driver->find_item("##waterfall_image"), nullptr);

        auto& info = host.windows["scope"].info;
        info.hovered = true;
        // One notch down on the hovered native window moves the tuning from 7,074,000 to 7,073,900
        // Hz, a 100 Hz step.
        info.raw_wheel_y = -1.0f;
        desktop.draw_frame();
        host.end_frame();
        EXPECT_EQ(app.radio.vfo().frequency, 7'073'900u);
    }
    // The error_code overload reports a failed removal in ec instead of throwing.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

}  // namespace
}  // namespace veltrana::testing
