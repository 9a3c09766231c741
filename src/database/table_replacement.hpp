#pragma once
// Replacing a whole table from the lines of a file, in one transaction. A
// failure of the database itself (locked, busy, read-only, not a database)
// ends the work at its first sign, so a locked file costs one busy wait and
// not one per line; a file whose every data line is rejected leaves the table
// as it was. In both cases the transaction is rolled back.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "database/sqlite.hpp"

namespace veltrana::database {

class TableReplacement {
public:
    enum class Outcome {
        Stored,           // committed
        OpenFailed,       // the file could not be opened
        BeginFailed,      // BEGIN failed
        WriteFailed,      // the DELETE, the prepare or a row met a database-wide error
        NothingAccepted,  // data lines there were, and none of them stored
        CommitFailed,
    };
    struct Summary {
        Outcome outcome = Outcome::Stored;
        std::string error;  // the underlying error text; empty for Stored and NothingAccepted
        std::size_t data_lines = 0;
        std::size_t stored = 0;
    };

    // Opens the database, begins, runs delete_sql and prepares insert_sql.
    TableReplacement(const std::filesystem::path& db, const char* delete_sql, const char* insert_sql);
    TableReplacement(const TableReplacement&) = delete;
    TableReplacement& operator=(const TableReplacement&) = delete;

    // Whether the replacement is still going; once false, further lines are ignored.
    bool running() const { return outcome_ == Outcome::Stored; }

    // One data line: the values of its row, or nullopt when the line was rejected.
    // A row that fails on its own (a constraint) is left out; a database-wide
    // failure stops everything. Returns running().
    bool add(const std::optional<std::vector<SqlValue>>& row);

    // Commits when the work is still going and something was stored (or there
    // were no data lines); otherwise the transaction is rolled back.
    Summary finish();

private:
    void fail(Outcome outcome, const Status& status);

    Outcome outcome_ = Outcome::Stored;
    std::string error_;
    std::size_t data_lines_ = 0;
    std::size_t stored_ = 0;
    // Declared in this order so that the statement goes first, then the
    // transaction (rolled back when still open), then the connection.
    std::optional<Connection> connection_;
    std::optional<Transaction> transaction_;
    std::optional<Statement> insert_;
};

}  // namespace veltrana::database
