#pragma once
// Small helpers for tests that talk over pseudo-terminals.
#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include "comm/civ.hpp"
#include "platform/serial.hpp"

namespace veltrana::linktest {

using comm::Bytes;
using Ms = std::chrono::milliseconds;

inline Bytes frame(std::uint8_t to, std::uint8_t from, std::initializer_list<std::uint8_t> body) {
    Bytes out{0xFE, 0xFE, to, from};
    out.insert(out.end(), body.begin(), body.end());
    out.push_back(0xFD);
    return out;
}

// Reads frames from `port` until `done` says so or the time is up; returns whether `done` was met.
inline bool read_frames_until(platform::SerialPort& port, comm::FrameSplitter& splitter, Ms limit,
                              const std::function<bool(const Bytes&)>& done) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::array<std::uint8_t, 1024> buffer{};
    while (std::chrono::steady_clock::now() < deadline) {
        while (auto f = splitter.next_frame()) {
            if (done(*f)) return true;
        }
        const auto r = port.read(buffer);
        if (r.status == platform::ReadStatus::Data) splitter.append(std::span(buffer.data(), r.count));
        if (r.status == platform::ReadStatus::Error) return false;
    }
    return false;
}

// The next frame within `limit`, or nullopt.
inline std::optional<Bytes> next_frame(platform::SerialPort& port, comm::FrameSplitter& splitter, Ms limit) {
    std::optional<Bytes> got;
    read_frames_until(port, splitter, limit, [&](const Bytes& f) {
        got = f;
        return true;
    });
    return got;
}

// Polls `condition` every few milliseconds until it holds or the time is up.
inline bool eventually(Ms limit, const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(Ms(5));
    }
    return condition();
}

}  // namespace veltrana::linktest
