// Random bytes and PBKDF2 from Windows' CNG (bcrypt.dll).
#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include <climits>

#include "platform/crypto.hpp"

namespace veltrana::platform {

bool random_bytes(std::span<std::uint8_t> out) {
    // The CNG calls take ULONG lengths, so a longer span is refused rather than cut short. An
    // empty span succeeds without calling the library.
    if (out.size() > ULONG_MAX) return false;
    // A null algorithm handle together with BCRYPT_USE_SYSTEM_PREFERRED_RNG draws from the system
    // generator without opening a provider. Status 0 is success.
    return out.empty() || BCryptGenRandom(nullptr, out.data(), static_cast<ULONG>(out.size()),
                                          BCRYPT_USE_SYSTEM_PREFERRED_RNG) == 0;
}

bool pbkdf2_sha256(std::span<const std::uint8_t> secret, std::span<const std::uint8_t> salt,
                   std::uint32_t iterations, std::span<std::uint8_t> out) {
    // Unlike the OpenSSL build there is no INT_MAX bound on iterations, since
    // BCryptDeriveKeyPBKDF2 takes a 64-bit count. Zero is still refused.
    if (secret.size() > ULONG_MAX || salt.size() > ULONG_MAX || out.size() > ULONG_MAX || iterations == 0) return false;
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    // The HMAC flag makes the SHA-256 provider usable as PBKDF2's keyed function. When opening
    // fails there is no handle to close.
    if (BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, BCRYPT_ALG_HANDLE_HMAC_FLAG) != 0)
        return false;
    // The const_cast only meets the API's non-const PUCHAR signature.
    const LONG status = BCryptDeriveKeyPBKDF2(
        algorithm, const_cast<PUCHAR>(secret.data()), static_cast<ULONG>(secret.size()), const_cast<PUCHAR>(salt.data()),
        static_cast<ULONG>(salt.size()), iterations, out.data(), static_cast<ULONG>(out.size()), 0);
    // The provider is closed whatever the derivation returned, so no handle outlives the call.
    BCryptCloseAlgorithmProvider(algorithm, 0);
    return status == 0;
}

}  // namespace veltrana::platform
