// libFuzzer target: the file:// address the desktop portal answers with. A path
// taken from it is absolute and holds no NUL byte; the address made again from
// that path, every byte escaped or not, gives the same path back.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.hpp"
#include "platform/file_uri.hpp"

using namespace veltrana::platform;

namespace {

std::string address_of(const std::string& path, bool escape_all) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (const char c : path) {
        const auto b = static_cast<unsigned char>(c);
        const bool plain = c == '/' || (!escape_all && b > 0x20 && b < 0x7F && c != '%' && c != '?' && c != '#');
        if (plain) {
            uri.push_back(c);
        } else {
            uri.push_back('%');
            uri.push_back(hex[b >> 4]);
            uri.push_back(hex[b & 15]);
        }
    }
    return uri;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view uri(reinterpret_cast<const char*>(data), size);
    const auto path = file_uri_path(uri);
    if (!path) return 0;
    FUZZ_CHECK(uri.substr(0, 7) == "file://");
    FUZZ_CHECK(!path->empty() && path->front() == '/');
    FUZZ_CHECK(path->find('\0') == std::string::npos);
    FUZZ_CHECK(path->size() <= uri.size());
    FUZZ_CHECK(file_uri_path(address_of(*path, false)) == path);
    FUZZ_CHECK(file_uri_path(address_of(*path, true)) == path);
    return 0;
}
