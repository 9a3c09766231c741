/*
 * Gives each test its own directory, named from two random numbers and retried up to 100 times if
 * the name is taken, and deletes it with everything inside on destruction. db() names memories.db
 * inside it, and the two free functions write and read whole files there.
 */
#pragma once
// A fresh folder under the system's temporary directory, removed afterwards.
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <system_error>

namespace veltrana::test {

class TempFolder {
public:
    TempFolder() {
        std::random_device rd;
        const auto base = std::filesystem::temp_directory_path();
        // If all 100 attempts fail, path_ stays empty and the destructor then removes nothing.
        for (int attempt = 0; attempt < 100; ++attempt) {
            auto candidate = base / ("veltrana-db-" + std::to_string(rd()) + std::to_string(rd()));
            std::error_code ec;
            if (std::filesystem::create_directory(candidate, ec)) {
                path_ = candidate;
                return;
            }
        }
    }
    ~TempFolder() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    // Copying is disabled so that only one object deletes the folder.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path db() const { return path_ / "memories.db"; }

private:
    std::filesystem::path path_;
};

// A file's whole content, written or read as bytes.
inline void write_file(const std::filesystem::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}
inline std::string read_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace veltrana::test
