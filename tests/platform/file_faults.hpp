#pragma once
// Real file-system conditions for the file replacement tests (Linux):
// - FileSizeLimit makes every write beyond a size fail, as on a full disk. It
//   holds for root too (a read-only folder or a full tmpfs would need a mount
//   or an unprivileged user; CI runs as root).
// - WithoutPermissionOverride takes from the calling thread the capabilities
//   that let root write into a read-only folder, so that the folder's mode
//   holds for root too.
// - unwritten_pages() tells how much of a file the kernel still holds in
//   memory only, which a power cut would lose.
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace veltrana::test {

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        // Past the limit the kernel sends SIGXFSZ, which would end the test program.
        previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_handler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*previous_handler_)(int) = SIG_DFL;
};

// Capabilities belong to each thread: only the calling thread loses them, and
// gets them back from its permitted set afterwards.
class WithoutPermissionOverride {
public:
    WithoutPermissionOverride() {
        ::syscall(SYS_capget, &header_, saved_);
        __user_cap_data_struct dropped[2] = {saved_[0], saved_[1]};
        dropped[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
        ::syscall(SYS_capset, &header_, dropped);
    }
    ~WithoutPermissionOverride() { ::syscall(SYS_capset, &header_, saved_); }
    WithoutPermissionOverride(const WithoutPermissionOverride&) = delete;
    WithoutPermissionOverride& operator=(const WithoutPermissionOverride&) = delete;

private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
};

namespace detail {
struct CachestatRange {
    std::uint64_t offset, length;
};
struct Cachestat {
    std::uint64_t cached, dirty, writeback, evicted, recently_evicted;
};
constexpr long kCachestat = 451;  // Linux 6.5; the same number on every architecture

inline std::optional<std::uint64_t> pages_not_on_disk(int fd) {
    CachestatRange whole{0, 0};
    Cachestat stat{};
    if (::syscall(kCachestat, fd, &whole, &stat, 0) != 0) return std::nullopt;
    return stat.dirty + stat.writeback;
}
}  // namespace detail

// Pages of `file` not yet written to its disk (dirty or being written), or
// nothing when this cannot be told here: an older kernel, or a file system
// (tmpfs) that never shows written data as dirty. The folder is probed with a
// file of its own written without a flush.
inline std::optional<std::uint64_t> unwritten_pages(const std::filesystem::path& file) {
    const auto probe_path = file.parent_path() / ".dirty-probe";
    {
        std::ofstream(probe_path, std::ios::binary) << std::string(8192, 'p');
    }
    const int probe = ::open(probe_path.c_str(), O_RDONLY | O_CLOEXEC);
    const auto probed = probe < 0 ? std::nullopt : detail::pages_not_on_disk(probe);
    if (probe >= 0) ::close(probe);
    std::error_code ignored;
    std::filesystem::remove(probe_path, ignored);
    if (!probed || *probed == 0) return std::nullopt;

    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    const auto pages = detail::pages_not_on_disk(fd);
    ::close(fd);
    return pages;
}

}  // namespace veltrana::test
