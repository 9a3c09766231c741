/*
 * Decides at start whether to offer a newer installer. parse_version and parse_part turn "a.b.c"
 * text into a Version, newest_installer scans a folder listing for installer names and keeps the
 * highest one above the running version, update_folder_address picks the folder to ask, and
 * fetch_listing gets its listing over https. check_for_update chains these through the callbacks
 * in UpdateEnvironment, so each step can be replaced, and it returns Start at the first failure.
 */
#include "gui/app/update_check.hpp"

#include <charconv>
#include <limits>

#include "platform/http.hpp"

namespace veltrana::app {

std::string to_text(Version v) {
    return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
}

namespace {

// One number of a version: an optional single '+', then decimal digits only. "+7" gives 7, and
// "007" also gives 7. "", "-1", "++1" and "4294967296" give nullopt.
std::optional<std::uint32_t> parse_part(std::string_view part) {
    if (!part.empty() && part.front() == '+') part.remove_prefix(1);
    if (part.empty()) return std::nullopt;
    for (char c : part) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (ec != std::errc{} || end != part.data() + part.size()) return std::nullopt;
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
    std::uint32_t parts[3];
    for (int i = 0; i < 3; ++i) {
        const auto dot = text.find('.');
        const bool last = i == 2;
        if (last != (dot == std::string_view::npos)) return std::nullopt;
        const auto part = parse_part(text.substr(0, dot));
        if (!part) return std::nullopt;
        parts[i] = *part;
        if (!last) text.remove_prefix(dot + 1);
    }
    return Version{parts[0], parts[1], parts[2]};
}

std::string installer_name(Version v) { return std::string(kInstallerPrefix) + to_text(v) + ".exe"; }

// Versions compare part by part as numbers. With current 1.2.3, names for 1.2.10 and 1.10.0 give
// 1.10.0. A version equal to current is not newer, so a listing that holds only the running
// installer gives nullopt.
std::optional<Version> newest_installer(std::string_view listing, Version current) {
    Version best = current;
    bool found = false;
    std::size_t p = 0;
    while ((p = listing.find(kInstallerPrefix, p)) != std::string_view::npos) {
        p += kInstallerPrefix.size();
        // The scan goes on right after the prefix, so a name inside a longer text
        // that failed to parse cannot hide a later one.
        const auto exe = listing.find(".exe", p);
        if (exe == std::string_view::npos) continue;
        const auto v = parse_version(listing.substr(p, exe - p));
        if (v && *v > best) {
            best = *v;
            found = true;
        }
    }
    if (!found) return std::nullopt;
    return best;
}

std::string update_folder_address(const char* environment_url, std::string_view built_host) {
    // An empty variable counts as unset.
    if (environment_url && *environment_url) return environment_url;
    if (built_host.empty()) return {};
    return "https://" + std::string(built_host) + std::string(kDownloadPath);
}

std::string update_question(Version v) {
    return "Une version plus récente (" + to_text(v) +
           ") de l'application est disponible sur le serveur.\n\nVoulez-vous ouvrir votre navigateur pour la "
           "télécharger ?";
}

std::optional<std::string> fetch_listing(const std::string& url, const std::string& ca_file) {
    platform::HttpOptions options;
    options.connect_timeout = kUpdateTimeout;
    options.total_timeout = kUpdateTimeout;
    options.https_only = true;
    options.max_body = kUpdateMaxListing;
    options.ca_file = ca_file;
    const platform::HttpResponse response = platform::http_get(url, options);
    if (!response.ok()) return std::nullopt;
    return std::string(response.body.begin(), response.body.end());
}

UpdateOutcome check_for_update(const UpdateEnvironment& env) {
    // Plain http (or anything else) is never asked: a listing that anyone on the
    // way could rewrite must not choose what the browser opens.
    if (env.folder.rfind("https://", 0) != 0 || !env.fetch) return UpdateOutcome::Start;
    const auto listing = env.fetch(env.folder);
    if (!listing) return UpdateOutcome::Start;
    const auto newest = newest_installer(*listing, env.current);
    if (!newest) return UpdateOutcome::Start;
    if (!env.ask || !env.ask(std::string(kUpdateTitle), update_question(*newest))) return UpdateOutcome::Start;
    std::string address = env.folder;
    if (address.back() != '/') address += '/';
    if (env.open_url) env.open_url(address + installer_name(*newest));
    return UpdateOutcome::Quit;
}

}  // namespace veltrana::app
