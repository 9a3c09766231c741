#pragma once
// CI-V framing, BCD encodings, radio models and the frame splitter.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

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
inline constexpr std::uint64_t kLowestFrequency = 30'000;

enum class RadioModel : std::uint8_t { Ic7300 = 0, Ic705 = 1, Ic9700 = 2, Ic7100 = 3, Ic7610 = 4 };
inline constexpr std::size_t kRadioModelCount = 5;

struct RadioModelInfo {
    RadioModel model;
    std::string_view settings_text;  // "IC-7300"
    std::string_view display_name;   // "Icom IC-7300"
    std::uint8_t address;
    std::uint64_t highest_frequency;
};

const std::array<RadioModelInfo, kRadioModelCount>& radio_models();
const RadioModelInfo& model_info(RadioModel model);
// Exact match of the settings text; nullopt otherwise.
std::optional<RadioModel> model_from_text(std::string_view text);
std::optional<RadioModel> model_from_index(std::size_t index);

// Closed range of frequencies a model tunes and reports.
struct FrequencyRange {
    std::uint64_t lowest;
    std::uint64_t highest;
    bool contains(std::uint64_t hz) const { return hz >= lowest && hz <= highest; }
    std::uint64_t clamp(std::uint64_t hz) const { return hz < lowest ? lowest : (hz > highest ? highest : hz); }
};
FrequencyRange frequency_range(RadioModel model);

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
