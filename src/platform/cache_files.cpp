#include "platform/cache_files.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <system_error>

#include "platform/error_text.hpp"
#include "platform/utf8_path.hpp"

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
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <vector>
#endif

namespace veltrana::platform {
namespace fs = std::filesystem;
namespace {

// The standard library's errors carry an errno value, except Win32 codes on Windows.
std::string filesystem_error_text(const std::error_code& ec) {
#if defined(_WIN32)
    if (ec.category() != std::generic_category()) return ec.message();
#endif
    return error_text(ec.value());
}

#if defined(_WIN32)
std::string system_error_text(const char* what, const fs::path& path, unsigned long error) {
    return std::string(what) + " " + utf8_text(path) + " (" + std::to_string(error) + ")";
}
#else
std::string system_error_text(const char* what, const fs::path& path, int error) {
    return std::string(what) + " " + utf8_text(path) + " : " + error_text(error);
}
#endif

// Writes `data` to a new file and makes it durable: a rename that reaches the
// disk before the data would leave an empty or partial file in place of the
// old one after a power cut. The file is removed again on any failure. Errors
// name `shown`, the file the user knows, not the temporary one.
std::optional<std::string> write_durable_file(const fs::path& file, const fs::path& shown, std::string_view data) {
    std::error_code ignored;
#if defined(_WIN32)
    HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return system_error_text("création de", shown, GetLastError());
    std::optional<std::string> error;
    std::size_t written = 0;
    while (!error && written < data.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size() - written, 1u << 30));
        DWORD n = 0;
        if (!WriteFile(h, data.data() + written, chunk, &n, nullptr) || n == 0) {
            error = system_error_text("écriture de", shown, GetLastError());
        }
        written += n;
    }
    if (!error && !FlushFileBuffers(h)) error = system_error_text("écriture sur disque de", shown, GetLastError());
    if (!CloseHandle(h) && !error) error = system_error_text("fermeture de", shown, GetLastError());
#else
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return system_error_text("création de", shown, errno);
    std::optional<std::string> error;
    std::size_t written = 0;
    while (!error && written < data.size()) {
        const ssize_t n = ::write(fd, data.data() + written, data.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = system_error_text("écriture de", shown, n < 0 ? errno : ENOSPC);
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    if (!error && ::fsync(fd) != 0) error = system_error_text("écriture sur disque de", shown, errno);
    // Some file systems report a failed write only here.
    if (::close(fd) != 0 && !error) error = system_error_text("fermeture de", shown, errno);
#endif
    if (error) fs::remove(file, ignored);
    return error;
}

// Moves `from` over `to` in one step (replacing it on Windows too), so readers
// see the old file or the new.
std::optional<std::string> replace_file(const fs::path& from, const fs::path& to) {
#if defined(_WIN32)
    // rename() on Windows refuses an existing target; MoveFileEx replaces it,
    // and with write-through returns once the move is on disk.
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return system_error_text("remplacement de", to, GetLastError());
    }
#else
    if (std::rename(from.c_str(), to.c_str()) != 0) return system_error_text("remplacement de", to, errno);
    // The new name reaches the disk with its folder. Not every file system can
    // sync a folder; the data is safe either way, so a failure here is ignored.
    const fs::path folder = to.has_parent_path() ? to.parent_path() : fs::path(".");
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
#endif
    return std::nullopt;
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

std::optional<std::string> write_file_atomically(const fs::path& path, std::string_view data, MissingFolder missing) {
    if (path.has_parent_path() && missing == MissingFolder::Create) {
        std::error_code ec;
        fs::create_directories(path.parent_path(), ec);
        if (ec) return "dossier " + utf8_text(path.parent_path()) + " : " + filesystem_error_text(ec);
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
    if (auto error = write_durable_file(temporary, path, data)) return error;
    if (auto error = replace_file(temporary, path)) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return error;
    }
    return std::nullopt;
}

}  // namespace veltrana::platform
