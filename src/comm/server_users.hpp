#pragma once
// The radio server's users: a name and a salted slow hash (PBKDF2-HMAC-SHA256) of
// the password's 16-byte field as the protocol carries it. That field is a
// reversible encoding of the password, so the server hashes what arrives and
// compares hashes; the password itself is never kept.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "comm/network_protocol.hpp"

namespace veltrana::comm::net {

inline constexpr std::uint32_t kUserHashIterations = 60'000;

struct ServerUser {
    std::string name;
    std::array<std::uint8_t, 16> salt{};
    std::array<std::uint8_t, 32> hash{};
    std::uint32_t iterations = kUserHashIterations;
    bool operator==(const ServerUser&) const = default;
};

// A name the protocol carries whole: 1 to 16 printable ASCII characters. The
// password likewise (a longer one would be cut by every client).
bool usable_user_name(std::string_view name);
bool usable_password(std::string_view password);

// A new user with a fresh random salt; nullopt when the name or password is not
// usable or the system's random source or hash failed.
std::optional<ServerUser> make_server_user(std::string_view name, std::string_view password,
                                           std::uint32_t iterations = kUserHashIterations);

// Whether `password` (the field as received) is this user's; compares in constant time.
bool password_matches(const ServerUser& user, const Credential& password);

// The user named `name` in `users` whose password is `password`, or nullptr.
const ServerUser* find_login(const std::vector<ServerUser>& users, std::string_view name, const Credential& password);

}  // namespace veltrana::comm::net
