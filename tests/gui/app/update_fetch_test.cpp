// The update check against a real HTTPS server on 127.0.0.1, with certificates made
// at test time.
#include <chrono>

#include "gui/app/https_test_server.hpp"
#include "gui/app/update_check.hpp"

namespace veltrana::testing {
namespace {

using namespace std::chrono_literals;
using app::UpdateOutcome;

// Both installers are newer than 16.0.0, and the check must pick 16.2.0.
const std::string kListing =
    "<html><body><a href=\"setup_veltrana_v16.0.1.exe\">setup_veltrana_v16.0.1.exe</a>\n"
    "<a href=\"setup_veltrana_v16.2.0.exe\">setup_veltrana_v16.2.0.exe</a></body></html>\n";

// Holds the outcome, the text of each question, and each opened address.
struct Checked {
    UpdateOutcome outcome;
    std::vector<std::string> asked, opened;
};

// Connects check_for_update to the real fetch_listing, which is given the test CA file, so a
// certificate signed by that CA is accepted. ask always says yes, so a found installer leads to
// Quit. The callbacks capture c by reference and are used only within this call.
Checked check(const std::string& folder) {
    Checked c{};
    app::UpdateEnvironment env;
    env.folder = folder;
    env.current = app::Version{16, 0, 0};
    env.fetch = [](const std::string& url) { return app::fetch_listing(url, TestCertificates::get().ca.string()); };
    env.ask = [&](const std::string&, const std::string& text) {
        c.asked.push_back(text);
        return true;
    };
    env.open_url = [&](const std::string& url) { c.opened.push_back(url); };
    c.outcome = app::check_for_update(env);
    return c;
}

TEST(UpdateOverHttps, ANewerInstallerOnTheListingIsOfferedAndItsAddressOpened) {
    HttpsTestServer server(HttpsTestServer::Mode::Listing, kListing);
    const auto c = check(server.url());
    EXPECT_EQ(c.outcome, UpdateOutcome::Quit);
    ASSERT_EQ(c.asked.size(), 1u);
    EXPECT_NE(c.asked[0].find("(16.2.0)"), std::string::npos);
    EXPECT_EQ(c.opened, std::vector<std::string>{server.url() + "setup_veltrana_v16.2.0.exe"});
    // The server saw exactly one request, for the folder path.
    EXPECT_EQ(server.log(), std::vector<std::string>{"GET /dl/ HTTP/1.1"});
}

// A 404, a 500 and the Rogue server's certificate each make the fetch fail, and the check then
// starts without asking.
TEST(UpdateOverHttps, ErrorStatusesAndAnUntrustedCertificateStartTheProgramQuietly) {
    for (auto mode : {HttpsTestServer::Mode::NotFound, HttpsTestServer::Mode::ServerError,
                      HttpsTestServer::Mode::Rogue}) {
        HttpsTestServer server(mode, kListing);
        const auto c = check(server.url());
        EXPECT_EQ(c.outcome, UpdateOutcome::Start);
        EXPECT_TRUE(c.asked.empty());
    }
}

TEST(UpdateOverHttps, AListingPastItsLimitStartsTheProgramQuietly) {
    // The newer installer comes last, past the first megabyte.
    const std::string padding(app::kUpdateMaxListing - kListing.size() + 1, ' ');
    HttpsTestServer fits(HttpsTestServer::Mode::Listing, padding.substr(1) + kListing);
    // A body of exactly the limit is read in full, and the installer at its end is still found.
    EXPECT_EQ(check(fits.url()).outcome, UpdateOutcome::Quit);
    HttpsTestServer over(HttpsTestServer::Mode::Listing, padding + kListing);
    std::string block;
    while (block.size() < 8192) block += kListing;
    HttpsTestServer endless(HttpsTestServer::Mode::Endless, block);
    for (const HttpsTestServer* server : {&over, &endless}) {
        const auto begin = std::chrono::steady_clock::now();
        const auto c = check(server->url());
        EXPECT_EQ(c.outcome, UpdateOutcome::Start);
        EXPECT_TRUE(c.asked.empty());
        // Ended by the limit, not by the time-out.
        EXPECT_LT(std::chrono::steady_clock::now() - begin, 2500ms);
    }
}

// The Hang server's log holds only the connection and no request line. The check must give up
// between 2.5 and 6 seconds and start the program.
TEST(UpdateOverHttps, ASilentServerIsGivenUpAfterAboutThreeSeconds) {
    HttpsTestServer server(HttpsTestServer::Mode::Hang);
    const auto begin = std::chrono::steady_clock::now();
    const auto c = check(server.url());
    const auto took = std::chrono::steady_clock::now() - begin;
    EXPECT_EQ(c.outcome, UpdateOutcome::Start);
    EXPECT_EQ(server.log(), std::vector<std::string>{"connection"});
    EXPECT_GE(took, 2500ms);
    EXPECT_LT(took, 6s) << "the check must give up, not wait for the server";
}

TEST(UpdateOverHttps, PlainHttpIsNeverAsked) {
    HttpsTestServer server(HttpsTestServer::Mode::Plain, kListing);
    // Passing false gives a plain http address, which the check refuses without contacting the
    // server.
    const auto c = check(server.url("/dl/", false));
    EXPECT_EQ(c.outcome, UpdateOutcome::Start);
    // Not even when asked directly: the listing is fetched over https only.
    EXPECT_FALSE(app::fetch_listing(server.url("/dl/", false), ""));
    // The short pause gives any connection that was made time to reach the server's log before the
    // log is checked for emptiness.
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(server.log().empty());
}

}  // namespace
}  // namespace veltrana::testing
