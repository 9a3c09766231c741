#include "platform/file_uri.hpp"

namespace veltrana::platform {

namespace {

// Gives -1 for any character that is not a hex digit, which marks the escape as broken.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<std::string> file_uri_path(std::string_view uri) {
    constexpr std::string_view scheme = "file://";
    if (uri.substr(0, scheme.size()) != scheme) return std::nullopt;
    uri.remove_prefix(scheme.size());
    const std::size_t slash = uri.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view host = uri.substr(0, slash);
    if (!host.empty() && host != "localhost") return std::nullopt;
    // Starts at the slash, so the decoded path always begins with "/".
    const std::string_view encoded = uri.substr(slash);
    // Names holding these come escaped: a bare one ends the path part of the address.
    if (encoded.find_first_of("?#") != std::string_view::npos) return std::nullopt;

    std::string path;
    path.reserve(encoded.size());
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        const char c = encoded[i];
        if (c == '\0') return std::nullopt;
        if (c != '%') {
            path.push_back(c);
            continue;
        }
        // Two characters must follow the %: in "/a%2" (size 4) i is 2 and i+2 is 4, which is
        // refused; "/a%20" is accepted.
        if (i + 2 >= encoded.size()) return std::nullopt;
        const int high = hex_value(encoded[i + 1]), low = hex_value(encoded[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        const char decoded = static_cast<char>(high * 16 + low);
        if (decoded == '\0' || decoded == '/') return std::nullopt;
        path.push_back(decoded);
        // Skips the two digits. "/home/a%20b.csv" gives "/home/a b.csv".
        i += 2;
    }
    return path;
}

}  // namespace veltrana::platform
