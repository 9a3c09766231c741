// The Windows Credential Manager: one generic credential per user and radio,
// kept by the system for this Windows user.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <wincred.h>

#include <string>
#include <vector>

#include "platform/secret_store.hpp"

namespace veltrana::platform {

namespace {

// Converts UTF-8 to UTF-16 in two passes: the first call, given no buffer, returns the length
// needed, and the second fills a string of that size; empty text returns early.
std::wstring wide(const std::string& text) {
    if (text.empty()) return {};
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

std::wstring target(const SecretKey& key) { return wide("Veltrana/network:" + key.user + "@" + key.host); }

// Only a missing logon session gets its own wording; any other code is reported by its number.
std::string reason(DWORD error) {
    if (error == ERROR_NO_SUCH_LOGON_SESSION) return "Gestionnaire d'identification indisponible (pas de session)";
    return "Gestionnaire d'identification : erreur " + std::to_string(error);
}

class CredentialStore final : public SecretStore {
public:
    // Probes with a read of the empty key: found or not found both mean the manager answered, and
    // only another failure counts as unavailable.
    std::optional<std::string> unavailable() override {
        const SecretLoad probe = load({"", ""});
        if (probe.status == SecretLoad::Status::Unavailable) return probe.reason;
        return std::nullopt;
    }

    SecretLoad load(const SecretKey& key) override {
        PCREDENTIALW found = nullptr;
        // On success the system allocates the credential, which must be released with CredFree.
        if (!::CredReadW(target(key).c_str(), CRED_TYPE_GENERIC, 0, &found)) {
            const DWORD error = ::GetLastError();
            if (error == ERROR_NOT_FOUND) return {SecretLoad::Status::Missing, {}, {}};
            return {SecretLoad::Status::Unavailable, {}, reason(error)};
        }
        // The blob is copied byte for byte as save wrote it, then zeroed before the system's copy
        // is freed.
        SecretLoad result{SecretLoad::Status::Found,
                          std::string(reinterpret_cast<const char*>(found->CredentialBlob), found->CredentialBlobSize),
                          {}};
        ::SecureZeroMemory(found->CredentialBlob, found->CredentialBlobSize);
        ::CredFree(found);
        return result;
    }

    std::optional<std::string> save(const SecretKey& key, std::string_view secret) override {
        std::wstring name = target(key);
        std::wstring user = wide(key.user);
        std::vector<BYTE> blob(secret.begin(), secret.end());  // UTF-8, as typed
        CREDENTIALW c{};
        c.Type = CRED_TYPE_GENERIC;
        c.TargetName = name.data();
        c.UserName = user.data();
        c.CredentialBlobSize = static_cast<DWORD>(blob.size());
        c.CredentialBlob = blob.data();
        c.Persist = CRED_PERSIST_LOCAL_MACHINE;
        const bool done = ::CredWriteW(&c, 0);
        // The error is read at once, before any other call can change it, and the local copy of
        // the secret is wiped whether the write succeeded or not.
        const DWORD error = done ? 0 : ::GetLastError();
        ::SecureZeroMemory(blob.data(), blob.size());
        if (!done) return reason(error);
        return std::nullopt;
    }

    std::optional<std::string> erase(const SecretKey& key) override {
        if (::CredDeleteW(target(key).c_str(), CRED_TYPE_GENERIC, 0)) return std::nullopt;
        const DWORD error = ::GetLastError();
        // Deleting a credential that is not there counts as success, as the interface requires.
        if (error == ERROR_NOT_FOUND) return std::nullopt;
        return reason(error);
    }
};

}  // namespace

std::shared_ptr<SecretStore> system_secret_store() { return std::make_shared<CredentialStore>(); }

}  // namespace veltrana::platform
