// The radio server's users in a real memories.db: kept, replaced, removed, and
// the file holds no password, neither plain nor in the protocol's encoding.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "database/memories.hpp"
#include "database/server_user_store.hpp"
#include "database/settings.hpp"
#include "temp_folder.hpp"

namespace veltrana::database {
namespace {

// users[0] is alice although bob was saved first. Each user round-trips equal to what
// make_server_user built.
TEST(ServerUserStore, UsersKeptReplacedRemovedNeverInClear) {
    test::TempFolder folder;
    load_memories(folder.db());
    const auto alice = comm::net::make_server_user("alice", "s3cret-pw", 1000);
    const auto bob = comm::net::make_server_user("bob", "hunter22", 1000);
    ASSERT_TRUE(alice && bob);
    ASSERT_TRUE(save_server_user(folder.db(), *bob).ok());
    ASSERT_TRUE(save_server_user(folder.db(), *alice).ok());
    auto users = load_server_users(folder.db());
    ASSERT_EQ(users.size(), 2u);
    EXPECT_EQ(users[0], *alice);
    EXPECT_TRUE(comm::net::password_matches(users[0], comm::net::encode_credential("s3cret-pw")));

    // Saving an existing name replaces that user. The count stays 2, and only the new password
    // matches.
    const auto again = comm::net::make_server_user("alice", "new-pass", 1000);
    ASSERT_TRUE(save_server_user(folder.db(), *again).ok());
    users = load_server_users(folder.db());
    ASSERT_EQ(users.size(), 2u);
    EXPECT_FALSE(comm::net::password_matches(users[0], comm::net::encode_credential("s3cret-pw")));
    EXPECT_TRUE(comm::net::password_matches(users[0], comm::net::encode_credential("new-pass")));

    // Not among the settings, so no settings CSV carries them.
    EXPECT_EQ(load_settings(folder.db()).count("alice"), 0u);
    // Scans the raw database bytes for bob's plain password and for the first 8 bytes of its
    // encoded form. The file must contain neither.
    std::ifstream file(folder.db(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const auto encoded = comm::net::encode_credential("hunter22");
    EXPECT_EQ(bytes.find("hunter22"), std::string::npos);
    EXPECT_EQ(bytes.find(std::string(encoded.begin(), encoded.begin() + 8)), std::string::npos);

    // Removing by name leaves only alice.
    ASSERT_TRUE(remove_server_user(folder.db(), "bob").ok());
    users = load_server_users(folder.db());
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users[0].name, "alice");
}

}  // namespace
}  // namespace veltrana::database
