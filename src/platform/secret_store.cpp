/*
 * Gives a SecretStore that refuses every request with one fixed reason: unavailable, save and
 * erase return it, and load reports Unavailable carrying it, so callers treat it like an
 * unreachable system store.
 */
#include "platform/secret_store.hpp"

namespace veltrana::platform {

namespace {

class AbsentStore final : public SecretStore {
public:
    explicit AbsentStore(std::string reason) : reason_(std::move(reason)) {}
    std::optional<std::string> unavailable() override { return reason_; }
    SecretLoad load(const SecretKey&) override { return {SecretLoad::Status::Unavailable, {}, reason_}; }
    std::optional<std::string> save(const SecretKey&, std::string_view) override { return reason_; }
    std::optional<std::string> erase(const SecretKey&) override { return reason_; }

private:
    std::string reason_;
};

}  // namespace

std::shared_ptr<SecretStore> absent_secret_store(std::string reason) {
    return std::make_shared<AbsentStore>(std::move(reason));
}

}  // namespace veltrana::platform
