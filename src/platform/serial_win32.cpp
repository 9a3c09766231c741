// Win32 serial ports. COMMTIMEOUTS give the 10 ms read time-out: a read returns
// at once with what is buffered, or waits up to 10 ms for the first byte.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <string>
#include <utility>

#include "platform/memory_port.hpp"
#include "platform/serial.hpp"

namespace veltrana::platform {
namespace {

constexpr DWORD kReadTimeoutMs = 10;
constexpr DWORD kWriteTimeoutMs = 2000;

std::string to_utf8(const std::wstring& text) {
    if (text.empty()) return {};
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr,
                          nullptr);
    return out;
}

std::wstring from_utf8(const std::string& text) {
    if (text.empty()) return {};
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

// The system's own text for an error code, without the trailing line break.
std::string system_text(DWORD error) {
    wchar_t* buffer = nullptr;
    const auto format = [&](DWORD language) {
        return ::FormatMessageW(
            FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
            language, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    };
    // French where the system has its texts, else the system's own language.
    DWORD length = format(MAKELANGID(LANG_FRENCH, SUBLANG_FRENCH));
    if (length == 0) length = format(0);
    std::wstring text = length && buffer ? std::wstring(buffer, length) : L"erreur " + std::to_wstring(error);
    if (buffer) ::LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) text.pop_back();
    return to_utf8(text);
}

class Win32SerialPort final : public SerialPort {
public:
    explicit Win32SerialPort(HANDLE handle) : handle_(handle) {}
    ~Win32SerialPort() override { ::CloseHandle(handle_); }
    Win32SerialPort(const Win32SerialPort&) = delete;
    Win32SerialPort& operator=(const Win32SerialPort&) = delete;

    ReadResult read(std::span<std::uint8_t> buffer) override {
        DWORD got = 0;
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), MAXDWORD));
        if (!::ReadFile(handle_, buffer.data(), want, &got, nullptr)) {
            return {ReadStatus::Error, 0, system_text(::GetLastError())};
        }
        if (got == 0) return {};
        return {ReadStatus::Data, got, {}};
    }

    // Only when bytes are queued (or the port failed): the read then returns at once
    // instead of waiting out its time-out.
    ReadResult read_available(std::span<std::uint8_t> buffer) override {
        if (!queued()) return {};
        return read(buffer);
    }

    std::optional<std::string> write_all(std::span<const std::uint8_t> bytes) override {
        std::size_t done = 0;
        while (done < bytes.size()) {
            DWORD written = 0;
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, MAXDWORD));
            if (!::WriteFile(handle_, bytes.data() + done, chunk, &written, nullptr)) {
                return system_text(::GetLastError());
            }
            // The write time-out elapsed with nothing sent: the port no longer drains.
            if (written == 0) return std::string("write timed out");
            done += written;
        }
        return std::nullopt;
    }

    void flush() override { ::FlushFileBuffers(handle_); }

private:
    // True when bytes wait to be read, or when the port failed (read() names it).
    bool queued() const {
        DWORD errors = 0;
        COMSTAT status{};
        if (!::ClearCommError(handle_, &errors, &status)) return true;
        return status.cbInQue > 0;
    }
    HANDLE handle_;
};

// COM10 and above need the device namespace prefix; it works for every port.
std::wstring device_path(const std::string& name) {
    std::wstring wide = from_utf8(name);
    if (wide.rfind(L"\\\\", 0) == 0) return wide;
    return L"\\\\.\\" + wide;
}

// "COM2" before "COM10".
bool port_name_less(const std::string& a, const std::string& b) {
    const auto split = [](const std::string& s) {
        std::size_t i = s.size();
        while (i > 0 && s[i - 1] >= '0' && s[i - 1] <= '9') --i;
        unsigned long number = 0;
        for (std::size_t k = i; k < s.size() && k < i + 9; ++k) number = number * 10 + static_cast<unsigned long>(s[k] - '0');
        return std::make_pair(s.substr(0, i), number);
    };
    return split(a) < split(b);
}

}  // namespace

// An auto-reset event: the wait that sees it also takes it.
WakeSignal::WakeSignal() {
    if (HANDLE event = ::CreateEventW(nullptr, FALSE, FALSE, nullptr)) handle_ = reinterpret_cast<std::intptr_t>(event);
}

