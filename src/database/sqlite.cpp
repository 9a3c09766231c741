/*
 * Wraps SQLite handles in move-only owners. Connection owns a sqlite3*, and Statement owns a
 * sqlite3_stmt* together with a borrowed connection pointer that it uses only for error text.
 * Transaction borrows a Connection and rolls back when destroyed unless commit() ran first.
 * Failures become Status values that hold SQLite's message and result code, and whole_database and
 * busy classify them by the code's low byte. Statements must be destroyed before their connection,
 * because sqlite3_close refuses to close a handle while statements remain unfinalized.
 */
#include "database/sqlite.hpp"

#include <sqlite3.h>

#include <string>

namespace veltrana::database {

namespace {

// A null handle is reported as out of memory, the case where SQLite could not allocate a
// connection at all.
std::string error_of(sqlite3* db) {
    return db ? std::string(sqlite3_errmsg(db)) : std::string("out of memory");
}

}  // namespace

bool Status::whole_database() const {
    if (ok() || code_ == 0) return false;
    // Extended codes keep the primary code in their low byte: SQLITE_CONSTRAINT_UNIQUE (2067)
    // masks to SQLITE_CONSTRAINT (19), so it counts as a per-row failure. Code 0, used for
    // failures this wrapper makes itself, also counts as per-row.
    switch (code_ & 0xFF) {
        case SQLITE_CONSTRAINT:
        case SQLITE_MISMATCH:
        case SQLITE_TOOBIG:
        case SQLITE_RANGE:
            return false;
        default:
            return true;
    }
}

bool Status::busy() const {
    const int primary = code_ & 0xFF;
    // Both BUSY and LOCKED count, after the same masking to the primary code.
    return !ok() && (primary == SQLITE_BUSY || primary == SQLITE_LOCKED);
}

// ---- Statement ----

Statement::Statement(Statement&& other) noexcept : db_(other.db_), stmt_(other.stmt_) {
    // Only the statement pointer is cleared; finalizing null in the moved-from destructor does
    // nothing.
    other.stmt_ = nullptr;
}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        // Finalizes the statement this object holds before taking the other's, so no handle is
        // leaked.
        sqlite3_finalize(stmt_);
        db_ = other.db_;
        stmt_ = other.stmt_;
        other.stmt_ = nullptr;
    }
    return *this;
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

int Statement::parameter_count() const { return sqlite3_bind_parameter_count(stmt_); }

Status Statement::bind(const std::vector<SqlValue>& values) {
    const int expected = parameter_count();
    // The count is checked before the reset, so a refused bind leaves the earlier bindings and
    // step position untouched.
    if (static_cast<int>(values.size()) != expected) {
        return Status::failure("invalid parameter count: the statement takes " + std::to_string(expected) +
                               ", " + std::to_string(values.size()) + " given");
    }
    // Resetting first lets a statement that was already stepped be bound again; clear_bindings
    // sets every parameter to NULL before the loop fills them.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    for (int i = 0; i < expected; ++i) {
        // SQLite numbers parameters from 1, so values[0] binds ?1.
        const auto& v = values[static_cast<std::size_t>(i)].get();
        int rc = SQLITE_OK;
        if (const auto* n = std::get_if<std::int64_t>(&v)) {
            rc = sqlite3_bind_int64(stmt_, i + 1, *n);
        } else if (const auto* s = std::get_if<std::string>(&v)) {
            // SQLITE_TRANSIENT makes SQLite copy the bytes, so the SqlValue does not need to
            // outlive the statement.
            rc = sqlite3_bind_text64(stmt_, i + 1, s->data(), s->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        } else {
            rc = sqlite3_bind_null(stmt_, i + 1);
        }
        // A failure here stops binding midway, and the parameters not yet bound stay NULL from the
        // clear above.
        if (rc != SQLITE_OK) return Status::failure(last_error(), rc);
    }
    return Status::success();
}

StepResult Statement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return StepResult::Row;
    if (rc == SQLITE_DONE) return StepResult::Done;
    // Any code other than ROW or DONE, BUSY included, is Error; the caller reads last_error and
    // last_error_code for the details.
    return StepResult::Error;
}

Status Statement::execute(const std::vector<SqlValue>& values) {
    if (Status s = bind(values); !s.ok()) return s;
    for (;;) {
        const int rc = sqlite3_step(stmt_);
        // Rows from a statement that returns some are stepped past and dropped.
        if (rc == SQLITE_ROW) continue;
        if (rc == SQLITE_DONE) return Status::success();
        Status failed = Status::failure(last_error(), rc);
        // The error text is captured first, then the statement is reset so that the next bind or
        // step starts fresh.
        sqlite3_reset(stmt_);
        return failed;
    }
}

