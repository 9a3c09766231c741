#pragma once
// The radio server's users in memories.db, a table of their own: the name, the
// salt, the hash (hex) and its iteration count. Never in the settings table, so
// that no settings CSV carries them.
#include <filesystem>
#include <string>
#include <vector>

#include "comm/server_users.hpp"
#include "database/sqlite.hpp"

namespace veltrana::database {

// Every well-formed row, by name; empty when the file cannot be read.
std::vector<comm::net::ServerUser> load_server_users(const std::filesystem::path& db);
// Adds the user, or replaces the one of the same name.
Status save_server_user(const std::filesystem::path& db, const comm::net::ServerUser& user);
Status remove_server_user(const std::filesystem::path& db, const std::string& name);

}  // namespace veltrana::database
