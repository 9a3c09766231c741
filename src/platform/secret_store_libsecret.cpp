// The Secret Service (GNOME Keyring, KWallet, KeePassXC...) through libsecret,
// opened at run time: a system without it still runs, and asks for the password.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/secret_store.hpp"

namespace veltrana::platform {

namespace {

// libsecret's and GLib's public types, as their headers declare them (a stable ABI).
struct GError {
    std::uint32_t domain;
    int code;
    char* message;
};
struct SchemaAttribute {
    const char* name;
    int type;  // 0: string
};
struct Schema {
    const char* name;
    int flags;  // 0: the schema's name is matched too
    SchemaAttribute attributes[32];
    int reserved;
    void* reserved1[7];
};

using StoreFn = int (*)(const Schema*, const char* collection, const char* label, const char* password,
                        void* cancellable, GError** error, ...);
using LookupFn = char* (*)(const Schema*, void* cancellable, GError** error, ...);
using ClearFn = int (*)(const Schema*, void* cancellable, GError** error, ...);
using FreeFn = void (*)(char*);
using ErrorFreeFn = void (*)(GError*);

struct Library {
    StoreFn store = nullptr;
    LookupFn lookup = nullptr;
    ClearFn clear = nullptr;
    FreeFn password_free = nullptr;
    ErrorFreeFn error_free = nullptr;
    bool loaded() const { return store && lookup && clear && password_free && error_free; }
};

// Loaded once and never unloaded: GLib keeps threads and types of its own.
const Library& library() {
    static const Library lib = [] {
        Library l;
        void* handle = ::dlopen("libsecret-1.so.0", RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) return l;
        l.store = reinterpret_cast<StoreFn>(::dlsym(handle, "secret_password_store_sync"));
        l.lookup = reinterpret_cast<LookupFn>(::dlsym(handle, "secret_password_lookup_sync"));
        l.clear = reinterpret_cast<ClearFn>(::dlsym(handle, "secret_password_clear_sync"));
        l.password_free = reinterpret_cast<FreeFn>(::dlsym(handle, "secret_password_free"));
        // GLib is among libsecret's own libraries, which dlsym searches too.
        l.error_free = reinterpret_cast<ErrorFreeFn>(::dlsym(handle, "g_error_free"));
        return l;
    }();
    return lib;
}

const Schema kSchema = {"org.veltrana.NetworkPassword", 0, {{"host", 0}, {"user", 0}, {nullptr, 0}}, 0, {}};

// Only a running session bus: GLib would otherwise start one of its own on X.
bool session_bus_present() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address != nullptr && *address != '\0') return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return runtime != nullptr && ::access((std::string(runtime) + "/bus").c_str(), F_OK) == 0;
}

class SecretServiceStore final : public SecretStore {
public:
    std::optional<std::string> unavailable() override {
        if (auto reason = not_reachable()) return reason;
        // A lookup that finds nothing still needs the service to answer.
        GError* error = nullptr;
        char* found = call_lookup({"", ""}, &error);
        if (found) library().password_free(found);
        return failure(error);
    }

    SecretLoad load(const SecretKey& key) override {
        if (auto reason = not_reachable()) return {SecretLoad::Status::Unavailable, {}, *reason};
        GError* error = nullptr;
        char* found = call_lookup(key, &error);
        if (auto reason = failure(error)) return {SecretLoad::Status::Unavailable, {}, *reason};
        if (found == nullptr) return {SecretLoad::Status::Missing, {}, {}};
        SecretLoad result{SecretLoad::Status::Found, found, {}};
        library().password_free(found);  // wipes it
        return result;
    }

    std::optional<std::string> save(const SecretKey& key, std::string_view secret) override {
        if (auto reason = not_reachable()) return reason;
        const std::string label = "Veltrana : mot de passe réseau de " + key.user + "@" + key.host;
        const std::string value(secret);
        GError* error = nullptr;
        std::lock_guard lock(mutex_);
        const int done = library().store(&kSchema, "default", label.c_str(), value.c_str(), nullptr, &error, "host",
                                         key.host.c_str(), "user", key.user.c_str(), nullptr);
        // A locked keyring whose unlock prompt could not be shown ends here too.
        if (auto reason = failure(error, "le service de secrets a refusé")) return reason;
        if (!done) return std::string("le trousseau a refusé l'enregistrement");
        return std::nullopt;
    }

    std::optional<std::string> erase(const SecretKey& key) override {
        if (auto reason = not_reachable()) return reason;
        GError* error = nullptr;
        std::lock_guard lock(mutex_);
        // False with no error: there was nothing to erase.
        library().clear(&kSchema, nullptr, &error, "host", key.host.c_str(), "user", key.user.c_str(), nullptr);
        return failure(error, "le service de secrets a refusé");
    }

private:
    static std::optional<std::string> not_reachable() {
        if (!session_bus_present()) return std::string("pas de bus de session D-Bus");
        if (!library().loaded()) return std::string("libsecret absente (paquet libsecret-1-0)");
        return std::nullopt;
    }
    char* call_lookup(const SecretKey& key, GError** error) {
        std::lock_guard lock(mutex_);
        return library().lookup(&kSchema, nullptr, error, "host", key.host.c_str(), "user", key.user.c_str(), nullptr);
    }
    static std::optional<std::string> failure(GError* error, const char* what = "service de secrets injoignable") {
        if (error == nullptr) return std::nullopt;
        std::string text = what;
        if (error->message) text += std::string(" (") + error->message + ")";
        library().error_free(error);
        return text;
    }

    std::mutex mutex_;
};

}  // namespace

std::shared_ptr<SecretStore> system_secret_store() { return std::make_shared<SecretServiceStore>(); }

}  // namespace veltrana::platform
