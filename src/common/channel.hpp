#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

namespace veltrana {

enum class RecvStatus { Value, Empty, Closed };

// Told of every value sent and of the last sender leaving, for a receiver that
// waits on something else as well (the link worker waits on its serial port).
class ChannelWaker {
public:
    virtual ~ChannelWaker() = default;
    // Called with the channel's lock held: must be quick and must not block.
    virtual void wake() noexcept = 0;
};

namespace detail {
template <class T>
struct ChannelState {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<T> queue;
    std::size_t senders = 0;
    std::size_t receivers = 0;
    std::shared_ptr<ChannelWaker> waker;
};
}  // namespace detail

// Unbounded multi-producer multi-consumer channel. A receiver tells "empty"
// from "closed" (every sender gone); a send fails once every receiver is gone.
template <class T>
class Sender {
public:
    Sender() = default;
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> s) : s_(std::move(s)) { attach(); }
    Sender(const Sender& o) : s_(o.s_) { attach(); }
    Sender(Sender&& o) noexcept : s_(std::move(o.s_)) {}
    Sender& operator=(Sender o) noexcept {
        std::swap(s_, o.s_);
        return *this;
    }
    ~Sender() { reset(); }

    bool send(T value) const {
        if (!s_) return false;
        {
            std::lock_guard lock(s_->mutex);
            if (s_->receivers == 0) return false;
            s_->queue.push_back(std::move(value));
            if (s_->waker) s_->waker->wake();
        }
        s_->cv.notify_one();
        return true;
    }
    void reset() {
        if (!s_) return;
        {
            std::lock_guard lock(s_->mutex);
            --s_->senders;
            if (s_->senders == 0 && s_->waker) s_->waker->wake();
        }
        s_->cv.notify_all();
        s_.reset();
    }
    explicit operator bool() const { return s_ != nullptr; }

private:
    void attach() {
        if (!s_) return;
        std::lock_guard lock(s_->mutex);
        ++s_->senders;
    }
    std::shared_ptr<detail::ChannelState<T>> s_;
};

template <class T>
class Receiver {
public:
    Receiver() = default;
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> s) : s_(std::move(s)) { attach(); }
    Receiver(const Receiver& o) : s_(o.s_) { attach(); }
    Receiver(Receiver&& o) noexcept : s_(std::move(o.s_)) {}
    Receiver& operator=(Receiver o) noexcept {
        std::swap(s_, o.s_);
        return *this;
    }
    ~Receiver() { reset(); }

    RecvStatus try_recv(T& out) const {
        if (!s_) return RecvStatus::Closed;
        std::lock_guard lock(s_->mutex);
        return take(out);
    }
    RecvStatus recv_for(T& out, std::chrono::milliseconds timeout) const {
        if (!s_) return RecvStatus::Closed;
        std::unique_lock lock(s_->mutex);
        s_->cv.wait_for(lock, timeout, [&] { return !s_->queue.empty() || s_->senders == 0; });
        return take(out);
    }
    // From now on every send (and the channel's closing) also wakes `waker`; null
    // stops that. A value already queued wakes it at once.
    void set_waker(std::shared_ptr<ChannelWaker> waker) const {
        if (!s_) return;
        std::lock_guard lock(s_->mutex);
        s_->waker = std::move(waker);
        if (s_->waker && (!s_->queue.empty() || s_->senders == 0)) s_->waker->wake();
    }
    void reset() {
        if (!s_) return;
        {
            std::lock_guard lock(s_->mutex);
            --s_->receivers;
            if (s_->receivers == 0) {
                s_->queue.clear();
                s_->waker.reset();
            }
        }
        s_.reset();
    }
    explicit operator bool() const { return s_ != nullptr; }

private:
    RecvStatus take(T& out) const {
        if (!s_->queue.empty()) {
            out = std::move(s_->queue.front());
            s_->queue.pop_front();
            return RecvStatus::Value;
        }
        return s_->senders == 0 ? RecvStatus::Closed : RecvStatus::Empty;
    }
    void attach() {
        if (!s_) return;
        std::lock_guard lock(s_->mutex);
        ++s_->receivers;
    }
    std::shared_ptr<detail::ChannelState<T>> s_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
    auto state = std::make_shared<detail::ChannelState<T>>();
    return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace veltrana
