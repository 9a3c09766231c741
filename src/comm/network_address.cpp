/*
 * Decides whether a host string stays on a local network. It trims spaces and a bracket pair, then
 * tries the text as dotted IPv4, then as IPv6 text with any zone dropped, and otherwise judges it
 * as a name by its form alone. The two parsers yield a 32-bit value or sixteen bytes, and the
 * range checks test those against loopback, private, shared and link-local prefixes. An
 * IPv4-mapped IPv6 address is handed back to the IPv4 check.
 */
#include "comm/network_address.hpp"

#include <array>
#include <cctype>
#include <cstdint>
#include <optional>
#include <string>

namespace veltrana::comm {

namespace {

std::optional<std::uint32_t> parse_ipv4(std::string_view text) {
    std::uint32_t address = 0;
    int parts = 0;
    std::size_t i = 0;
    while (parts < 4) {
        if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
        unsigned value = 0;
        std::size_t digits = 0;
        for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i, ++digits) {
            value = value * 10 + static_cast<unsigned>(text[i] - '0');
            // Checked after every digit, so a fourth digit or a value past 255 stops at once.
            if (digits >= 3 || value > 255) return std::nullopt;
        }
        address = (address << 8) | value;
        ++parts;
        if (parts < 4) {
            if (i >= text.size() || text[i] != '.') return std::nullopt;
            ++i;
        }
    }
    if (i != text.size()) return std::nullopt;
    return address;
}

bool ipv4_is_local(std::uint32_t a) {
    const auto in = [a](std::uint32_t network, int bits) { return (a >> (32 - bits)) == (network >> (32 - bits)); };
    return in(0x7F000000, 8) ||                                              // 127/8
           in(0x0A000000, 8) || in(0xAC100000, 12) || in(0xC0A80000, 16) ||  // RFC 1918
           in(0x64400000, 10) ||                                             // 100.64/10
           in(0xA9FE0000, 16);                                               // 169.254/16
}

// Sixteen bytes from the IPv6 text form ("::" once, an IPv4 tail); nullopt if malformed.
std::optional<std::array<std::uint8_t, 16>> parse_ipv6(std::string_view text) {
    std::array<std::uint16_t, 8> groups{};
    int count = 0, gap = -1;
    std::size_t i = 0;
    if (text.starts_with("::")) {
        gap = 0;
        i = 2;
    }
    std::optional<std::uint32_t> tail;
    while (i < text.size()) {
        const std::size_t end = text.find(':', i);
        const std::string_view part = text.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i);
        // A part holding a dot is the IPv4 tail. It must be the last part and leave room for its
        // two groups, hence the limit of six groups before it.
        if (part.find('.') != std::string_view::npos) {
            if (end != std::string_view::npos || count > 6) return std::nullopt;
            tail = parse_ipv4(part);
            if (!tail) return std::nullopt;
            groups[static_cast<std::size_t>(count++)] = static_cast<std::uint16_t>(*tail >> 16);
            groups[static_cast<std::size_t>(count++)] = static_cast<std::uint16_t>(*tail & 0xFFFF);
            break;
        }
        if (part.empty() || part.size() > 4 || count >= 8) return std::nullopt;
        std::uint16_t value = 0;
        for (char ch : part) {
            if (!std::isxdigit(static_cast<unsigned char>(ch))) return std::nullopt;
            const int digit = std::isdigit(static_cast<unsigned char>(ch)) ? ch - '0' : std::tolower(ch) - 'a' + 10;
            value = static_cast<std::uint16_t>(value * 16 + digit);
        }
        groups[static_cast<std::size_t>(count++)] = value;
        if (end == std::string_view::npos) break;
        i = end + 1;
        // A colon right after the separator makes "::", and gap records how many groups came
        // before it.
        if (i < text.size() && text[i] == ':') {
            if (gap >= 0) return std::nullopt;  // "::" twice
            gap = count;
            ++i;
        } else if (i == text.size()) {
            return std::nullopt;  // a lone ':' at the end
        }
    }
    // Without "::" exactly eight groups are needed. With it at most seven are allowed, since the
    // gap stands for at least one zero group.
    if (gap < 0 && count != 8) return std::nullopt;
    if (gap >= 0 && count >= 8) return std::nullopt;
    std::array<std::uint16_t, 8> full{};
    if (gap < 0) {
        full = groups;
    } else {
        // The groups after the gap move to the end, with zeros between. "fe80::1" has gap 1 and
        // count 2, so fe80 lands in group 0 and 1 in group 7.
        const int after = count - gap;
        for (int k = 0; k < gap; ++k) full[static_cast<std::size_t>(k)] = groups[static_cast<std::size_t>(k)];
        for (int k = 0; k < after; ++k)
            full[static_cast<std::size_t>(8 - after + k)] = groups[static_cast<std::size_t>(gap + k)];
    }
    std::array<std::uint8_t, 16> bytes{};
    for (std::size_t k = 0; k < 8; ++k) {
        bytes[2 * k] = static_cast<std::uint8_t>(full[k] >> 8);
        bytes[2 * k + 1] = static_cast<std::uint8_t>(full[k] & 0xFF);
    }
    return bytes;
}

bool ipv6_is_local(const std::array<std::uint8_t, 16>& b) {
    bool loopback = b[15] == 1;
    for (std::size_t k = 0; k < 15; ++k) loopback = loopback && b[k] == 0;
    if (loopback) return true;                               // ::1
    if ((b[0] & 0xFE) == 0xFC) return true;                  // fc00::/7
    if (b[0] == 0xFE && (b[1] & 0xC0) == 0x80) return true;  // fe80::/10
    bool mapped = b[10] == 0xFF && b[11] == 0xFF;            // ::ffff:a.b.c.d
    // Ten zero bytes and then ff ff mark an IPv4-mapped address; its last four bytes go to the
    // IPv4 ranges.
    for (std::size_t k = 0; k < 10; ++k) mapped = mapped && b[k] == 0;
    if (mapped)
        return ipv4_is_local((std::uint32_t{b[12]} << 24) | (std::uint32_t{b[13]} << 16) | (std::uint32_t{b[14]} << 8) |
                             b[15]);
    return false;
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& ch : out) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return out;
}

}  // namespace

bool address_is_local(std::string_view host) {
    while (!host.empty() && std::isspace(static_cast<unsigned char>(host.front()))) host.remove_prefix(1);
    while (!host.empty() && std::isspace(static_cast<unsigned char>(host.back()))) host.remove_suffix(1);
    // Brackets, as in "[::1]", are stripped only as a pair.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (host.empty()) return true;  // nothing to warn about yet
    if (const auto v4 = parse_ipv4(host)) return ipv4_is_local(*v4);
    // Anything with a colon that is not dotted IPv4 is taken as IPv6, and a malformed one counts
    // as not local.
    if (host.find(':') != std::string_view::npos) {
        // The zone after '%' names an interface and is not part of the address.
        const std::string_view address = host.substr(0, host.find('%'));  // fe80::1%eth0
        const auto v6 = parse_ipv6(address);
        return v6 && ipv6_is_local(*v6);
    }
    std::string name = lower(host);
    // A trailing dot is dropped, so "printer.lan." still matches its suffix.
    if (name.back() == '.') name.pop_back();
    if (name.find('.') == std::string::npos) return true;  // "localhost", "ic705": the local resolver's
    for (std::string_view suffix : {".local", ".lan", ".home.arpa", ".internal", ".localhost"})
        if (name.ends_with(suffix)) return true;
    return false;
}

}  // namespace veltrana::comm
