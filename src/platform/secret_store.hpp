#pragma once
// The system's secret store, for the network password: the Credential Manager
// on Windows, the Secret Service (through libsecret, loaded at run time) elsewhere.
// Nothing here writes a secret anywhere else.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace veltrana::platform {

// Whose secret: one user on one radio.
struct SecretKey {
    std::string host;
    std::string user;
    bool operator==(const SecretKey&) const = default;
};

struct SecretLoad {
    enum class Status { Found, Missing, Unavailable };
    Status status = Status::Unavailable;
    std::string secret;  // Found
    std::string reason;  // Unavailable: why, in French
};

class SecretStore {
public:
    virtual ~SecretStore() = default;
    // nullopt when the store answers; else why not, in French.
    virtual std::optional<std::string> unavailable() = 0;
    virtual SecretLoad load(const SecretKey& key) = 0;
    // nullopt when done; else why not, in French. Replaces what the key held.
    virtual std::optional<std::string> save(const SecretKey& key, std::string_view secret) = 0;
    // Erasing what is not there succeeds.
    virtual std::optional<std::string> erase(const SecretKey& key) = 0;
};

// The store of this system. Each call asks the store afresh (a keyring may be
// started, stopped or locked meanwhile); they may block a moment on a busy
// service, and for as long as the user takes when the service shows its own
// unlock prompt.
std::shared_ptr<SecretStore> system_secret_store();

// A store that never answers, with that reason.
std::shared_ptr<SecretStore> absent_secret_store(std::string reason);

}  // namespace veltrana::platform
