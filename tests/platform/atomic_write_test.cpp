// Replacing a file through a temporary one, on the real file system: what a
// failed write leaves, and that the data is on the disk before the rename.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "database/temp_folder.hpp"
#include "platform/cache_files.hpp"
#include "platform/file_faults.hpp"

namespace veltrana::platform {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty string.
std::string content(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Lists the folder's entry names, used to check that no temporary file is left beside the target.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    return names;
}

// Round 0 creates the file and round 1 replaces it, so both paths must have flushed 64 KiB before
// returning; where unwritten_pages cannot tell, the test is skipped rather than passed.
TEST(AtomicWrite, TheDataIsOnTheDiskWhenTheCallReturns) {
    test::TempFolder folder;
    const std::string data(64 * 1024, 'w');
    const fs::path target = folder.path() / "data.bin";
    for (int round = 0; round < 2; ++round) {  // a new file, then its replacement
        // An empty optional means success; a value holds the error text.
        ASSERT_FALSE(write_file_atomically(target, data).has_value());
        const auto unwritten = test::unwritten_pages(target);
        if (!unwritten) GTEST_SKIP() << "this kernel or file system does not show unwritten pages";
        EXPECT_EQ(*unwritten, 0u) << "pages still only in memory: a power cut would lose them";
        EXPECT_EQ(content(target), data);
    }
}

TEST(AtomicWrite, AFailedWriteLeavesTheOldFileWholeAndNoTemporary) {
    test::TempFolder folder;
    const fs::path target = folder.path() / "kept.bin";
    const std::string old_data(3000, 'o');
    ASSERT_FALSE(write_file_atomically(target, old_data).has_value());
    {
        // Caps the size of any file this process writes at 4096 bytes: 4097 fails by a single byte
        // and 100000 fails far past it, and both must fail before the rename.
        const test::FileSizeLimit full_disk(4096);
        for (const std::size_t size : {4097u, 100'000u}) {
            const auto error = write_file_atomically(target, std::string(size, 'n'));
            ASSERT_TRUE(error.has_value()) << size;
            EXPECT_NE(error->find("écriture de"), std::string::npos) << *error;
        }
    }
    EXPECT_EQ(content(target), old_data);
    // Only the target is left, so each failed attempt removed its temporary.
    EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"kept.bin"});
}

TEST(AtomicWrite, AMissingFolderIsCreatedOrRefused) {
    test::TempFolder folder;
    const fs::path refused = folder.path() / "absent" / "file.bin";
    // With MissingFolder::Fail the call refuses and creates no folder; the default call then
    // creates it.
    EXPECT_TRUE(write_file_atomically(refused, "x", MissingFolder::Fail).has_value());
    EXPECT_FALSE(fs::exists(refused.parent_path()));
    ASSERT_FALSE(write_file_atomically(refused, "x").has_value());
    EXPECT_EQ(content(refused), "x");
}

}  // namespace
}  // namespace veltrana::platform
