#pragma once
// A thin RAII layer over the SQLite C API. Connections are used by one thread
// only; statements are prepared per call and bound positionally.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace veltrana::database {

// Success, or the error text of the operation that failed.
class Status {
public:
    static Status success() { return Status{}; }
    // code: SQLite's primary result code when the error came from SQLite, else 0.
    static Status failure(std::string text, int code = 0) {
        Status s;
        s.error_ = text.empty() ? std::string("unknown error") : std::move(text);
        s.code_ = code;
        return s;
    }
    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    int code() const { return code_; }
    // Whether the failure concerns the whole database (locked, busy, read-only,
    // not a database, I/O, full...) rather than the one row or value at hand
    // (a constraint, a value too big, a wrong parameter count).
    bool whole_database() const;
    // Whether another connection held the lock past the busy wait.
    bool busy() const;

private:
    std::string error_;
    int code_ = 0;
};

// A value or an error text.
template <class T>
class Result {
public:
    Result(T value) : state_(std::move(value)) {}
    static Result failure(std::string text, int code = 0) {
        return Result(Status::failure(std::move(text), code));
    }
    static Result failure(Status status) { return Result(std::move(status)); }
    bool ok() const { return state_.index() == 0; }
    T& value() { return std::get<0>(state_); }
    const T& value() const { return std::get<0>(state_); }
    const std::string& error() const { return std::get<1>(state_).error(); }
    const Status& status() const {
        static const Status kOk = Status::success();
        return ok() ? kOk : std::get<1>(state_);
    }

private:
    explicit Result(Status s) : state_(std::move(s)) {}
    std::variant<T, Status> state_;
};

// A value bound to one "?N" parameter.
class SqlValue {
public:
    SqlValue(std::nullptr_t) : v_(nullptr) {}
    SqlValue(std::int64_t v) : v_(v) {}
    SqlValue(int v) : v_(std::int64_t{v}) {}
    SqlValue(std::string_view v) : v_(std::string(v)) {}
    SqlValue(const char* v) : v_(std::string(v)) {}
    SqlValue(std::string v) : v_(std::move(v)) {}
    const std::variant<std::nullptr_t, std::int64_t, std::string>& get() const { return v_; }

private:
    std::variant<std::nullptr_t, std::int64_t, std::string> v_;
};

enum class StepResult { Row, Done, Error };
enum class ColumnType { Integer, Float, Text, Blob, Null };

class Statement {
public:
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    int parameter_count() const;
    // Resets the statement and binds every parameter. Refuses (binding nothing)
    // when the number of values differs from the parameter count.
    Status bind(const std::vector<SqlValue>& values);
    StepResult step();
    // Binds, then steps to the end; rows produced are ignored.
    Status execute(const std::vector<SqlValue>& values);

    ColumnType column_type(int column) const;
    std::int64_t column_int64(int column) const;
    // The column's text when its storage class is TEXT.
    std::optional<std::string> column_text(int column) const;

    std::string last_error() const;
    // SQLite's (extended) result code of the last failure on this connection.
    int last_error_code() const;

private:
    friend class Connection;
    Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
    sqlite3* db_;
    sqlite3_stmt* stmt_;
};

class Connection {
public:
    // Opens a connection with the given sqlite3_open_v2 flags.
    static Result<Connection> open(const std::string& utf8_path, int flags);
    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    // Runs one or more statements through the non-query path.
    Status exec(const char* sql);
    Result<Statement> prepare(std::string_view sql);
    bool in_transaction() const;
    Status set_busy_timeout(int milliseconds);
    std::string last_error() const;

private:
    explicit Connection(sqlite3* db) : db_(db) {}
    sqlite3* db_;
};

// BEGIN DEFERRED at start; ROLLBACK when dropped before a successful commit.
class Transaction {
public:
    static Result<Transaction> begin(Connection& connection);
    Transaction(Transaction&& other) noexcept;
    Transaction& operator=(Transaction&&) = delete;
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction();

    // COMMIT; when it fails and the connection is still inside the
    // transaction, ROLLBACK. Either way the transaction is finished.
    Status commit();

private:
    explicit Transaction(Connection& c) : connection_(&c) {}
    Connection* connection_;  // null once finished
};

}  // namespace veltrana::database
