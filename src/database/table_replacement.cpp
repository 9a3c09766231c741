/*
 * Replaces one table inside a single transaction: the constructor opens the database, begins, runs
 * the DELETE and prepares the INSERT, and any failed step records its outcome through fail, which
 * rolls back and leaves running() false. add counts every data line and inserts the accepted rows,
 * skipping a row that fails on its own but stopping everything on a database-wide failure. finish
 * rolls back a run whose data lines all failed, so the earlier DELETE is undone; otherwise it
 * commits and records a commit failure.
 */
#include "database/table_replacement.hpp"

#include "database/database.hpp"

namespace veltrana::database {

TableReplacement::TableReplacement(const std::filesystem::path& db, const char* delete_sql, const char* insert_sql) {
    auto opened = open_database(db);
    if (!opened.ok()) {
        fail(Outcome::OpenFailed, opened.status());
        return;
    }
    connection_.emplace(std::move(opened.value()));
    auto begun = Transaction::begin(*connection_);
    if (!begun.ok()) {
        fail(Outcome::BeginFailed, begun.status());
        return;
    }
    transaction_.emplace(std::move(begun.value()));
    // A DELETE that fails means the old rows would stay under the new ones.
    if (Status s = connection_->exec(delete_sql); !s.ok()) {
        fail(Outcome::WriteFailed, s);
        return;
    }
    auto prepared = connection_->prepare(insert_sql);
    if (!prepared.ok()) {
        fail(Outcome::WriteFailed, prepared.status());
        return;
    }
    insert_.emplace(std::move(prepared.value()));
}

void TableReplacement::fail(Outcome outcome, const Status& status) {
    outcome_ = outcome;
    error_ = status.error();
    // The statement is released before the transaction, in the same order as the member
    // declarations, so the rollback does not run while a prepared statement is still held.
    insert_.reset();
    transaction_.reset();  // rolls back
}

bool TableReplacement::add(const std::optional<std::vector<SqlValue>>& row) {
    if (!running()) return false;
    // Counted before the nullopt check, so rejected lines still add to data_lines_ and can lead
    // finish to NothingAccepted.
    ++data_lines_;
    if (!row) return true;
    Status s = insert_->execute(*row);
    if (s.ok()) {
        ++stored_;
    } else if (s.whole_database()) {
        fail(Outcome::WriteFailed, s);
    }
    return running();
}

TableReplacement::Summary TableReplacement::finish() {
    // With 3 data lines and 0 stored, this rolls back and restores the old rows; with 0 data lines
    // the commit still happens and leaves the table empty.
    if (running() && data_lines_ > 0 && stored_ == 0) {
        outcome_ = Outcome::NothingAccepted;
        insert_.reset();
        transaction_.reset();
    }
    if (running()) {
        insert_.reset();
        Status s = transaction_->commit();
        transaction_.reset();
        // The transaction has already been reset here, so a failed commit only records its outcome
        // and error; the counts are still reported.
        if (!s.ok()) {
            outcome_ = Outcome::CommitFailed;
            error_ = s.error();
        }
    }
    return {outcome_, error_, data_lines_, stored_};
}

}  // namespace veltrana::database