ColumnType Statement::column_type(int column) const {
    switch (sqlite3_column_type(stmt_, column)) {
        case SQLITE_INTEGER: return ColumnType::Integer;
        case SQLITE_FLOAT: return ColumnType::Float;
        case SQLITE_TEXT: return ColumnType::Text;
        case SQLITE_BLOB: return ColumnType::Blob;
        default: return ColumnType::Null;
    }
}

std::int64_t Statement::column_int64(int column) const { return sqlite3_column_int64(stmt_, column); }

std::optional<std::string> Statement::column_text(int column) const {
    // Only TEXT storage counts. An INTEGER 5 returns nullopt rather than "5", because
    // sqlite3_column_text would have converted it.
    if (sqlite3_column_type(stmt_, column) != SQLITE_TEXT) return std::nullopt;
    const auto* text = sqlite3_column_text(stmt_, column);
    if (!text) return std::nullopt;
    // The length is read after the text pointer and used instead of the NUL terminator, so
    // embedded NUL bytes are kept.
    const int size = sqlite3_column_bytes(stmt_, column);
    return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size));
}

std::string Statement::last_error() const { return error_of(db_); }

// This is the extended code, not a primary one; whole_database and busy mask it with 0xFF, so both
// still classify it.
int Statement::last_error_code() const { return sqlite3_extended_errcode(db_); }

// ---- Connection ----

Result<Connection> Connection::open(const std::string& utf8_path, int flags) {
    sqlite3* db = nullptr;
    // SQLite can hand back a handle even when opening fails; that handle carries the message and
    // still has to be closed, and closing null does nothing.
    const int rc = sqlite3_open_v2(utf8_path.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        std::string text = db ? error_of(db) : std::string(sqlite3_errstr(rc));
        sqlite3_close(db);
        return Result<Connection>::failure(std::move(text), rc);
    }
    return Connection(db);
}

Connection::Connection(Connection&& other) noexcept : db_(other.db_) { other.db_ = nullptr; }

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        sqlite3_close(db_);
        db_ = other.db_;
        other.db_ = nullptr;
    }
    return *this;
}

Connection::~Connection() { sqlite3_close(db_); }

Status Connection::exec(const char* sql) {
    char* message = nullptr;
    const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &message);
    if (rc == SQLITE_OK) return Status::success();
    // sqlite3_exec allocates its own message string, which is copied and then released with
    // sqlite3_free.
    std::string text = message ? std::string(message) : error_of(db_);
    sqlite3_free(message);
    return Status::failure(std::move(text), rc);
}

Result<Statement> Connection::prepare(std::string_view sql) {
    sqlite3_stmt* stmt = nullptr;
    // Only the first statement in `sql` is compiled, and any text after it is ignored.
    const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
    // A prepare can succeed yet give no statement when `sql` holds only whitespace or comments.
    if (rc != SQLITE_OK || !stmt) {
        sqlite3_finalize(stmt);
        if (rc != SQLITE_OK) return Result<Statement>::failure(error_of(db_), rc);
        return Result<Statement>::failure("empty statement");
    }
    return Statement(db_, stmt);
}

// Autocommit is off exactly while a transaction is open.
bool Connection::in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }

Status Connection::set_busy_timeout(int milliseconds) {
    if (sqlite3_busy_timeout(db_, milliseconds) != SQLITE_OK) return Status::failure(error_of(db_));
    return Status::success();
}

std::string Connection::last_error() const { return error_of(db_); }

// ---- Transaction ----

Result<Transaction> Transaction::begin(Connection& connection) {
    // DEFERRED takes no lock until the first read or write, so any busy wait happens at that later
    // statement, not here.
    if (Status s = connection.exec("BEGIN DEFERRED"); !s.ok()) return Result<Transaction>::failure(std::move(s));
    return Transaction(connection);
}

Transaction::Transaction(Transaction&& other) noexcept : connection_(other.connection_) {
    other.connection_ = nullptr;
}

Transaction::~Transaction() {
    // A failed ROLLBACK cannot be reported from a destructor and is ignored.
    if (connection_) connection_->exec("ROLLBACK");
}

Status Transaction::commit() {
    Connection* c = connection_;
    if (!c) return Status::failure("transaction already finished");
    // The pointer is cleared before COMMIT, so the destructor never issues a second ROLLBACK and a
    // repeated commit() reports that the transaction already finished.
    connection_ = nullptr;
    Status s = c->exec("COMMIT");
    // A failed COMMIT, such as a busy one, can leave the transaction open; it is rolled back so
    // the connection is not left holding it.
    if (!s.ok() && c->in_transaction()) c->exec("ROLLBACK");
    return s;
}

}  // namespace veltrana::database
