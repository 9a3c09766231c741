// Random bytes and PBKDF2 from OpenSSL's libcrypto (libcurl's own TLS library here).
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>

#include "platform/crypto.hpp"

namespace veltrana::platform {

// RAND_bytes takes an int length, so a span longer than INT_MAX is refused rather than cut short.
// An empty span succeeds without calling the library.
bool random_bytes(std::span<std::uint8_t> out) {
    if (out.size() > INT_MAX) return false;
    return out.empty() || RAND_bytes(out.data(), static_cast<int>(out.size())) == 1;
}

bool pbkdf2_sha256(std::span<const std::uint8_t> secret, std::span<const std::uint8_t> salt,
                   std::uint32_t iterations, std::span<std::uint8_t> out) {
    // Every length and the iteration count must fit the int parameters of PKCS5_PBKDF2_HMAC. Zero
    // iterations is refused here, before the library sees it.
    if (secret.size() > INT_MAX || salt.size() > INT_MAX || out.size() > INT_MAX || iterations == 0 ||
        iterations > INT_MAX)
        return false;
    // The library reports success as 1, so any other result comes back as false.
    return PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(secret.data()), static_cast<int>(secret.size()),
                             salt.data(), static_cast<int>(salt.size()), static_cast<int>(iterations), EVP_sha256(),
                             static_cast<int>(out.size()), out.data()) == 1;
}

}  // namespace veltrana::platform
