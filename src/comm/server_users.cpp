/*
 * Creates and checks the server's stored users. make_server_user validates the name and password,
 * draws a random salt and stores a PBKDF2 hash of the password's encoded field; find_login picks
 * the user by name, and password_matches hashes the received field with that user's salt and
 * iteration count and compares it with the stored hash. Both paths go through hash_field, so a
 * stored hash and a login's hash are computed from the same trimmed bytes.
 */
#include "comm/server_users.hpp"

#include <algorithm>

#include "platform/crypto.hpp"

namespace veltrana::comm::net {
namespace {

bool printable(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 32 && c <= 126; });
}

bool hash_field(const Credential& field, const std::array<std::uint8_t, 16>& salt, std::uint32_t iterations,
                std::array<std::uint8_t, 32>& out) {
    // The field is NUL padded: the bytes before the first NUL are the password.
    const auto end = std::find(field.begin(), field.end(), 0);
    // The span stops at the first NUL, or at the field's end when there is none, so a 16-character
    // password hashes all 16 bytes.
    const std::span<const std::uint8_t> secret(field.data(), static_cast<std::size_t>(end - field.begin()));
    return platform::pbkdf2_sha256(secret, salt, iterations, out);
}

}  // namespace

bool usable_user_name(std::string_view name) { return !name.empty() && name.size() <= 16 && printable(name); }

bool usable_password(std::string_view password) {
    return !password.empty() && password.size() <= 16 && printable(password);
}

std::optional<ServerUser> make_server_user(std::string_view name, std::string_view password, std::uint32_t iterations) {
    if (!usable_user_name(name) || !usable_password(password)) return std::nullopt;
    ServerUser user;
    user.name = std::string(name);
    user.iterations = iterations;
    if (!platform::random_bytes(user.salt)) return std::nullopt;
    if (!hash_field(encode_credential(password), user.salt, iterations, user.hash)) return std::nullopt;
    return user;
}

bool password_matches(const ServerUser& user, const Credential& password) {
    std::array<std::uint8_t, 32> hash{};
    if (!hash_field(password, user.salt, user.iterations, hash)) return false;
    // Every byte's difference is ORed in without an early exit, so all 32 bytes are always
    // visited.
    std::uint8_t difference = 0;
    for (std::size_t i = 0; i < hash.size(); ++i) difference |= static_cast<std::uint8_t>(hash[i] ^ user.hash[i]);
    return difference == 0;
}

const ServerUser* find_login(const std::vector<ServerUser>& users, std::string_view name, const Credential& password) {
    for (const ServerUser& user : users) {
        // The first user with this name decides: a wrong password returns nullptr without looking
        // at any later user of the same name.
        if (user.name == name) return password_matches(user, password) ? &user : nullptr;
    }
    return nullptr;
}

}  // namespace veltrana::comm::net
