// libFuzzer target: arbitrary serial input through the splitter and the decoder,
// the path every byte from the radio takes. Run by hand, e.g.
//   ./comm_fuzz_frames -max_total_time=60
#include <cstddef>
#include <cstdint>

#include "comm/command_catalogue.hpp"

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
            if (frame->size() < kMinFrameLength || !is_from_radio(*frame, 0xA4)) continue;
            (void)decode_frame(*frame, shared, window);
        }
    }
    return 0;
}
