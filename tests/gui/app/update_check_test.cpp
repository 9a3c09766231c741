/*
 * Tests the update check. newest_installer scans listing text for installer names with the
 * expected prefix and a three-number version, and returns the highest version strictly above the
 * current one. update_folder_address chooses the folder address from an environment value or the
 * build's host. check_for_update drives an UpdateEnvironment of fetch, ask and open_url callbacks
 * and returns Quit or Start. A Recorder stands in for those callbacks and logs every call, so each
 * test can check which calls were made and with what. When the build defines an installer script
 * path, the last test checks the script's output name against installer_name and the scan.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <vector>

#include "common/version.hpp"
#include "gui/app/update_check.hpp"

namespace veltrana::app {
namespace {

// Every scan and check compares against this version, so only versions above 16.0.0 can be
// offered.
constexpr Version kCurrent{16, 0, 0};

// Builds one anchor line as a folder listing shows it, with the installer name both in the href
// and as the link text, so each call puts the name on the page twice.
std::string link(std::string_view version) {
    const std::string name = "setup_veltrana_v" + std::string(version) + ".exe";
    return "<a href=\"" + name + "\">" + name + "</a>\n";
}

// Each row pairs a listing with the version expected, or nullopt where nothing may be offered.
// Together they show the rules: each of the three parts is a decimal number that fits in 32 bits
// and may carry a leading plus, and versions compare by major, then minor, then patch. Order on
// the page does not matter.
TEST(UpdateScan, OnlyAStrictlyNewerThreeNumberVersionIsOffered) {
    struct Row {
        const char* name;
        std::string listing;
        std::optional<Version> offered;
    };
    const Row rows[] = {
        {"older and equal", link("15.9.1") + link("16.0.0"), std::nullopt},
        {"two newer", link("16.0.1") + link("16.2.0"), Version{16, 2, 0}},
        {"two newer, other order", link("16.2.0") + link("16.0.1"), Version{16, 2, 0}},
        {"two numbers", link("17.0"), std::nullopt},
        {"not a number", link("17.0.0-beta"), std::nullopt},
        {"four numbers", link("17.0.0.1"), std::nullopt},
        {"plus sign", link("+17.0.0"), Version{17, 0, 0}},
        {"plus on every part", link("16.+1.+2"), Version{16, 1, 2}},
        {"minus sign", link("-17.0.0"), std::nullopt},
        {"above 32 bits", link("4294967296.0.0"), std::nullopt},
        {"largest 32-bit number", link("4294967295.0.0"), Version{4294967295u, 0, 0}},
        {"empty part", link("17..0"), std::nullopt},
        {"patch counts last", link("16.0.9") + link("16.1.0") + link("16.0.10"), Version{16, 1, 0}},
        {"major counts first", link("16.9.9") + link("17.0.0"), Version{17, 0, 0}},
        {"no installer", "<html><body>Index of /</body></html>", std::nullopt},
        {"prefix without .exe", "setup_veltrana_v17.0.0.zip", std::nullopt},
        // The scan goes on right after the prefix: an unparsable text that runs up
        // to a later ".exe" does not hide the name inside it.
        {"name inside junk", "setup_veltrana_vX setup_veltrana_v16.5.0.exe", Version{16, 5, 0}},
        {"case-sensitive prefix", "Setup_Veltrana_v17.0.0.exe", std::nullopt},
    };
    // The row's name goes into the failure message, so a failing row can be found.
    for (const Row& row : rows) {
        EXPECT_EQ(newest_installer(row.listing, kCurrent), row.offered) << row.name;
    }
}

// link() writes the name in both the href and the text, yet the result is that one version, so a
// repeated name neither fails nor changes the pick.
TEST(UpdateScan, ANameOnThePageTwiceCountsOnce) {
    EXPECT_EQ(newest_installer(link("16.3.1"), kCurrent), (Version{16, 3, 1}));
}

// The first argument is the environment value, with null meaning unset, and the second is the
// build's host. Null or empty with no host gives an empty address, which means no request. A host
// alone becomes an https folder address, and a non-empty environment value is returned as is,
// whatever the host.
TEST(UpdateAddress, TheEnvironmentOverridesTheBuildAndNothingMeansNoRequest) {
    EXPECT_EQ(update_folder_address(nullptr, ""), "");
    EXPECT_EQ(update_folder_address("", ""), "");
    EXPECT_EQ(update_folder_address(nullptr, "files.example"), "https://files.example/download/Files/Icom%207300/");
    EXPECT_EQ(update_folder_address("https://127.0.0.1:8443/dl/", "files.example"), "https://127.0.0.1:8443/dl/");
}

// fetched, asked and opened log each callback's argument in call order. listing is what fetch
// returns, and its default nullopt acts as a failed request. answer is what ask returns.
struct Recorder {
    std::vector<std::string> fetched, asked, opened;
    std::optional<std::string> listing;
    bool answer = false;
    // The callbacks capture this, so the Recorder must outlive the returned environment and must
    // not move while check_for_update runs.
    UpdateEnvironment env(std::string folder) {
        UpdateEnvironment e;
        e.folder = std::move(folder);
        e.current = kCurrent;
        e.fetch = [this](const std::string& url) {
            fetched.push_back(url);
            return listing;
        };
        // Title and text are joined with a bar, so one comparison checks both.
        e.ask = [this](const std::string& title, const std::string& text) {
            asked.push_back(title + "|" + text);
            return answer;
        };
        e.open_url = [this](const std::string& url) { opened.push_back(url); };
        return e;
    }
};

// With two newer installers and a yes, the newest (16.2.0) is named in the dialog text. The
// browser is sent to the folder address followed by that installer's file name, and the outcome is
// Quit.
TEST(UpdateCheck, YesOpensTheInstallerBuiltFromTheFolderAndEndsTheProgram) {
    Recorder r;
    r.listing = link("16.0.1") + link("16.2.0");
    r.answer = true;
    EXPECT_EQ(check_for_update(r.env("https://files.example/download/Files/Icom%207300/")), UpdateOutcome::Quit);
    ASSERT_EQ(r.asked.size(), 1u);
    EXPECT_EQ(r.asked[0],
              "Mise à jour disponible|Une version plus récente (16.2.0) de l'application est disponible sur le "
              "serveur.\n\nVoulez-vous ouvrir votre navigateur pour la télécharger ?");
    EXPECT_EQ(r.opened,
              std::vector<std::string>{"https://files.example/download/Files/Icom%207300/setup_veltrana_v16.2.0.exe"});
}

TEST(UpdateCheck, NoFailuresAndPlainHttpStartTheProgramQuietly) {
    {
        // answer stays false, so the question is asked once, nothing is opened, and the program
        // starts.
        Recorder r;  // No
        r.listing = link("17.0.0");
        EXPECT_EQ(check_for_update(r.env("https://h/")), UpdateOutcome::Start);
        EXPECT_EQ(r.asked.size(), 1u);
        EXPECT_TRUE(r.opened.empty());
    }
    {
        // listing stays nullopt, so exactly one fetch is made, it fails, and no question follows.
        Recorder r;  // a failed request
        EXPECT_EQ(check_for_update(r.env("https://h/")), UpdateOutcome::Start);
        EXPECT_EQ(r.fetched.size(), 1u);
        EXPECT_TRUE(r.asked.empty());
    }
    {
        // Only the current version is listed, and it is not strictly newer.
        Recorder r;  // nothing newer
        r.listing = link("16.0.0");
        EXPECT_EQ(check_for_update(r.env("https://h/")), UpdateOutcome::Start);
        EXPECT_TRUE(r.asked.empty());
    }
    // Empty, plain http, file and ftp folders are refused before any fetch, even with a newer
    // listing and a yes answer.
    for (const char* folder : {"", "http://h/", "file:///tmp/", "ftp://h/"}) {
        Recorder r;
        r.listing = link("17.0.0");
        r.answer = true;
        EXPECT_EQ(check_for_update(r.env(folder)), UpdateOutcome::Start) << folder;
        EXPECT_TRUE(r.fetched.empty()) << folder;
    }
    {
        Recorder r;  // a folder given without its final slash still names the file inside it
        r.listing = link("17.0.0");
        r.answer = true;
        EXPECT_EQ(check_for_update(r.env("https://h/dl")), UpdateOutcome::Quit);
        // A slash is put between the folder and the file name.
        EXPECT_EQ(r.opened, std::vector<std::string>{"https://h/dl/setup_veltrana_v17.0.0.exe"});
    }
}

#ifdef VELTRANA_INSTALLER_SCRIPT
// The installer is built under the name the update check looks for, for this
// version and for the next ones.
TEST(UpdateScan, TheInstallerIsBuiltUnderTheNameTheCheckLooksFor) {
    // VELTRANA_INSTALLER_SCRIPT is a path fixed at build time, and the whole script is read into
    // text.
    std::ifstream in(VELTRANA_INSTALLER_SCRIPT);
    ASSERT_TRUE(in) << VELTRANA_INSTALLER_SCRIPT;
    std::stringstream script;
    script << in.rdbuf();
    const std::string text = script.str();
    std::smatch name;
    // Captures the INSTALLER_NAME template from its define line. The next check makes sure OutFile
    // uses that define, so the built file carries this name.
    ASSERT_TRUE(std::regex_search(text, name, std::regex(R"re(!define INSTALLER_NAME "([^"]*)")re")));
    EXPECT_NE(text.find("OutFile \"${OUTDIR}\\${INSTALLER_NAME}\""), std::string::npos);
    // Puts the given version text in place of each ${VERSION} in the template.
    const auto named = [&](std::string_view version) {
        return std::regex_replace(name[1].str(), std::regex(R"(\$\{VERSION\})"), std::string(version));
    };
    // VELTRANA_VERSION must parse, and the template filled with it must equal installer_name for
    // that version.
    const auto current = parse_version(VELTRANA_VERSION);
    ASSERT_TRUE(current);
    EXPECT_EQ(named(VELTRANA_VERSION), installer_name(*current));
    // The next patch, listed under the template's name, must be found and offered, so later builds
    // stay detectable by this version.
    const Version next{current->major, current->minor, current->patch + 1};
    const std::string listing = "<a href=\"" + named(to_text(next)) + "\">" + named(to_text(next)) + "</a>";
    EXPECT_EQ(newest_installer(listing, *current), next);
}
#endif

}  // namespace
}  // namespace veltrana::app
