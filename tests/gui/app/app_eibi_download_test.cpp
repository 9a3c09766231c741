// The App's EiBi download against a real server on 127.0.0.1: the season it
// asks for, the lists after it, and an exit while the download waits.
#include <cstdlib>
#include <ctime>

#include "app_fixture.hpp"
#include "platform/http_test_server.hpp"
#include "gui/app/eibi_download.hpp"

namespace veltrana::testing {
namespace {

using test::HttpTestServer;

// Reads the fields as UTC through timegm, so the result does not depend on the machine's time
// zone; minutes and seconds stay zero, e.g. utc(2027, 5, 1, 12) sets tm_year 127 and tm_mon 4.
std::int64_t utc(int year, int month, int day, int hour) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    return ::timegm(&t);
}

struct AppDownloadFixture : AppFixture {
    // The last argument 1 overwrites an earlier value, so each server in a loop replaces the
    // previous address.
    void serve_from(const HttpTestServer& server) {
        // The bare site: the App adds the season's path.
        ::setenv(app::kEibiUrlEnvironment, ("http://127.0.0.1:" + std::to_string(server.port())).c_str(), 1);
    }
    // The variable is removed before the base teardown so that no later test reaches this test's
    // closed server.
    void TearDown() override {
        ::unsetenv(app::kEibiUrlEnvironment);
        AppFixture::TearDown();
    }
};

// The December and January dates both expect b26, and May expects a27.
TEST_F(AppDownloadFixture, AsksForTheSeasonOfTheClocksDate) {
    HttpTestServer server(HttpTestServer::Answer::Body, "kHz;x\n6070;0000-2400;;DEU;Channel 292;E;Eu\n");
    serve_from(server);
    const struct {
        std::int64_t when;
        const char* path;
    } cases[] = {
        {utc(2026, 12, 15, 12), "/dx/sked-b26.csv"},
        {utc(2027, 1, 20, 12), "/dx/sked-b26.csv"},
        {utc(2027, 5, 1, 12), "/dx/sked-a27.csv"},
    };
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        clock.set_utc(c.when);
        app->start_eibi_download();
        // Each download must end before the clock moves on, so each request carries its own case's
        // date and the paths arrive in case order.
        ASSERT_TRUE(frames_until([&] { return !app->stations.eibi_download_running(); }));
        expected.push_back(c.path);
    }
    EXPECT_EQ(server.paths(), expected);
}

// The frequency is set before the download, so the list can only fill from the download's end, not
// from a retune.
TEST_F(AppDownloadFixture, ADownloadThatEndsRefillsTheListsWithoutARetune) {
    HttpTestServer server(HttpTestServer::Answer::Body, "kHz;x\n6070;0000-2400;;DEU;Channel 292;E;Eu\n");
    serve_from(server);
    app->set_frequency(6'070'000);
    ASSERT_TRUE(app->stations.nearby_stations.empty());
    app->start_eibi_download();
    ASSERT_TRUE(frames_until([&] { return !app->stations.eibi_download_running(); }));
    ASSERT_EQ(app->stations.nearby_stations.size(), 1u) << app->stations.eibi_status;
    EXPECT_EQ(app->stations.nearby_stations[0].station, "Channel 292");
    EXPECT_FALSE(app->stations.search_results.empty());
}

TEST_F(AppDownloadFixture, ExitDuringADownloadEndsItWithinASecond) {
    for (const auto answer : {HttpTestServer::Answer::Stall, HttpTestServer::Answer::Trickle}) {
        HttpTestServer server(answer);
        serve_from(server);
        make_app();
        app->start_eibi_download();
        while (server.connections() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));

        const auto start = std::chrono::steady_clock::now();
        app->shutdown();
        // Shutdown must stop the waiting download in under a second.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    }
}

}  // namespace
}  // namespace veltrana::testing
