/*
 * Tests the waterfall history file. write_history stores rows newest first as raw bytes, each at
 * its own length, with no header. read_history cuts the file into rows of the given width. Each
 * test works in a fresh temporary folder that the HistoryFile fixture creates and removes. On
 * Linux, file_faults helpers cap the file size and count pages not yet written to disk.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "gui/scope/waterfall_history.hpp"
#if defined(__linux__)
#include "platform/file_faults.hpp"
#endif

namespace veltrana::scope {
namespace {

namespace fs = std::filesystem;

class HistoryFile : public ::testing::Test {
protected:
    // The folder name joins the test's name and a random number, so folders from separate runs do
    // not clash.
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::temp_directory_path() /
               (std::string("veltrana_history_") + info->name() + "_" + std::to_string(std::random_device{}()));
        fs::create_directories(dir_);
        path_ = dir_ / history_file_name;
    }
    void TearDown() override {
        std::error_code ignored;
        // The error_code form keeps a failed removal from throwing out of TearDown.
        fs::remove_all(dir_, ignored);
    }
    void write_bytes(std::size_t n) {
        std::ofstream out(path_, std::ios::binary);
        // Byte i is i mod 251, so the offset of any byte can be checked: row 1 starts with 475 mod
        // 251.
        for (std::size_t i = 0; i < n; ++i) out.put(static_cast<char>(i % 251));
    }

    fs::path dir_;
    fs::path path_;
};

ScopeHistory numbered_rows(std::size_t count, std::size_t width) {
    ScopeHistory rows;
    for (std::size_t r = 0; r < count; ++r) {
        ScopeRow row(width);
        for (std::size_t i = 0; i < width; ++i) row[i] = static_cast<std::uint8_t>((r * 7 + i) % 256);
        rows.push_back(std::move(row));
    }
    return rows;
}

TEST_F(HistoryFile, RoundTripKeepsNewestFirst) {
    const ScopeHistory rows = numbered_rows(100, 475);
    ASSERT_TRUE(write_history(path_, rows));
    // 100 rows of 475 bytes with nothing else gives 47 500 bytes.
    EXPECT_EQ(fs::file_size(path_), 47'500u);
    EXPECT_EQ(read_history(path_, 475), rows);
    // Nothing but the history is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

// 1000 bytes at width 475 make two whole rows, or 950 bytes, and the last 50 bytes are dropped.
TEST_F(HistoryFile, CutsWholeRowsAndDropsTheTail) {
    write_bytes(1'000);
    const ScopeHistory rows = read_history(path_, 475);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][0], 0);
    EXPECT_EQ(rows[1][0], 475 % 251);
    EXPECT_EQ(rows[1][474], 949 % 251);
}

TEST_F(HistoryFile, EmptyMissingOrZeroWidthGiveNoRows) {
    EXPECT_TRUE(read_history(path_, 475).empty());  // missing
    write_bytes(0);
    EXPECT_TRUE(read_history(path_, 475).empty());
    write_bytes(950);
    EXPECT_TRUE(read_history(path_, 0).empty());
    // A folder where the file should be reads as no rows.
    EXPECT_TRUE(read_history(dir_, 475).empty());  // a folder, not a file
}

TEST_F(HistoryFile, RowsAreWrittenWithTheirOwnLengthAndRewrittenInFull) {
    ASSERT_TRUE(write_history(path_, numbered_rows(10, 475)));
    // Rows of 3 and 5 bytes make an 8-byte file, so each row keeps its own length and the earlier,
    // longer content is gone. An empty history leaves an empty file.
    ASSERT_TRUE(write_history(path_, {ScopeRow(3, 1), ScopeRow(5, 2)}));
    EXPECT_EQ(fs::file_size(path_), 8u);
    ASSERT_TRUE(write_history(path_, {}));
    EXPECT_EQ(fs::file_size(path_), 0u);
}

#if defined(__linux__)
TEST_F(HistoryFile, FailedWriteKeepsThePreviousHistory) {
    const ScopeHistory rows = numbered_rows(3, 475);
    ASSERT_TRUE(write_history(path_, rows));
    {
        // The disk fills up after two rows of the new history.
        const test::FileSizeLimit full_disk(1000);
        // The 1000-byte cap stops the write partway, so write_history reports failure. The earlier
        // three rows must still read back, and no extra file may be left in the folder.
        EXPECT_FALSE(write_history(path_, numbered_rows(5, 475)));
    }
    EXPECT_EQ(read_history(path_, 475), rows);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(HistoryFile, TheSavedHistoryIsOnTheDiskBeforeItReplacesTheOldOne) {
    ASSERT_TRUE(write_history(path_, numbered_rows(100, 475)));
    // An empty result means the count cannot be had here, and the test is then skipped.
    const auto unwritten = test::unwritten_pages(path_);
    if (!unwritten) GTEST_SKIP() << "this kernel or file system does not show unwritten pages";
    EXPECT_EQ(*unwritten, 0u) << "a power cut now would leave an empty history";
}
#endif

TEST_F(HistoryFile, AMissingFolderIsAFailureAndIsNotCreated) {
    // A missing parent folder makes the write fail, and write_history does not create that folder.
    EXPECT_FALSE(write_history(dir_ / "no_such_folder" / history_file_name, numbered_rows(3, 475)));
    EXPECT_FALSE(fs::exists(dir_ / "no_such_folder"));
}

}  // namespace
}  // namespace veltrana::scope
