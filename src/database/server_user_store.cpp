/*
 * Keeps server users as rows of name, hex-encoded salt and hash, and iteration count in a
 * server_users table. Each public call opens its own connection through open_with_table, which
 * creates the table if it is absent before the load, upsert or delete runs. Loading decodes each
 * row with from_hex and skips any row with a non-text column, a name that usable_user_name
 * rejects, malformed or wrong-length hex, or an iteration count outside 1..100,000,000. Saving
 * encodes with hex, so salt and hash are stored as lowercase digits that from_hex reads back
 * exactly.
 */
#include "database/server_user_store.hpp"

#include <optional>

#include "database/database.hpp"

namespace veltrana::database {
namespace {

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS server_users (name TEXT PRIMARY KEY, salt TEXT NOT NULL, hash TEXT NOT NULL, "
    "iterations INTEGER NOT NULL);";

// Writes two lowercase digits per byte, high nibble first: the byte 0x3C gives "3c", so an N-byte
// array yields 2N characters.
template <std::size_t N>
std::string hex(const std::array<std::uint8_t, N>& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (std::uint8_t b : bytes) {
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 0x0F]);
    }
    return out;
}

// Accepts exactly 2N lowercase hex digits; an uppercase digit or any other character returns
// false. On failure, `out` may already hold the bytes decoded before the bad pair, so callers
// discard it.
template <std::size_t N>
bool from_hex(const std::string& text, std::array<std::uint8_t, N>& out) {
    if (text.size() != 2 * N) return false;
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < N; ++i) {
        const int hi = digit(text[2 * i]), lo = digit(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        out[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    return true;
}

// The CREATE TABLE IF NOT EXISTS runs on every open, so no call needs a separate setup step. If it
// fails, the error is returned and the connection is closed when the local Result is destroyed.
Result<Connection> open_with_table(const std::filesystem::path& db) {
    auto connection = open_database(db);
    if (!connection.ok()) return connection;
    if (Status s = connection.value().exec(kSchema); !s.ok()) return Result<Connection>::failure(s);
    return connection;
}

}  // namespace

std::vector<comm::net::ServerUser> load_server_users(const std::filesystem::path& db) {
    std::vector<comm::net::ServerUser> users;
    auto connection = open_with_table(db);
    // An unopenable file and a select that fails to prepare both yield an empty list, which cannot
    // be told apart from a table with no rows.
    if (!connection.ok()) return users;
    auto select = connection.value().prepare("SELECT name, salt, hash, iterations FROM server_users ORDER BY name");
    if (!select.ok()) return users;
    Statement& st = select.value();
    // A step error ends the loop just like Done, so the rows read before it are still returned.
    while (st.step() == StepResult::Row) {
        comm::net::ServerUser user;
        const auto name = st.column_text(0), salt = st.column_text(1), hash = st.column_text(2);
        const std::int64_t iterations = st.column_int64(3);
        if (!name || !salt || !hash || !comm::net::usable_user_name(*name) || !from_hex(*salt, user.salt) ||
            !from_hex(*hash, user.hash) || iterations < 1 || iterations > 100'000'000)
            continue;
        user.name = *name;
        // The range check above guarantees this narrowing to 32 bits is exact.
        user.iterations = static_cast<std::uint32_t>(iterations);
        users.push_back(std::move(user));
    }
    return users;
}

Status save_server_user(const std::filesystem::path& db, const comm::net::ServerUser& user) {
    auto connection = open_with_table(db);
    if (!connection.ok()) return connection.status();
    // An upsert keyed on the primary key `name`: an existing row keeps its name and takes the new
    // salt, hash and iteration count.
    auto upsert = connection.value().prepare(
        "INSERT INTO server_users (name, salt, hash, iterations) VALUES (?1, ?2, ?3, ?4) ON CONFLICT(name) DO UPDATE "
        "SET salt = excluded.salt, hash = excluded.hash, iterations = excluded.iterations");
    if (!upsert.ok()) return upsert.status();
    return upsert.value().execute(
        {user.name, hex(user.salt), hex(user.hash), static_cast<std::int64_t>(user.iterations)});
}

Status remove_server_user(const std::filesystem::path& db, const std::string& name) {
    auto connection = open_with_table(db);
    if (!connection.ok()) return connection.status();
    auto remove = connection.value().prepare("DELETE FROM server_users WHERE name = ?1");
    if (!remove.ok()) return remove.status();
    // Removing a name that has no row still succeeds, because a DELETE that matches nothing
    // finishes with SQLITE_DONE.
    return remove.value().execute({name});
}

}  // namespace veltrana::database
