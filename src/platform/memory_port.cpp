/*
 * Joins two SerialPort ends in one process through a shared Link of two byte queues guarded by one
 * mutex. open_memory_port_pair creates the link and the near end and registers the link under a
 * new "sim:N" name. open_memory_port later finds the link by that name and hands out the far end
 * to one holder at a time. The near end's destruction removes the name and makes reads on the far
 * end fail once its buffered bytes are read. The far end's destruction only frees the link for the
 * next opener.
 */
#include "platform/memory_port.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

namespace veltrana::platform {
namespace {

// The longest time a blocking read waits for bytes before returning with none.
constexpr auto kReadTimeout = std::chrono::milliseconds(10);
// Like a UART with nobody reading: beyond this the bytes go into the void
// instead of growing without end or stalling the writer.
constexpr std::size_t kBufferLimit = 256 * 1024;

// to_near holds the bytes the near end reads and to_far the bytes the far end reads. Each queue
// has its own condition variable, and all fields are guarded by mutex.
struct Link {
    std::mutex mutex;
    std::condition_variable to_near_ready, to_far_ready;
    std::deque<std::uint8_t> to_near, to_far;
    bool near_alive = true;
    bool far_open = false;
};

std::mutex& registry_mutex() {
    static std::mutex mutex;
    return mutex;
}
// Holds weak pointers, so the registry alone never keeps a link alive; both ends hold the shared
// ownership.
std::map<std::string, std::weak_ptr<Link>>& registry() {
    static std::map<std::string, std::weak_ptr<Link>> links;
    return links;
}

class MemoryEnd final : public SerialPort {
public:
    MemoryEnd(std::shared_ptr<Link> link, bool near, std::string name)
        : link_(std::move(link)), near_(near), name_(std::move(name)) {}
    // The far end drops its unread bytes so the next holder starts clean. Both condition variables
    // are notified so a waiting reader wakes and sees the close.
    ~MemoryEnd() override {
        {
            std::lock_guard lock(link_->mutex);
            if (near_) {
                link_->near_alive = false;
            } else {
                link_->far_open = false;
                link_->to_far.clear();
            }
        }
        link_->to_near_ready.notify_all();
        link_->to_far_ready.notify_all();
        // Only the near end removes the name, so the far end can be reopened for as long as the
        // near end lives.
        if (near_) {
            std::lock_guard lock(registry_mutex());
            registry().erase(name_);
        }
    }
    MemoryEnd(const MemoryEnd&) = delete;
    MemoryEnd& operator=(const MemoryEnd&) = delete;

    ReadResult read(std::span<std::uint8_t> buffer) override {
        std::unique_lock lock(link_->mutex);
        (near_ ? link_->to_near_ready : link_->to_far_ready).wait_for(lock, kReadTimeout, [&] { return readable(); });
        return take(buffer);
    }

    ReadResult read_available(std::span<std::uint8_t> buffer) override {
        std::lock_guard lock(link_->mutex);
        return take(buffer);
    }

    std::optional<std::string> write_all(std::span<const std::uint8_t> bytes) override {
        {
            std::lock_guard lock(link_->mutex);
            // Writing from the far end after the near end is gone is an error. The near end
            // writing with no far holder is not.
            if (!near_ && !link_->near_alive) return std::string("port fermé");
            // Nobody holds the far end: what the near end sends is lost, as on a cable.
            if (near_ && !link_->far_open) return std::nullopt;
            auto& out = near_ ? link_->to_far : link_->to_near;
            // For example, with 100 bytes of room, a 300-byte write keeps 100 bytes, drops 200 and
            // still reports success.
            const std::size_t room = kBufferLimit - std::min(kBufferLimit, out.size());
            out.insert(out.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(room, bytes.size())));
        }
        (near_ ? link_->to_far_ready : link_->to_near_ready).notify_all();
        return std::nullopt;
    }

    void flush() override {}

private:
    // Both with the link's mutex held.
    bool readable() const {
        // For the far end, a closed near end also counts as readable so the wait returns at once.
        return !(near_ ? link_->to_near : link_->to_far).empty() || (!near_ && !link_->near_alive);
    }
    ReadResult take(std::span<std::uint8_t> buffer) {
        auto& in = near_ ? link_->to_near : link_->to_far;
        if (in.empty()) {
            // Bytes sent before the near end closed are still delivered; the error comes only once
            // the queue is empty.
            if (!near_ && !link_->near_alive) return {ReadStatus::Error, 0, "port fermé"};
            return {};
        }
        const std::size_t count = std::min(buffer.size(), in.size());
        std::copy_n(in.begin(), count, buffer.begin());
        in.erase(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(count));
        return {ReadStatus::Data, count, {}};
    }

    std::shared_ptr<Link> link_;
    const bool near_;
    const std::string name_;
};

}  // namespace

MemoryPortPair open_memory_port_pair() {
    // Incremented only under the registry mutex, so each pair gets a distinct name.
    static std::uint64_t counter = 0;
    auto link = std::make_shared<Link>();
    std::string name;
    {
        std::lock_guard lock(registry_mutex());
        name = "sim:" + std::to_string(++counter);
        registry()[name] = link;
    }
    return {std::make_unique<MemoryEnd>(link, true, name), name};
}

std::optional<OpenedPort> open_memory_port(const std::string& name) {
    std::shared_ptr<Link> link;
    {
        std::lock_guard lock(registry_mutex());
        const auto found = registry().find(name);
        if (found == registry().end()) return std::nullopt;
        link = found->second.lock();
    }
    // An expired link means its near end is already gone.
    if (!link) return std::nullopt;
    std::lock_guard lock(link->mutex);
    if (!link->near_alive) return std::nullopt;
    // A second opener gets the in-use text instead of nullopt, so the system's ports are not tried
    // for this name.
    if (link->far_open) return OpenedPort{nullptr, std::string(kPortInUseText)};
    // Set under the link's mutex, so two concurrent openers cannot both take the far end.
    link->far_open = true;
    return OpenedPort{std::make_unique<MemoryEnd>(link, false, name), {}};
}

}  // namespace veltrana::platform
