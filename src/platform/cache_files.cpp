#include "platform/cache_files.hpp"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <system_error>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>
#else
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <vector>
#endif

namespace veltrana::platform {
namespace fs = std::filesystem;
namespace {

// UTF-8 for messages: path::string() throws on Windows for names outside the code page.
std::string utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace

fs::path user_cache_dir() {
#if defined(_WIN32)
    // Wide variables: a user name outside the ANSI code page must still work.
    if (const wchar_t* dir = _wgetenv(L"VELTRANA_CACHE_DIR"); dir != nullptr && *dir != L'\0') return fs::path(dir);
    if (const wchar_t* local = _wgetenv(L"LOCALAPPDATA"); local != nullptr && *local != L'\0') {
        return fs::path(local) / L"Veltrana";
    }
    PWSTR known = nullptr;
    fs::path result;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &known))) result = fs::path(known) / L"Veltrana";
    CoTaskMemFree(known);
    return result;
#else
    if (const char* dir = std::getenv("VELTRANA_CACHE_DIR"); dir != nullptr && *dir != '\0') return fs::path(dir);
    // A relative XDG_CACHE_HOME is not a valid cache location: ignored, as freedesktop tools do.
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg != nullptr && *xdg == '/') {
        return fs::path(xdg) / "veltrana";
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return fs::path(home) / ".cache" / "veltrana";
    }
    // No HOME (started from a service, say): the password database knows it.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/') {
        return fs::path(found->pw_dir) / ".cache" / "veltrana";
    }
    return {};
#endif
}

std::optional<std::string> write_file_atomically(const fs::path& path, std::string_view data) {
    std::error_code ec;
    if (path.has_parent_path()) {
        fs::create_directories(path.parent_path(), ec);
        if (ec) return "dossier " + utf8(path.parent_path()) + " : " + ec.message();
    }
    // A name no other writer uses, even another process writing the same file.
    static std::atomic<unsigned> counter{0};
#if defined(_WIN32)
    const unsigned long process = GetCurrentProcessId();
#else
    const unsigned long process = static_cast<unsigned long>(getpid());
#endif
    fs::path temporary = path;
    temporary += ".tmp-" + std::to_string(process) + "-" + std::to_string(counter.fetch_add(1)) + "-" +
                 std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (out) out.write(data.data(), static_cast<std::streamsize>(data.size()));
        out.close();
        if (!out) {
            fs::remove(temporary, ec);
            return "écriture de " + utf8(temporary) + " échouée";
        }
    }
    if (auto error = replace_file(temporary, path)) {
        fs::remove(temporary, ec);
        return error;
    }
    return std::nullopt;
}

std::optional<std::string> replace_file(const fs::path& from, const fs::path& to) {
#if defined(_WIN32)
    // rename() on Windows refuses an existing target; MoveFileEx replaces it.
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        return "remplacement de " + utf8(to) + " échoué (" + std::to_string(GetLastError()) + ")";
    }
#else
    if (std::rename(from.c_str(), to.c_str()) != 0) {
        return "remplacement de " + utf8(to) + " : " + std::error_code(errno, std::generic_category()).message();
    }
#endif
    return std::nullopt;
}

}  // namespace veltrana::platform
