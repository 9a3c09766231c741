#pragma once
// The local database file: how a connection is opened and how the schema is
// asserted and upgraded. Every operation opens its own short-lived connection.
#include <filesystem>
#include <string_view>

#include "database/sqlite.hpp"

namespace veltrana::database {

// The program's database, relative to the working directory at the moment of opening.
inline constexpr std::string_view kDatabaseFile = "memories.db";
inline constexpr int kBusyTimeoutMs = 5000;

// Opens read-write (creating the file), URI names allowed, no per-connection
// mutex; 5 s busy timeout and WAL journal, both best-effort. Only a failure to
// open the file itself is returned.
Result<Connection> open_database(const std::filesystem::path& db);

// Whether the memories table has a column of exactly this name; false on any failure.
bool column_exists(Connection& connection, std::string_view name);

// The four schema statements, then each missing upgrade column of memories;
// every failure is ignored.
void assert_schema(Connection& connection);

}  // namespace veltrana::database
