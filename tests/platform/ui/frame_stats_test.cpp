// The benchmark figures the program prints, from a real window host.
#include "platform/ui/frame_stats.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/ui/fonts.hpp"
#include "platform/ui/window_host.hpp"

namespace veltrana::ui {
namespace {

// Reads back all that was written to a temporary file: flushing first so buffered output reaches
// the file, then rewinding to read from its start until EOF.
std::string text_of(std::FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string out;
    for (int c; (c = std::fgetc(f)) != EOF;) out.push_back(static_cast<char>(c));
    return out;
}

TEST(FrameStats, PrintsTheFirstFrameOnceThenFramesAndPresentsAtExitOnlyWhenEnabled) {
    // A real window host needs an X display, so the test is skipped without one.
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display";
    FontAtlas fonts;
    ASSERT_FALSE(fonts.build().has_value());
    std::string error;
    auto host = WindowHost::create(fonts, &error, {}, RenderPath::Software);
    ASSERT_NE(host, nullptr) << error;
    const auto start = std::chrono::steady_clock::now();
    std::FILE* on = std::tmpfile();
    std::FILE* off = std::tmpfile();
    ASSERT_NE(on, nullptr);
    ASSERT_NE(off, nullptr);
    // Both stats objects get the same calls; only `stats` is enabled, so `quiet`'s file must stay
    // empty.
    FrameStats stats(start, true, on);
    FrameStats quiet(start, false, off);
    const auto frame = [&](WindowHost& h) {
        if (auto w = h.window("clock", {"⏰", {}, ImVec2(220, 120), {}})) ImGui::TextUnformatted("12:00");
        stats.frame_drawn();
        quiet.frame_drawn();
        return true;
    };
    stats.stage("start");
    quiet.stage("start");
    // Three frames, so a "first frame" line printed on every frame would show up more than once.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(host->step(frame, 20));
    stats.finish(*host);
    quiet.finish(*host);

    const std::string out = text_of(on);
    // `rfind` from position 0 checks that the output starts with the stage line.
    EXPECT_EQ(out.rfind("start: ", 0), 0u) << out;
    const auto first = out.find("first frame: ");
    ASSERT_NE(first, std::string::npos) << out;
    EXPECT_EQ(out.find("first frame: ", first + 1), std::string::npos) << "once only\n" << out;
    // The trailing newline keeps, say, "frames: 3" from matching "frames: 30".
    EXPECT_NE(out.find("frames: " + std::to_string(host->frame_count()) + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("presented clock: " + std::to_string(host->present_counts().at("clock")) + ", "),
              std::string::npos)
        << out;
    EXPECT_EQ(text_of(off), "");
    std::fclose(on);
    std::fclose(off);
}

}  // namespace
}  // namespace veltrana::ui
