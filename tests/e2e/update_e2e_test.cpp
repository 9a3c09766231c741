// The update check of the real program under X: the question comes before any
// window, "Non" (Escape) starts the program, "Oui" (Return) hands the installer's
// address to the browser and ends the program with no window ever shown.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "gui/app/https_test_server.hpp"
#include "e2e/program_process.hpp"

namespace veltrana::testing {
namespace {

const std::string kListing = "<a href=\"setup_veltrana_v16.3.0.exe\">setup_veltrana_v16.3.0.exe</a>\n";
constexpr const char* kBoxTitle = "Mise à jour disponible";
constexpr const char* kMainTitle = "Veltrana --Tarnell-- - V16.0.0";

// Ids of the windows whose name holds `name`, one a line. Read from the window
// tree: xdotool's name search skips names stored as UTF-8 only, as SDL's own X11
// message box stores its title.
std::string windows_named(const std::string& name) {
    return run("xwininfo -root -tree 2>/dev/null | grep -F -- '" + name + "' | awk '{print $1}'");
}

class UpdateE2E : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display";
        if (!have_tool("xdotool")) GTEST_SKIP() << "xdotool is needed";
        dir_ = make_dir("update");
        // A stand-in browser opener first on PATH records what it was given.
        fs::create_directories(dir_ / "bin");
        const fs::path opener = dir_ / "bin" / "xdg-open";
        std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << (dir_ / "opened.txt").string() << "'\n";
        fs::permissions(opener, fs::perms::owner_all);
        old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
        ::setenv("PATH", ((dir_ / "bin").string() + ":" + old_path_).c_str(), 1);
        ::setenv("VELTRANA_CA_FILE", TestCertificates::get().ca.c_str(), 1);
    }
    void TearDown() override {
        ::setenv("PATH", old_path_.c_str(), 1);
        ::unsetenv("VELTRANA_CA_FILE");
        ::unsetenv("VELTRANA_UPDATE_URL");
        fs::remove_all(dir_);
    }
    // The desktop's windows were placed: the program prints each one's size as it
    // opens it (a title search can miss a window that is still being named).
    bool desktop_started() const { return !windows_named("Double VFO").empty(); }
    std::string opened() const {
        std::ifstream in(dir_ / "opened.txt");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Waits for the question; no window of the program may be there before it.
    std::string wait_for_box(Program& program) {
        std::string box;
        EXPECT_TRUE(wait_until([&] { return !(box = windows_named(kBoxTitle)).empty(); }, 60s))
            << "no question\n" << program_output(dir_);
        EXPECT_EQ(windows_named(kMainTitle), "") << "the main window came before the question";
        EXPECT_FALSE(desktop_started()) << "the desktop opened before the question";
        return box.substr(0, box.find('\n'));
    }
    // The program, started against a server that offers a newer installer, with its
    // question up; `box` is the question's window id.
    std::unique_ptr<Program> start_until_question(const HttpsTestServer& server, std::string& box) {
        ::setenv("VELTRANA_UPDATE_URL", server.url().c_str(), 1);
        auto program = std::make_unique<Program>(dir_, std::vector<std::string>{"--demo"});
        EXPECT_TRUE(program->started());
        box = wait_for_box(*program);
        return program;
    }
    void answer(const std::string& box, const char* key) {
        run("xdotool windowfocus --sync " + box + " 2>/dev/null; xdotool key --clearmodifiers " + key);
    }

    fs::path dir_;
    std::string old_path_;
};

TEST_F(UpdateE2E, NonStartsTheProgramAsUsual) {
    HttpsTestServer server(HttpsTestServer::Mode::Listing, kListing);
    std::string box;
    const auto started = start_until_question(server, box);
    Program& program = *started;
    ASSERT_FALSE(box.empty());
    answer(box, "Escape");
    EXPECT_TRUE(wait_until([&] { return desktop_started(); }, 60s))
        << "the program did not start after Non\n" << program_output(dir_);
    EXPECT_EQ(opened(), "");
    EXPECT_EQ(program.terminate(), 0);
}

TEST_F(UpdateE2E, OuiOpensTheInstallersAddressAndEndsTheProgramWithoutAWindow) {
    HttpsTestServer server(HttpsTestServer::Mode::Listing, kListing);
    std::string box;
    const auto started = start_until_question(server, box);
    Program& program = *started;
    ASSERT_FALSE(box.empty());
    answer(box, "Return");
    bool main_window_seen = false;
    EXPECT_TRUE(wait_until(
        [&] {
            main_window_seen = main_window_seen || desktop_started() || !windows_named(kMainTitle).empty();
            return program.exited().has_value();
        },
        15s))
        << program_output(dir_);
    EXPECT_EQ(program.exited(), 0);
    EXPECT_FALSE(main_window_seen);
    EXPECT_TRUE(wait_until([&] { return !opened().empty(); }, 5s));
    EXPECT_EQ(opened(), server.url() + "setup_veltrana_v16.3.0.exe\n");
    EXPECT_FALSE(fs::exists(dir_ / "memories.db")) << "the program went on after Oui";
}

TEST_F(UpdateE2E, ARequestToEndWhileTheQuestionIsUpEndsTheProgramAndTheBox) {
    HttpsTestServer server(HttpsTestServer::Mode::Listing, kListing);
    std::string box;
    const auto started = start_until_question(server, box);
    Program& program = *started;
    ASSERT_FALSE(box.empty());
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(program.terminate(10s), 0) << program_output(dir_);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 3s);
    EXPECT_TRUE(wait_until([&] { return windows_named(kBoxTitle).empty(); }, 5s)) << "the question outlived the program";
    EXPECT_FALSE(desktop_started());
    EXPECT_EQ(opened(), "");
    EXPECT_FALSE(fs::exists(dir_ / "memories.db")) << "the program went on after the request to end";
}

TEST_F(UpdateE2E, WithNoServerConfiguredNothingIsAskedAndTheProgramStarts) {
    HttpsTestServer server(HttpsTestServer::Mode::Listing, kListing);
    Program program(dir_, {"--demo"});
    ASSERT_TRUE(program.started());
    EXPECT_TRUE(wait_until([&] { return desktop_started(); }, 60s)) << program_output(dir_);
    EXPECT_EQ(windows_named(kBoxTitle), "");
    EXPECT_TRUE(server.log().empty());
    EXPECT_EQ(program.terminate(), 0);
}

}  // namespace
}  // namespace veltrana::testing
