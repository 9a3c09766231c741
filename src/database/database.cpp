#include "database/database.hpp"

#include <sqlite3.h>

#include <array>
#include <string>

#include "platform/utf8_path.hpp"

namespace veltrana::database {

namespace {

constexpr std::array<const char*, 4> kSchema = {
    "CREATE TABLE IF NOT EXISTS memories (id INTEGER PRIMARY KEY AUTOINCREMENT, category TEXT NOT NULL, "
    "name TEXT NOT NULL, frequency INTEGER NOT NULL, mode TEXT NOT NULL);",
    "CREATE TABLE IF NOT EXISTS eibi (id INTEGER PRIMARY KEY AUTOINCREMENT, frequency INTEGER NOT NULL, "
    "station TEXT NOT NULL, time TEXT NOT NULL, language TEXT NOT NULL, target TEXT NOT NULL);",
    "CREATE INDEX IF NOT EXISTS idx_eibi_freq ON eibi(frequency);",
    "CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);",
};

struct Upgrade {
    const char* column;
    const char* statement;
};

constexpr std::array<Upgrade, 3> kUpgrades = {{
    {"is_data", "ALTER TABLE memories ADD COLUMN is_data INTEGER DEFAULT 0;"},
    {"filter", "ALTER TABLE memories ADD COLUMN filter INTEGER DEFAULT 1;"},
    {"preamp", "ALTER TABLE memories ADD COLUMN preamp INTEGER DEFAULT 0;"},
}};

}  // namespace

Result<Connection> open_database(const std::filesystem::path& db) {
    auto opened = Connection::open(platform::utf8_text(db), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE |
                                                                SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
    if (!opened.ok()) return opened;
    Connection& c = opened.value();
    (void)c.set_busy_timeout(kBusyTimeoutMs);
    // The pragma answers with a row; through exec it is simply discarded.
    (void)c.exec("PRAGMA journal_mode = WAL;");
    return opened;
}

bool column_exists(Connection& connection, std::string_view name) {
    auto prepared = connection.prepare("PRAGMA table_info(memories)");
    if (!prepared.ok()) return false;
    Statement& st = prepared.value();
    for (;;) {
        switch (st.step()) {
            case StepResult::Row:
                if (auto column = st.column_text(1); column && *column == name) return true;
                continue;
            case StepResult::Done:
            case StepResult::Error:
                return false;
        }
    }
}

void assert_schema(Connection& connection) {
    for (const char* sql : kSchema) (void)connection.exec(sql);
    for (const auto& upgrade : kUpgrades) {
        if (!column_exists(connection, upgrade.column)) (void)connection.exec(upgrade.statement);
    }
}

}  // namespace veltrana::database
