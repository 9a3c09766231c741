#pragma once
// A database in memory for the targets that go through the program's SQLite code:
// it lives while the connection held here is open, and every connection the code
// under test opens by this name sees it. The tables are the program's own.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "database/database.hpp"

namespace veltrana::fuzz {

class MemoryDatabase {
public:
    explicit MemoryDatabase(const char* name)
        : path_(std::string("file:") + name + "?mode=memory&cache=shared"), held_(database::open_database(path_)) {
        if (!held_.ok()) std::abort();
        database::assert_schema(held_.value());
    }
    const std::filesystem::path& path() const { return path_; }
    database::Connection& connection() { return held_.value(); }

private:
    std::filesystem::path path_;
    database::Result<database::Connection> held_;
};

// A folder of this process's own for the files a target writes, in memory where
// the system has a place for it; removed at exit.
class ScratchFolder {
public:
    explicit ScratchFolder(const char* name) {
        std::error_code ec;
        const auto base = std::filesystem::is_directory("/dev/shm", ec) ? std::filesystem::path("/dev/shm")
                                                                         : std::filesystem::temp_directory_path();
        dir_ = base / (std::string(name) + "-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
    }
    ~ScratchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::filesystem::path operator/(const char* file) const { return dir_ / file; }

private:
    std::filesystem::path dir_;
};

inline void write_file(const std::filesystem::path& file, std::string_view text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

inline std::string read_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace veltrana::fuzz
