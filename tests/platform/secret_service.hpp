#pragma once
// A real Secret Service of the test's own (POSIX): a private session bus
// (dbus-daemon) with GNOME Keyring on it, holding a login keyring made for the
// test and unlocked, in a temporary HOME. The environment names them (bus,
// HOME, XDG folders) until the end of the object, so nothing reaches the user's
// own keyring. `skipped` says why it could not run.
// GLib keeps the first session bus it reaches for the whole process: one such
// service per process (CTest runs each case in a process of its own).
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "database/temp_folder.hpp"

namespace veltrana::test {

// Sets variables for the object's life; the old values come back after.
class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    ~ScopedEnvironment() {
        for (const auto& [name, old] : saved_) {
            if (old) {
                ::setenv(name.c_str(), old->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }
    void set(const std::string& name, const std::optional<std::string>& value) {
        if (!saved_.count(name)) {
            const char* old = std::getenv(name.c_str());
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value) {
            ::setenv(name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

class PrivateSecretService {
public:
    PrivateSecretService() {
        if (std::system("command -v dbus-daemon >/dev/null 2>&1") != 0) {
            skipped = "no dbus-daemon";
            return;
        }
        if (std::system("command -v gnome-keyring-daemon >/dev/null 2>&1") != 0) {
            skipped = "no gnome-keyring-daemon (package gnome-keyring)";
            return;
        }
        const auto home = folder_.path() / "home";
        const auto runtime = folder_.path() / "run";
        std::filesystem::create_directories(home);
        std::filesystem::create_directories(runtime);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        // Before the bus starts: a keyring it might start by activation sees these too.
        env_.set("HOME", home.string());
        env_.set("XDG_RUNTIME_DIR", runtime.string());
        env_.set("XDG_DATA_HOME", (home / ".local/share").string());
        env_.set("XDG_CONFIG_HOME", (home / ".config").string());
        env_.set("XDG_CACHE_HOME", (home / ".cache").string());
        env_.set("GNOME_KEYRING_CONTROL", std::nullopt);
        // Without a display: an unlock prompt fails at once instead of waiting for a user.
        FILE* p = ::popen("env -u DISPLAY -u WAYLAND_DISPLAY dbus-daemon --session --fork --print-address=1 "
                          "--print-pid=1 2>/dev/null",
                          "r");
        if (p == nullptr) {
            skipped = "dbus-daemon did not start";
            return;
        }
        char line[512];
        std::string address;
        if (std::fgets(line, sizeof line, p)) address = line;
        if (std::fgets(line, sizeof line, p)) bus_pid_ = std::atoi(line);
        ::pclose(p);
        while (!address.empty() && address.back() == '\n') address.pop_back();
        if (address.empty()) {
            skipped = "dbus-daemon gave no address";
            return;
        }
        address_ = address;
        env_.set("DBUS_SESSION_BUS_ADDRESS", address);
        // --unlock with no login keyring yet makes one with this password, unlocked.
        if (std::system("printf '%s' veltrana-test-keyring | env -u DISPLAY -u WAYLAND_DISPLAY gnome-keyring-daemon "
                        "--unlock --components=secrets >/dev/null 2>&1") != 0) {
            skipped = "gnome-keyring-daemon did not start";
            return;
        }
        // Its name on the bus, before any test's call (which would start a second one).
        for (int i = 0; i < 100 && !name_owned(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!name_owned()) skipped = "GNOME Keyring did not take org.freedesktop.secrets";
    }
    ~PrivateSecretService() {
        // GNOME Keyring leaves with its bus.
        if (bus_pid_ > 0) ::kill(bus_pid_, SIGTERM);
    }
    PrivateSecretService(const PrivateSecretService&) = delete;
    PrivateSecretService& operator=(const PrivateSecretService&) = delete;

    std::string skipped;  // empty: running
    const std::filesystem::path& home() const { return folder_.path(); }

    // Locks the login keyring, as after a screen lock or a timeout: opening it
    // again needs the user's prompt, which cannot be shown here.
    bool lock() const {
        const std::string command = "dbus-send --bus='" + address_ +
                                    "' --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets "
                                    "org.freedesktop.Secret.Service.Lock "
                                    "array:objpath:/org/freedesktop/secrets/collection/login >/dev/null 2>&1";
        return std::system(command.c_str()) == 0;
    }

private:
    bool name_owned() const {
        const std::string command = "dbus-send --bus='" + address_ +
                                    "' --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
                                    "org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null "
                                    "| grep -q 'boolean true'";
        return std::system(command.c_str()) == 0;
    }

    TempFolder folder_;
    ScopedEnvironment env_;
    std::string address_;
    pid_t bus_pid_ = -1;
};

}  // namespace veltrana::test
