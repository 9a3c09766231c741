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
// Writes made on the window thread wait this long at most for another
// connection's lock: every window is frozen while they wait.
inline constexpr int kWindowBusyTimeoutMs = 100;

// Opens read-write (creating the file), URI names allowed, no per-connection
// mutex; the busy timeout (5 s unless told) and WAL journal, both best-effort.
// Only a failure to open the file itself is returned.
Result<Connection> open_database(const std::filesystem::path& db, int busy_timeout_ms = kBusyTimeoutMs);

// Whether the memories table has a column of exactly this name; false on any failure.
bool column_exists(Connection& connection, std::string_view name);

// The four schema statements, then each missing upgrade column of memories.
// Failures are ignored, except a lock held past the busy wait: it ends the
// work at once (each further statement would wait as long again) and is returned.
Status assert_schema(Connection& connection);

// Why a database operation failed, in French, for the user: the reason for
// the failures of the whole file (locked, unreadable, not a database, full),
// the SQLite text otherwise.
std::string failure_reason(const Status& status);

}  // namespace veltrana::database
