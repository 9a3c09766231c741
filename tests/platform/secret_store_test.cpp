// The system's secret store: on Linux a real Secret Service (GNOME Keyring on a
// bus of the test's own), and no store at all when no bus answers; on Windows
// the Credential Manager (Wine keeps it in its registry).
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>

#include "platform/secret_store.hpp"
#ifndef _WIN32
#include "platform/secret_service.hpp"
#endif

namespace veltrana {
namespace {

using platform::SecretLoad;

// Save, read back, replace, keep users and radios apart, erase (twice).
void expect_round_trip(platform::SecretStore& store) {
    const platform::SecretKey alice{"192.168.1.20", "alice"};
    const platform::SecretKey bob{"192.168.1.20", "bob"};
    const platform::SecretKey other_radio{"192.168.1.21", "alice"};
    ASSERT_EQ(store.unavailable(), std::nullopt);
    ASSERT_EQ(store.erase(alice), std::nullopt);  // nothing there yet: fine
    EXPECT_EQ(store.load(alice).status, SecretLoad::Status::Missing);

    ASSERT_EQ(store.save(alice, "mot dé passe €"), std::nullopt);
    auto loaded = store.load(alice);
    ASSERT_EQ(loaded.status, SecretLoad::Status::Found) << loaded.reason;
    EXPECT_EQ(loaded.secret, "mot dé passe €");
    ASSERT_EQ(store.save(alice, "s3cret-pw"), std::nullopt);
    EXPECT_EQ(store.load(alice).secret, "s3cret-pw");
    EXPECT_EQ(store.load(bob).status, SecretLoad::Status::Missing);
    EXPECT_EQ(store.load(other_radio).status, SecretLoad::Status::Missing);
    ASSERT_EQ(store.save(bob, "bobs-pw"), std::nullopt);

    EXPECT_EQ(store.erase(alice), std::nullopt);
    EXPECT_EQ(store.load(alice).status, SecretLoad::Status::Missing);
    EXPECT_EQ(store.load(bob).secret, "bobs-pw");
    EXPECT_EQ(store.erase(alice), std::nullopt);
    EXPECT_EQ(store.erase(bob), std::nullopt);
    EXPECT_EQ(store.load(bob).status, SecretLoad::Status::Missing);
}

#ifndef _WIN32

std::string whole_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(SecretStore, RoundTripInARealSecretService) {
    test::PrivateSecretService service;
    if (!service.skipped.empty()) GTEST_SKIP() << service.skipped;
    const auto store = platform::system_secret_store();
    expect_round_trip(*store);
    // Kept by the service, encrypted: the keyring's files never hold it in clear.
    ASSERT_EQ(store->save({"10.0.0.5", "carol"}, "carols-clear-pw"), std::nullopt);
    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(service.home())) {
        if (!entry.is_regular_file()) continue;
        ++files;
        EXPECT_EQ(whole_file(entry.path()).find("carols-clear-pw"), std::string::npos) << entry.path();
    }
    EXPECT_GE(files, 1);
}

// A locked keyring whose prompt cannot be shown: a refusal with its reason, at once.
TEST(SecretStore, ALockedKeyringRefusesWithItsReason) {
    test::PrivateSecretService service;
    if (!service.skipped.empty()) GTEST_SKIP() << service.skipped;
    const auto store = platform::system_secret_store();
    const platform::SecretKey key{"192.168.1.20", "alice"};
    ASSERT_EQ(store->save(key, "s3cret-pw"), std::nullopt);
    ASSERT_TRUE(service.lock());
    const auto start = std::chrono::steady_clock::now();
    const auto saved = store->save(key, "other-pw");
    ASSERT_TRUE(saved.has_value());
    EXPECT_TRUE(saved->starts_with("le service de secrets a refusé")) << *saved;
    const auto loaded = store->load(key);
    EXPECT_NE(loaded.status, SecretLoad::Status::Found) << "a locked item's secret came out";
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(SecretStore, NoSessionBusMeansNoStoreAndNothingKept) {
    test::TempFolder folder;
    test::ScopedEnvironment env;
    env.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (folder.path() / "no-bus").string());
    env.set("XDG_RUNTIME_DIR", std::nullopt);
    const auto store = platform::system_secret_store();
    const auto reason = store->unavailable();
    ASSERT_TRUE(reason.has_value());
    EXPECT_NE(reason->find("service de secrets injoignable"), std::string::npos) << *reason;
    const platform::SecretKey key{"192.168.1.20", "alice"};
    EXPECT_TRUE(store->save(key, "s3cret-pw").has_value());
    const auto loaded = store->load(key);
    EXPECT_EQ(loaded.status, SecretLoad::Status::Unavailable);
    EXPECT_FALSE(loaded.reason.empty());
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));

    // No bus named at all: not even a connection is tried.
    env.set("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    EXPECT_EQ(store->unavailable(), std::optional<std::string>("pas de bus de session D-Bus"));
}

#else

TEST(SecretStore, RoundTripInTheCredentialManager) { expect_round_trip(*platform::system_secret_store()); }

#endif

}  // namespace
}  // namespace veltrana
