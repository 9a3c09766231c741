#include "database/database.hpp"

#include <sqlite3.h>

#include <array>
#include <string>

#include "platform/utf8_path.hpp"

namespace veltrana::database {

namespace {

// memories is created with five columns; is_data, filter and preamp reach a new file through
// kUpgrades, the same path as an existing table that lacks them.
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

// These defaults, 0, 1 and 0, are the same ones import_memories_csv uses when the fields are
// missing.
constexpr std::array<Upgrade, 3> kUpgrades = {{
    {"is_data", "ALTER TABLE memories ADD COLUMN is_data INTEGER DEFAULT 0;"},
    {"filter", "ALTER TABLE memories ADD COLUMN filter INTEGER DEFAULT 1;"},
    {"preamp", "ALTER TABLE memories ADD COLUMN preamp INTEGER DEFAULT 0;"},
}};

}  // namespace

Result<Connection> open_database(const std::filesystem::path& db, int busy_timeout_ms) {
    auto opened = Connection::open(platform::utf8_text(db), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE |
                                                                SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
    if (!opened.ok()) return opened;
    Connection& c = opened.value();
    (void)c.set_busy_timeout(busy_timeout_ms);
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
                // Column 1 of each table_info row is the column's name; a step error counts as not
                // found, so assert_schema then tries the ALTER, whose failure is ignored unless
                // busy.
                if (auto column = st.column_text(1); column && *column == name) return true;
                continue;
            case StepResult::Done:
            case StepResult::Error:
                return false;
        }
    }
}

Status assert_schema(Connection& connection) {
    for (const char* sql : kSchema) {
        if (Status s = connection.exec(sql); s.busy()) return s;
    }
    for (const auto& upgrade : kUpgrades) {
        if (column_exists(connection, upgrade.column)) continue;
        if (Status s = connection.exec(upgrade.statement); s.busy()) return s;
    }
    return Status::success();
}

std::string failure_reason(const Status& status) {
    // Masking with 0xFF reduces extended result codes to their primary code, so an extended I/O
    // error code still takes the SQLITE_IOERR text.
    switch (status.code() & 0xFF) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED: return "base verrouillée par un autre programme";
        case SQLITE_CANTOPEN: return "fichier impossible à ouvrir (dossier en lecture seule ou inaccessible ?)";
        case SQLITE_READONLY: return "écriture refusée (fichier ou dossier en lecture seule ?)";
        case SQLITE_PERM:
        case SQLITE_AUTH: return "accès refusé";
        case SQLITE_NOTADB: return "ce fichier n'est pas une base de données";
        case SQLITE_CORRUPT: return "base endommagée";
        case SQLITE_FULL: return "disque plein";
        case SQLITE_IOERR: return "erreur de lecture ou d'écriture du disque (disque plein ?)";
        case SQLITE_NOMEM: return "mémoire insuffisante";
        default: return status.error();
    }
}

}  // namespace veltrana::database
