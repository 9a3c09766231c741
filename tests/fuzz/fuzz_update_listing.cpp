// libFuzzer target: the download folder's listing, as the update check reads it.
// The version offered is above the running one and the highest any installer
// name in the listing reads as; the address opened is the folder's own followed
// by that installer's name; a version's text reads back to itself.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.hpp"
#include "gui/app/update_check.hpp"

using namespace veltrana::app;

namespace {

// Every name the listing holds that reads as an installer's, the way the check reads them.
std::optional<Version> highest_named(std::string_view listing) {
    std::optional<Version> best;
    for (std::size_t p = listing.find(kInstallerPrefix); p != std::string_view::npos;
         p = listing.find(kInstallerPrefix, p + 1)) {
        const std::size_t from = p + kInstallerPrefix.size();
        const std::size_t exe = listing.find(".exe", from);
        if (exe == std::string_view::npos) break;
        const auto v = parse_version(listing.substr(from, exe - from));
        if (v && (!best || *v > *best)) best = v;
    }
    return best;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    // The running version: small numbers, so that listings can beat it.
    const Version current{data[0] % 20u, data[1] % 4u, data[2] % 4u};
    const std::string_view listing(reinterpret_cast<const char*>(data + 3), size - 3);

    const auto newest = newest_installer(listing, current);
    const auto highest = highest_named(listing);
    if (highest && *highest > current) {
        FUZZ_CHECK(newest == highest);
    } else {
        FUZZ_CHECK(!newest.has_value());
    }
    if (newest) {
        FUZZ_CHECK(parse_version(to_text(*newest)) == newest);
    }

    // The whole check on this listing, the user answering Yes.
    const std::string folder = "https://downloads.example/download/Files/Icom%207300/";
    std::string asked, opened;
    UpdateEnvironment env;
    env.folder = folder;
    env.current = current;
    env.fetch = [&](const std::string& url) -> std::optional<std::string> {
        FUZZ_CHECK(url == folder);
        return std::string(listing);
    };
    env.ask = [&](const std::string& title, const std::string& text) {
        FUZZ_CHECK(title == kUpdateTitle);
        asked = text;
        return true;
    };
    env.open_url = [&](const std::string& url) { opened = url; };
    const UpdateOutcome outcome = check_for_update(env);
    FUZZ_CHECK((outcome == UpdateOutcome::Quit) == newest.has_value());
    if (newest) {
        FUZZ_CHECK(asked == update_question(*newest));
        FUZZ_CHECK(opened == folder + installer_name(*newest));
    } else {
        FUZZ_CHECK(asked.empty() && opened.empty());
    }
    return 0;
}
