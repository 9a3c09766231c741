#pragma once
// CI-V framing, BCD encodings and the frame splitter; the models are in radio_models.hpp.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "comm/radio_models.hpp"

namespace veltrana::comm {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint8_t kPreamble = 0xFE;
inline constexpr std::uint8_t kEndOfFrame = 0xFD;
inline constexpr std::uint8_t kControllerAddress = 0xE0;
inline constexpr std::uint8_t kBroadcastAddress = 0x00;
inline constexpr std::uint8_t kReplyOk = 0xFB;
inline constexpr std::uint8_t kReplyNg = 0xFA;
inline constexpr std::size_t kMinFrameLength = 6;
inline constexpr std::size_t kSplitterLimit = 1024;

Bytes build_frame(std::uint8_t to, std::uint8_t command, std::optional<std::uint8_t> sub_command,
                  std::span<const std::uint8_t> data = {});

std::array<std::uint8_t, 5> frequency_to_bcd(std::uint64_t hz);
// Reads the first five bytes (fewer bytes read as zero digits).
std::uint64_t bcd_to_frequency(std::span<const std::uint8_t> bytes);
std::array<std::uint8_t, 2> level_to_bcd(std::uint8_t level);
std::uint8_t bcd_to_level(std::span<const std::uint8_t> bytes);

class FrameSplitter {
public:
    void append(std::span<const std::uint8_t> bytes);
    // The next complete frame (preamble to FD inclusive), or nullopt when more bytes are needed.
    std::optional<Bytes> next_frame();
    std::size_t buffered() const { return buffer_.size(); }
    // True when the buffer holds a preamble whose end byte has arrived.
    bool has_complete_frame() const;

private:
    Bytes buffer_;
};

// A frame from the radio: to = E0 or 00, from = the radio, at least 6 bytes.
bool is_from_radio(std::span<const std::uint8_t> frame, std::uint8_t radio_address);
// A bridge client's request: to = the radio, from = E0, at least 6 bytes.
bool is_client_request(std::span<const std::uint8_t> frame, std::uint8_t radio_address);

}  // namespace veltrana::comm
