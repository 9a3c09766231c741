/*
 * Gives startup access to arguments, environment variables and the console as UTF-8 text. On
 * Windows the wide system calls are used and converted with to_utf8. Elsewhere argv and getenv are
 * passed through unchanged and use_parent_console does nothing.
 */
#include "platform/process_start.hpp"

#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cstdio>
#endif

namespace veltrana::platform {

#ifdef _WIN32

namespace {

// The first call measures the length including the terminating zero, so 1 means empty text and 0
// means the conversion failed; both give an empty string.
std::string to_utf8(const wchar_t* text) {
    const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 1) return {};
    std::string out(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), length, nullptr, nullptr);
    out.pop_back();  // the terminating zero
    return out;
}

bool usable(DWORD which) {
    const HANDLE handle = GetStdHandle(which);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

}  // namespace

std::vector<std::string> program_arguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    // When the wide command line cannot be split, the C runtime's argv is used as it is.
    if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> args;
    args.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) args.push_back(to_utf8(wide[i]));
    LocalFree(wide);
    return args;
}

std::optional<std::string> environment_text(const char* name) {
    std::wstring wide_name;
    // Each byte becomes one UTF-16 unit of the same value, which matches the name as written for
    // ASCII text.
    for (const char* c = name; *c != '\0'; ++c)
        wide_name.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*c)));
    const wchar_t* value = _wgetenv(wide_name.c_str());
    if (value == nullptr) return std::nullopt;
    return to_utf8(value);
}

void use_parent_console() {
    // A handle counts as usable when it exists and has a known file type, such as a console, file
    // or pipe.
    const bool out = usable(STD_OUTPUT_HANDLE), err = usable(STD_ERROR_HANDLE);
    if (out && err) return;  // a console of its own, or redirected
    // Without a parent console, as when started from the desktop, nothing changes.
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
    // Only a stream without a usable handle is reopened on the console, so a redirected stream
    // keeps its target.
    if (!out) (void)std::freopen("CONOUT$", "w", stdout);
    if (!err) (void)std::freopen("CONOUT$", "w", stderr);
}

#else

std::vector<std::string> program_arguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

std::optional<std::string> environment_text(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

void use_parent_console() {}

#endif

}  // namespace veltrana::platform
