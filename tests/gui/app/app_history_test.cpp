// The waterfall rows kept across an exit and a restart of the program.
#include <fstream>
#include <string>
#include <vector>

#include "app_fixture.hpp"
#include "gui/scope/scope_model.hpp"

namespace veltrana::testing {
namespace {

TEST_F(AppFixture, WaterfallHistorySurvivesAnExitAndARestart) {
    // The radio's sweeps are 689 points wide here, not the default 475: the
    // saved width must be the one the file is cut by at the next start.
    for (std::uint8_t level : {10, 105, 185}) scope::push_sweep(app->scope, std::vector<std::uint8_t>(689, level));
    app->shutdown();
    app.reset();

    make_app();
    const auto& m = app->scope;
    EXPECT_EQ(m.width, 689u);
    ASSERT_EQ(m.history.size(), 3u);
    EXPECT_EQ(m.history[0], scope::ScopeRow(689, 185));  // newest first
    EXPECT_EQ(m.history[1], scope::ScopeRow(689, 105));
    EXPECT_EQ(m.history[2], scope::ScopeRow(689, 10));
    // The image is rebuilt from them: red, teal and black rows of the rainbow palette.
    ASSERT_EQ(m.pixels.size(), 689u * 100u);
    EXPECT_EQ(m.pixels[0], (scope::Rgba{255, 0, 0, 255}));
    EXPECT_EQ(m.pixels[689 + 688], (scope::Rgba{0, 200, 164, 255}));
    EXPECT_EQ(m.pixels[2 * 689], (scope::Rgba{0, 0, 0, 255}));

    // A second exit with nothing new keeps the same rows.
    app->shutdown();
    app.reset();
    make_app();
    EXPECT_EQ(app->scope.history.size(), 3u);
    EXPECT_EQ(app->scope.history[2], scope::ScopeRow(689, 10));
}

// A history file of any size costs only the rows the waterfall shows, and is
// written back at that size.
TEST_F(AppFixture, AnOversizedHistoryFileIsReadAndWrittenBackToTheWaterfallsHeight) {
    app->shutdown();
    app.reset();
    const auto file = dir / "waterfall_history.bin";
    {
        std::ofstream out(file, std::ios::binary);
        for (int row = 0; row < 300; ++row) out << std::string(475, static_cast<char>(row));
    }
    make_app();
    ASSERT_EQ(app->scope.rows, 100u);
    ASSERT_EQ(app->scope.history.size(), 100u);
    EXPECT_EQ(app->scope.history[99], scope::ScopeRow(475, 99));
    app->shutdown();
    EXPECT_EQ(std::filesystem::file_size(file), 100u * 475u);
}

}  // namespace
}  // namespace veltrana::testing
