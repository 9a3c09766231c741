#include "database/settings.hpp"

#include "database/database.hpp"

namespace veltrana::database {

SettingsMap load_settings(const std::filesystem::path& db) {
    SettingsMap map;
    auto connection = open_database(db);
    if (!connection.ok()) return map;
    auto select = connection.value().prepare("SELECT key, value FROM settings");
    if (!select.ok()) return map;
    Statement& st = select.value();
    while (st.step() == StepResult::Row) {
        auto key = st.column_text(0);
        auto value = st.column_text(1);
        if (key && value) map.insert_or_assign(std::move(*key), std::move(*value));
    }
    return map;
}

Status save_settings(const std::filesystem::path& db, const SettingsPairs& pairs) {
    auto connection = open_database(db);
    if (!connection.ok()) return Status::failure(connection.error());
    Connection& c = connection.value();
    auto transaction = Transaction::begin(c);
    if (!transaction.ok()) return Status::failure(transaction.error());
    auto upsert = c.prepare(
        "INSERT INTO settings (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value");
    if (!upsert.ok()) return Status::failure(upsert.error());
    for (const auto& [key, value] : pairs) {
        // Dropping the transaction on this return rolls it back.
        if (Status s = upsert.value().execute({key, value}); !s.ok()) return s;
    }
    return transaction.value().commit();
}

}  // namespace veltrana::database
