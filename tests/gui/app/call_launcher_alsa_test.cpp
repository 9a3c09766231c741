// SDL's ALSA backend on an ALSA configuration of the test's own: a default
// device described as "USB Audio CODEC", which the automatic choice must find.
#include <gtest/gtest.h>

#include <cstdlib>

#include "database/temp_folder.hpp"
#include "gui/app/app.hpp"
#include "platform/audio_sdl.hpp"

namespace veltrana {
namespace {

TEST(AlsaDevices, TheRadioCodecOfTheConfigurationIsChosenAutomatically) {
    test::TempFolder home;
    test::write_file(home.path() / ".asoundrc",
                     "pcm.!default {\n  type null\n  hint {\n    show on\n    description \"USB Audio CODEC\"\n  }\n}\n");
    ::setenv("HOME", home.path().c_str(), 1);
    ::setenv("SDL_AUDIODRIVER", "alsa", 1);
    auto audio = platform::sdl_audio_output();
    EXPECT_EQ(audio->output_devices(), (platform::DeviceNames{"USB Audio CODEC"}));

    test::TempFolder data;
    ManualClock clock;
    app::AppEnvironment env;
    env.data_dir = data.path();
    env.clock = &clock;
    env.list_ports = [] { return std::optional<std::vector<std::string>>(std::vector<std::string>{}); };
    env.audio = audio;
    app::App a(env);
    EXPECT_EQ(a.call_launcher.routing_status(), "Auto (Icom) : USB Audio CODEC");
    EXPECT_EQ(a.call_launcher.list_output_devices(),
              (std::vector<std::string>{"Sélection automatique", "1. USB Audio CODEC"}));
    a.shutdown();
}

}  // namespace
}  // namespace veltrana
