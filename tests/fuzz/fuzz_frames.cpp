// libFuzzer target: arbitrary serial input through the splitter and the decoder,
// the path every byte from the radio takes.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "comm/command_catalogue.hpp"
#include "fuzz/fuzz_check.hpp"

using namespace veltrana::comm;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FrameSplitter splitter;
    LinkShared shared;
    const auto window = frequency_range(RadioModel::Ic705);
    // Feed in uneven chunks so frames straddle reads.
    std::size_t at = 0;
    std::size_t chunk = 1;
    while (at < size) {
        const std::size_t n = chunk < size - at ? chunk : size - at;
        splitter.append({data + at, n});
        at += n;
        chunk = chunk % 37 + 3;
        while (auto frame = splitter.next_frame()) {
            // Preamble to end byte, and no end byte before the last.
            FUZZ_CHECK(frame->size() >= 3 && (*frame)[0] == kPreamble && (*frame)[1] == kPreamble);
            FUZZ_CHECK(std::find(frame->begin(), frame->end(), kEndOfFrame) == frame->end() - 1);
            if (frame->size() < kMinFrameLength || !is_from_radio(*frame, 0xA4)) continue;
            (void)decode_frame(*frame, shared, window);
        }
        // Bytes that never make a frame (noise, a wrong baud rate) do not pile up.
        FUZZ_CHECK(splitter.buffered() <= kSplitterLimit);
    }
    return 0;
}