WakeSignal::~WakeSignal() {
    if (handle_ != kNone) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

void WakeSignal::wake() noexcept {
    if (handle_ != kNone) ::SetEvent(reinterpret_cast<HANDLE>(handle_));
}

bool WakeSignal::take() noexcept {
    return handle_ != kNone && ::WaitForSingleObject(reinterpret_cast<HANDLE>(handle_), 0) == WAIT_OBJECT_0;
}

bool WakeSignal::wait(std::chrono::milliseconds timeout) noexcept {
    const DWORD ms = static_cast<DWORD>(std::clamp<std::chrono::milliseconds::rep>(timeout.count(), 0, 60'000));
    if (handle_ == kNone) {
        ::Sleep(ms);
        return false;
    }
    return ::WaitForSingleObject(reinterpret_cast<HANDLE>(handle_), ms) == WAIT_OBJECT_0;
}

OpenedPort open_serial_port(const std::string& name, std::uint32_t baud_rate) {
    if (auto memory = open_memory_port(name)) return std::move(*memory);
    HANDLE handle = ::CreateFileW(device_path(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        // COM ports open exclusively: access denied means another program has it.
        const DWORD error = ::GetLastError();
        if (error == ERROR_ACCESS_DENIED) return {nullptr, std::string(kPortInUseText)};
        return {nullptr, system_text(error)};
    }
    const auto fail = [&]() {
        const DWORD error = ::GetLastError();
        ::CloseHandle(handle);
        return OpenedPort{nullptr, system_text(error)};
    };

    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!::GetCommState(handle, &dcb)) return fail();
    dcb.BaudRate = baud_rate;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    // DTR and RTS held low: a radio set to key its transmitter from one of
    // them must not go on the air because the port was opened.
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    if (!::SetCommState(handle, &dcb)) return fail();

    // MAXDWORD / MAXDWORD / n: return at once when bytes are buffered, else wait
    // up to n ms for the first one.
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
    timeouts.ReadTotalTimeoutConstant = kReadTimeoutMs;
    timeouts.WriteTotalTimeoutMultiplier = 0;
    timeouts.WriteTotalTimeoutConstant = kWriteTimeoutMs;
    if (!::SetCommTimeouts(handle, &timeouts)) return fail();
    ::PurgeComm(handle, PURGE_RXABORT | PURGE_TXABORT);
    return {std::make_unique<Win32SerialPort>(handle), {}};
}

std::optional<std::vector<std::string>> list_serial_ports() {
    // Every serial port driver (USB bridges, com0com pairs, built-in UARTs)
    // registers its COM name here.
    HKEY key = nullptr;
    const LONG opened = ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key);
    if (opened == ERROR_FILE_NOT_FOUND) return std::vector<std::string>{};
    if (opened != ERROR_SUCCESS) return std::nullopt;

    std::vector<std::string> ports;
    for (DWORD index = 0;; ++index) {
        wchar_t value_name[256];
        DWORD name_length = 256;
        wchar_t data[256];
        DWORD data_size = sizeof data;
        DWORD type = 0;
        const LONG status = ::RegEnumValueW(key, index, value_name, &name_length, nullptr, &type,
                                            reinterpret_cast<LPBYTE>(data), &data_size);
        if (status == ERROR_NO_MORE_ITEMS) break;
        if (status != ERROR_SUCCESS) continue;
        if (type != REG_SZ || data_size < sizeof(wchar_t)) continue;
        std::wstring port(data, data_size / sizeof(wchar_t));
        while (!port.empty() && port.back() == L'\0') port.pop_back();
        if (!port.empty()) ports.push_back(to_utf8(port));
    }
    ::RegCloseKey(key);
    std::sort(ports.begin(), ports.end(), port_name_less);
    ports.erase(std::unique(ports.begin(), ports.end()), ports.end());
    return ports;
}

std::optional<std::vector<std::string>> list_serial_ports(const PortListRoots&) { return std::nullopt; }

bool linked_ptys_available() { return false; }

OpenedPort open_linked_pty(const std::string&) {
    return {nullptr, "les ports pty: n'existent pas sous Windows (utilisez une paire com0com)"};
}

}  // namespace veltrana::platform
