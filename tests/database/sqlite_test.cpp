/*
 * Checks the SQLite wrapper through a fixture that opens a fresh memories.db in a temporary folder
 * and creates table t (a INTEGER, b TEXT) before each test. The tests cover WAL journal mode,
 * parameter-count checks on prepared statements, typed column reads, and Transaction rollback both
 * when it is dropped and when its commit fails. They also check how a Status marks an error as
 * touching one row or the whole database. The last test shows that opening fails only when the
 * file cannot be created, while a file that is not a database is caught at its first statement.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>

#include <sqlite3.h>

#include "database/database.hpp"
#include "database/sqlite.hpp"
#include "database/temp_folder.hpp"

namespace veltrana::database {
namespace {

class SqliteTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto opened = open_database(folder.db());
        ASSERT_TRUE(opened.ok()) << opened.error();
        // The optional is filled only after open_database succeeds; a failed open stops SetUp
        // before db() can dereference it.
        connection.emplace(std::move(opened.value()));
        ASSERT_TRUE(db().exec("CREATE TABLE t (a INTEGER, b TEXT);").ok());
    }
    Connection& db() { return *connection; }
    // Counts the rows of t. It uses EXPECT rather than ASSERT because gtest's fatal assertions can
    // only return from void functions.
    std::int64_t rows() {
        auto st = db().prepare("SELECT COUNT(*) FROM t");
        EXPECT_TRUE(st.ok());
        EXPECT_EQ(st.value().step(), StepResult::Row);
        return st.value().column_int64(0);
    }

    test::TempFolder folder;
    // Declared after folder, so members are destroyed in reverse order and the connection closes
    // before TempFolder removes the directory.
    std::optional<Connection> connection;
};

TEST_F(SqliteTest, OpensInWalModeAndCreatesTheFile) {
    EXPECT_TRUE(std::filesystem::exists(folder.db()));
    auto st = db().prepare("PRAGMA journal_mode");
    ASSERT_TRUE(st.ok());
    ASSERT_EQ(st.value().step(), StepResult::Row);
    EXPECT_EQ(st.value().column_text(0), "wal");
}

TEST_F(SqliteTest, RefusesAWrongParameterCountAndExecutesNothing) {
    auto st = db().prepare("INSERT INTO t (a, b) VALUES (?1, ?2)");
    ASSERT_TRUE(st.ok());
    EXPECT_EQ(st.value().parameter_count(), 2);
    // One argument too few and one too many are both refused, and the row count of 0 that follows
    // shows neither ran.
    EXPECT_FALSE(st.value().execute({1}).ok());
    EXPECT_FALSE(st.value().execute({1, "x", 3}).ok());
    EXPECT_EQ(rows(), 0);
    EXPECT_TRUE(st.value().execute({1, "x"}).ok());
    EXPECT_TRUE(st.value().execute({2, nullptr}).ok());  // reusable after a run
    EXPECT_EQ(rows(), 2);
}

TEST_F(SqliteTest, ColumnTextOnlyForTextStorage) {
    // Row 7 stores text and row 8 a one-byte blob, so column b has text storage in one row only.
    ASSERT_TRUE(db().exec("INSERT INTO t VALUES (7, 'é'), (8, X'00');").ok());
    auto st = db().prepare("SELECT a, b FROM t ORDER BY a");
    ASSERT_TRUE(st.ok());
    ASSERT_EQ(st.value().step(), StepResult::Row);
    EXPECT_EQ(st.value().column_type(0), ColumnType::Integer);
    // An integer column gives nullopt from column_text rather than its digits.
    EXPECT_EQ(st.value().column_text(0), std::nullopt);
    EXPECT_EQ(st.value().column_text(1), "é");
    ASSERT_EQ(st.value().step(), StepResult::Row);
    // A blob also gives nullopt, even though its byte could be read as text.
    EXPECT_EQ(st.value().column_text(1), std::nullopt);
    EXPECT_EQ(st.value().step(), StepResult::Done);
}

TEST_F(SqliteTest, DroppedTransactionRollsBack) {
    {
        // The inner block ends without a commit, so destroying tx must roll back the insert.
        auto tx = Transaction::begin(db());
        ASSERT_TRUE(tx.ok());
        ASSERT_TRUE(db().exec("INSERT INTO t VALUES (1, 'a');").ok());
        EXPECT_TRUE(db().in_transaction());
    }
    EXPECT_FALSE(db().in_transaction());
    EXPECT_EQ(rows(), 0);

    auto tx = Transaction::begin(db());
    ASSERT_TRUE(tx.ok());
    ASSERT_TRUE(db().exec("INSERT INTO t VALUES (1, 'a');").ok());
    EXPECT_TRUE(tx.value().commit().ok());
    EXPECT_EQ(rows(), 1);
}

TEST_F(SqliteTest, FailedCommitRollsBack) {
    // A deferred foreign key is checked only at COMMIT, which then fails
    // while the transaction is still open.
    ASSERT_TRUE(db().exec("PRAGMA foreign_keys = ON;"
                          "CREATE TABLE parent (id INTEGER PRIMARY KEY);"
                          "CREATE TABLE child (p INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED);")
                    .ok());
    auto tx = Transaction::begin(db());
    ASSERT_TRUE(tx.ok());
    ASSERT_TRUE(db().exec("INSERT INTO child VALUES (42); INSERT INTO t VALUES (1, 'a');").ok());
    // The commit fails on the deferred check of child's value 42, which no parent row matches. The
    // checks that follow require the transaction to be closed and the insert into t undone along
    // with it.
    const Status committed = tx.value().commit();
    EXPECT_FALSE(committed.ok());
    EXPECT_FALSE(committed.error().empty());
    EXPECT_FALSE(db().in_transaction());
    EXPECT_EQ(rows(), 0);
}

TEST_F(SqliteTest, RowErrorsAreToldFromErrorsOfTheWholeDatabase) {
    ASSERT_TRUE(db().exec("CREATE TABLE u (a INTEGER NOT NULL UNIQUE);").ok());
    auto insert = db().prepare("INSERT INTO u (a) VALUES (?1)");
    ASSERT_TRUE(insert.value().execute({1}).ok());
    // A duplicate value, a NULL in a NOT NULL column and two arguments for one parameter must each
    // count as a failure of that row only.
    for (const Status& row : {insert.value().execute({1}), insert.value().execute({nullptr}),
                              insert.value().execute({1, 2})}) {
        EXPECT_FALSE(row.ok());
        EXPECT_FALSE(row.whole_database()) << row.error();
    }

    // Another connection holds the write lock; without a busy wait the refusal is immediate.
    ASSERT_TRUE(db().exec("BEGIN EXCLUSIVE").ok());
    // Without SQLITE_OPEN_CREATE, the file the fixture made must already exist.
    auto other = Connection::open(folder.db().string(), SQLITE_OPEN_READWRITE);
    ASSERT_TRUE(other.ok());
    ASSERT_TRUE(other.value().set_busy_timeout(0).ok());
    const Status busy = other.value().exec("INSERT INTO t (a) VALUES (1)");
    EXPECT_EQ(busy.error(), "database is locked");
    EXPECT_TRUE(busy.whole_database());
    ASSERT_TRUE(db().exec("ROLLBACK").ok());

    // A read-only connection refuses the write, and the test expects that to count as a
    // whole-database error.
    auto reader = Connection::open(folder.db().string(), SQLITE_OPEN_READONLY);
    ASSERT_TRUE(reader.ok());
    const Status read_only = reader.value().exec("INSERT INTO t (a) VALUES (1)");
    EXPECT_FALSE(read_only.ok());
    EXPECT_TRUE(read_only.whole_database()) << read_only.error();
    // A success never reports whole_database.
    EXPECT_FALSE(Status::success().whole_database());
}

TEST(OpenDatabase, FailsOnlyWhenTheFileCannotBeOpened) {
    test::TempFolder folder;
    // The missing subfolder is not created, so the open fails.
    EXPECT_FALSE(open_database(folder.path() / "missing" / "memories.db").ok());

    // Not a database: the open succeeds, statements fail.
    const auto junk = folder.path() / "junk.db";
    test::write_file(junk, "this is not an SQLite file, just some text long enough to be a header....");
    // SQLite reads the file header only when the first statement runs, so the open itself
    // succeeds.
    auto opened = open_database(junk);
    ASSERT_TRUE(opened.ok());
    EXPECT_FALSE(opened.value().exec("CREATE TABLE x (a);").ok());
}

}  // namespace
}  // namespace veltrana::database
