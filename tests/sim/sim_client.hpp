#pragma once
// The program's side of a simulator link in tests: the slave path opened as a
// serial port, frames cut out with the program's own splitter.
#include <functional>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "comm/civ.hpp"
#include "common/clock.hpp"
#include "platform/serial.hpp"

namespace veltrana::sim::testing {

class SimClient {
public:
    explicit SimClient(const std::string& path, std::uint32_t baud = 115200) {
        auto opened = platform::open_serial_port(path, baud);
        EXPECT_TRUE(opened.port) << opened.error;
        port_ = std::move(opened.port);
    }
    bool ok() const { return port_ != nullptr; }

    void send(const comm::Bytes& bytes) { ASSERT_FALSE(port_->write_all(bytes)); }

    // Every frame that arrives within `window`.
    std::vector<comm::Bytes> collect(Duration window) {
        std::vector<comm::Bytes> frames;
        const auto deadline = SteadyClock::now() + window;
        while (SteadyClock::now() < deadline) pump(frames);
        return frames;
    }

    // Frames up to and including the first that matches; nullopt after `timeout`.
    std::optional<std::vector<comm::Bytes>> until(const std::function<bool(const comm::Bytes&)>& match,
                                                  Duration timeout = 5s) {
        std::vector<comm::Bytes> frames;
        const auto deadline = SteadyClock::now() + timeout;
        std::size_t seen = 0;
        while (SteadyClock::now() < deadline) {
            pump(frames);
            for (; seen < frames.size(); ++seen) {
                if (match(frames[seen])) {
                    frames.resize(seen + 1);
                    return frames;
                }
            }
        }
        return std::nullopt;
    }

    platform::ReadResult read_once() {
        std::uint8_t buffer[1024];
        auto r = port_->read(buffer);
        if (r.status == platform::ReadStatus::Data) splitter_.append(std::span(buffer, r.count));
        return r;
    }

private:
    void pump(std::vector<comm::Bytes>& frames) {
        const auto r = read_once();
        if (r.status == platform::ReadStatus::Error) {
            ADD_FAILURE() << "read error: " << r.error;
            return;
        }
        while (auto frame = splitter_.next_frame()) {
            if (frame->size() >= comm::kMinFrameLength) frames.push_back(std::move(*frame));
        }
    }

    std::unique_ptr<platform::SerialPort> port_;
    comm::FrameSplitter splitter_;
};

}  // namespace veltrana::sim::testing
