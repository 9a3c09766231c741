#include "comm/civ.hpp"

#include <algorithm>

namespace veltrana::comm {

namespace {

std::uint8_t bcd_pair(unsigned tens, unsigned ones) {
    return static_cast<std::uint8_t>((tens << 4) | ones);
}

unsigned bcd_value(std::uint8_t byte) {
    // Nibbles are not checked against 9: a malformed digit simply weighs more.
    return (byte >> 4) * 10u + (byte & 0x0Fu);
}

}  // namespace

Bytes build_frame(std::uint8_t to, std::uint8_t command, std::optional<std::uint8_t> sub_command,
                  std::span<const std::uint8_t> data) {
    Bytes frame;
    frame.reserve(kMinFrameLength + 1 + data.size());
    frame.push_back(kPreamble);
    frame.push_back(kPreamble);
    frame.push_back(to);
    frame.push_back(kControllerAddress);
    frame.push_back(command);
    if (sub_command) frame.push_back(*sub_command);
    frame.insert(frame.end(), data.begin(), data.end());
    frame.push_back(kEndOfFrame);
    return frame;
}

std::array<std::uint8_t, 5> frequency_to_bcd(std::uint64_t hz) {
    std::array<std::uint8_t, 5> out{};
    for (auto& byte : out) {
        const auto ones = static_cast<unsigned>(hz % 10);
        const auto tens = static_cast<unsigned>((hz / 10) % 10);
        byte = bcd_pair(tens, ones);
        hz /= 100;
    }
    return out;
}

std::uint64_t bcd_to_frequency(std::span<const std::uint8_t> bytes) {
    std::uint64_t hz = 0;
    std::uint64_t scale = 1;
    const std::size_t n = std::min<std::size_t>(bytes.size(), 5);
    for (std::size_t i = 0; i < n; ++i) {
        hz += bcd_value(bytes[i]) * scale;
        scale *= 100;
    }
    return hz;
}

std::array<std::uint8_t, 2> level_to_bcd(std::uint8_t level) {
    const unsigned rest = level % 100u;
    return {static_cast<std::uint8_t>(level / 100u), bcd_pair(rest / 10, rest % 10)};
}

std::uint8_t bcd_to_level(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return 0;
    if (bytes.size() == 1) return static_cast<std::uint8_t>(bcd_value(bytes[0]));
    // Saturate early: once past 255 the value only grows, and long runs must not overflow.
    unsigned value = 0;
    for (const auto byte : bytes) {
        value = value * 100u + bcd_value(byte);
        if (value > 255u) return 255;
    }
    return static_cast<std::uint8_t>(value);
}

void FrameSplitter::append(std::span<const std::uint8_t> bytes) {
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

namespace {

std::optional<std::size_t> find_preamble(const Bytes& buffer) {
    for (std::size_t i = 0; i + 1 < buffer.size(); ++i) {
        if (buffer[i] == kPreamble && buffer[i + 1] == kPreamble) return i;
    }
    return std::nullopt;
}

}  // namespace

std::optional<Bytes> FrameSplitter::next_frame() {
    if (buffer_.size() < 2) return std::nullopt;
    const auto start = find_preamble(buffer_);
    const auto end = start ? std::find(buffer_.begin() + static_cast<std::ptrdiff_t>(*start), buffer_.end(), kEndOfFrame)
                           : buffer_.end();
    if (end == buffer_.end()) {
        // Bytes that never make a frame (noise, a wrong baud rate) must not pile up:
        // past the limit, each unended preamble goes with its first FE so a later one
        // can be found (no end byte follows any of them), and bytes with no preamble
        // go but the last, which may be the first FE of one.
        for (auto p = start; buffer_.size() > kSplitterLimit; p = find_preamble(buffer_)) {
            if (!p) {
                buffer_.erase(buffer_.begin(), buffer_.end() - 1);
                break;
            }
            buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(*p) + 1);
        }
        return std::nullopt;
    }
    Bytes frame(buffer_.begin() + static_cast<std::ptrdiff_t>(*start), end + 1);
    buffer_.erase(buffer_.begin(), end + 1);
    return frame;
}

bool FrameSplitter::has_complete_frame() const {
    const auto start = find_preamble(buffer_);
    return start && std::find(buffer_.begin() + static_cast<std::ptrdiff_t>(*start), buffer_.end(), kEndOfFrame) !=
                        buffer_.end();
}

bool is_from_radio(std::span<const std::uint8_t> frame, std::uint8_t radio_address) {
    return frame.size() >= kMinFrameLength && (frame[2] == kControllerAddress || frame[2] == kBroadcastAddress) &&
           frame[3] == radio_address;
}

bool is_client_request(std::span<const std::uint8_t> frame, std::uint8_t radio_address) {
    return frame.size() >= kMinFrameLength && frame[2] == radio_address && frame[3] == kControllerAddress;
}

}  // namespace veltrana::comm
