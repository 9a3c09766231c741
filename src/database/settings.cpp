/*
 * Reads and writes the key/value settings table, opening a fresh connection for each call.
 * read_settings steps the SELECT until Done and skips rows whose key or value is not TEXT storage.
 * A step error becomes a failure carrying the extended result code, and load_settings turns any
 * failure into an empty map. save_settings upserts all pairs inside one deferred transaction and
 * commits only after every pair has succeeded.
 */
#include "database/settings.hpp"

#include "database/database.hpp"

namespace veltrana::database {

Result<SettingsMap> read_settings(const std::filesystem::path& db) {
    auto connection = open_database(db);
    if (!connection.ok()) return Result<SettingsMap>::failure(connection.status());
    auto select = connection.value().prepare("SELECT key, value FROM settings");
    if (!select.ok()) return Result<SettingsMap>::failure(select.status());
    Statement& st = select.value();
    SettingsMap map;
    for (;;) {
        switch (st.step()) {
            case StepResult::Row: {
                auto key = st.column_text(0);
                auto value = st.column_text(1);
                if (key && value) map.insert_or_assign(std::move(*key), std::move(*value));
                continue;
            }
            // Done is the only way to get the map, so a table that is only partly read is never
            // returned as if it were whole.
            case StepResult::Done: return map;
            // Any rows gathered before the error are dropped along with the local map.
            case StepResult::Error: return Result<SettingsMap>::failure(st.last_error(), st.last_error_code());
        }
    }
}

SettingsMap load_settings(const std::filesystem::path& db) {
    auto read = read_settings(db);
    return read.ok() ? std::move(read.value()) : SettingsMap{};
}

Status save_settings(const std::filesystem::path& db, const SettingsPairs& pairs, int busy_timeout_ms) {
    auto connection = open_database(db, busy_timeout_ms);
    if (!connection.ok()) return connection.status();
    Connection& c = connection.value();
    auto transaction = Transaction::begin(c);
    if (!transaction.ok()) return transaction.status();
    auto upsert = c.prepare(
        "INSERT INTO settings (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value");
    if (!upsert.ok()) return upsert.status();
    for (const auto& [key, value] : pairs) {
        // Dropping the transaction on this return rolls it back.
        if (Status s = upsert.value().execute({key, value}); !s.ok()) return s;
    }
    // If COMMIT fails, commit() rolls back whatever is still open and returns the COMMIT error.
    return transaction.value().commit();
}

}  // namespace veltrana::database
