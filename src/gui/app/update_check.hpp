#pragma once
// The update check at start: one request for the download folder's listing, a
// newer installer offered in a message box, and on Yes the browser opened on it.
// Every failure is silent: the program then starts as usual.
#include <chrono>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace veltrana::app {

struct Version {
    std::uint32_t major = 0, minor = 0, patch = 0;
    auto operator<=>(const Version&) const = default;
};
std::string to_text(Version v);  // "{}.{}.{}"
// "16.0.0" gives 16.0.0; nullopt unless exactly three unsigned 32-bit decimal numbers
// (each may carry a leading "+").
std::optional<Version> parse_version(std::string_view text);

inline constexpr std::string_view kInstallerPrefix = "setup_veltrana_v";
inline constexpr std::string_view kDownloadPath = "/download/Files/Icom%207300/";
std::string installer_name(Version v);  // "setup_veltrana_v{}.{}.{}.exe"

// The highest installer version in a folder listing that is above `current`.
std::optional<Version> newest_installer(std::string_view listing, Version current);

// The folder to ask: the environment's VELTRANA_UPDATE_URL when set (the whole
// folder address), else "https://" + the build's host + the fixed path; empty
// (no request at all) when neither is set.
std::string update_folder_address(const char* environment_url, std::string_view built_host);

inline constexpr std::string_view kUpdateTitle = "Mise à jour disponible";
std::string update_question(Version v);

struct UpdateEnvironment {
    std::string folder;  // empty: no check
    Version current;
    // The listing's body, or nullopt on any failure (transport, time-out, error status).
    std::function<std::optional<std::string>(const std::string& url)> fetch;
    // Yes / No question; true for Yes.
    std::function<bool(const std::string& title, const std::string& text)> ask;
    std::function<void(const std::string& url)> open_url;
};

// The listing over https, verified, within 3 seconds in all, of at most
// kUpdateMaxListing bytes; nullopt on any failure.
// `ca_file` names certificate authorities to trust instead of the system's (empty:
// the system's).
std::optional<std::string> fetch_listing(const std::string& url, const std::string& ca_file);
inline constexpr std::chrono::milliseconds kUpdateTimeout{3000};
// A folder's listing is a few kilobytes; a longer answer is not one.
inline constexpr std::size_t kUpdateMaxListing = std::size_t{1} << 20;

enum class UpdateOutcome { Start, Quit };

// Quit only when the user accepted a newer installer (its address then went to the
// browser). The address opened is always one the check built itself: the folder,
// which must be https, and a name made of three numbers.
UpdateOutcome check_for_update(const UpdateEnvironment& env);

}  // namespace veltrana::app
