#pragma once
// The two cryptographic primitives the radio server needs, from the system's own
// library (OpenSSL's libcrypto on Linux, CNG's BCrypt on Windows): random bytes
// for tokens and salts, and PBKDF2-HMAC-SHA256 for the users' stored hashes.
#include <cstddef>
#include <cstdint>
#include <span>

namespace veltrana::platform {

// Fills `out` from the system's random source; false when it failed.
bool random_bytes(std::span<std::uint8_t> out);

// PBKDF2 with HMAC-SHA256: `out.size()` bytes of key from `secret` and `salt`.
// False when the library refused (no such algorithm, out of memory).
bool pbkdf2_sha256(std::span<const std::uint8_t> secret, std::span<const std::uint8_t> salt,
                   std::uint32_t iterations, std::span<std::uint8_t> out);

}  // namespace veltrana::platform
