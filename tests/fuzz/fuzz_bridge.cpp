// libFuzzer target: a bridge client's bytes through the splitter and the bridge's
// answers, from a mirror that the radio's reports moved first. Every reply must be
// one well-formed frame that the program's own decoder reads back as the mirror.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "comm/cat_bridge.hpp"
#include "comm/command_catalogue.hpp"
#include "fuzz/fuzz_check.hpp"

using namespace veltrana::comm;

namespace {

constexpr std::uint8_t kRadio = 0x94;
constexpr FrequencyRange kWindow{kLowestFrequency, 74'800'000};

// What the link worker passes on; bytes that came out of a frame are never FD.
BridgeUpdate some_update(FuzzedDataProvider& in) {
    const auto byte = [&] { return static_cast<std::uint8_t>(in.ConsumeIntegralInRange<int>(0, 0xFC)); };
    switch (in.ConsumeIntegralInRange<int>(0, 8)) {
        case 0: return RadioEvent{ev::Frequency{in.ConsumeIntegralInRange<std::uint64_t>(0, 9'999'999'999)}};
        case 1: {
            const std::uint8_t filter = byte();
            const std::uint8_t mode = byte();
            return RadioEvent{ev::Mode{filter, mode, in.ConsumeBool()}};
        }
        case 2: return RadioCommand{cmd::SetFrequency{in.ConsumeIntegralInRange<std::uint64_t>(kWindow.lowest, kWindow.highest)}};
        case 3: {
            const std::uint8_t mode = byte();
            return RadioCommand{cmd::SetMode{mode, byte()}};
        }
        case 4: return RadioCommand{cmd::SetDataMode{in.ConsumeBool()}};
        case 5: return RadioCommand{cmd::SelectVfo{in.ConsumeBool()}};
        case 6: return RadioCommand{cmd::SwapVfo{}};
        case 7: return RadioCommand{cmd::EqualizeVfo{}};
        default: return RadioEvent{ev::ActiveVfo{in.ConsumeBool()}};
    }
}

void check_answer(const Bytes& frame, const BridgeAnswer& answer, const BridgeMirror& before_vfos,
                  const BridgeMirror& after_vfos) {
    // A client's request never changes which VFO is active.
    FUZZ_CHECK(before_vfos.vfo_b == after_vfos.vfo_b);
    const VfoMirror& before = before_vfos.active();
    const VfoMirror& after = after_vfos.active();
    const Bytes& reply = answer.reply;
    // One frame from the radio to the controller, whose only end byte is its last.
    FUZZ_CHECK(reply.size() >= kMinFrameLength && reply[0] == kPreamble && reply[1] == kPreamble);
    FUZZ_CHECK(is_from_radio(reply, kRadio) && reply[2] == kControllerAddress);
    FUZZ_CHECK(std::find(reply.begin(), reply.end(), kEndOfFrame) == reply.end() - 1);
    FrameSplitter client;
    client.append(reply);
    const auto read_back = client.next_frame();
    FUZZ_CHECK(read_back && *read_back == reply && client.buffered() == 0);

    // Only a frequency within the window moves the mirror, and then goes to the radio.
    if (answer.command) {
        if (const auto* f = std::get_if<cmd::SetFrequency>(&*answer.command)) {
            FUZZ_CHECK(kWindow.contains(f->hz) && after.frequency == f->hz);
        } else {
            FUZZ_CHECK(std::holds_alternative<cmd::SetPtt>(*answer.command) && frame[4] == 0x1C);
            FUZZ_CHECK(after.frequency == before.frequency);
        }
    } else {
        FUZZ_CHECK(after.frequency == before.frequency);
    }

    // Reads answered from the mirror decode, with the program's own decoder, to the
    // mirror. A mode read puts mode and filter where a client reads them; the DATA
    // byte, when on, only follows them.
    LinkShared shared;
    const auto event = decode_frame(reply, shared, {0, 9'999'999'999});
    if (reply[4] == 0x03) {
        FUZZ_CHECK(event && std::holds_alternative<ev::Frequency>(*event));
        FUZZ_CHECK(std::get<ev::Frequency>(*event).hz == after.frequency);
    } else if (reply[4] == 0x04) {
        FUZZ_CHECK(reply.size() == (after.data ? 9u : 8u) && reply[5] == after.mode && reply[6] == after.filter);
        if (!after.data && event) {
            FUZZ_CHECK(std::holds_alternative<ev::Mode>(*event));
            const auto& mode = std::get<ev::Mode>(*event);
            FUZZ_CHECK(mode.mode == after.mode && mode.filter == after.filter && !mode.data);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    BridgeMirror mirror;
    const int updates = in.ConsumeIntegralInRange<int>(0, 3);
    for (int i = 0; i < updates; ++i) apply_update(mirror, some_update(in));
    const auto chunk_bytes = in.ConsumeIntegralInRange<std::size_t>(1, 64);
    const std::vector<std::uint8_t> wire = in.ConsumeRemainingBytes<std::uint8_t>();

    FrameSplitter splitter;
    for (std::size_t at = 0; at < wire.size(); at += chunk_bytes) {
        const std::size_t n = std::min(chunk_bytes, wire.size() - at);
        splitter.append({wire.data() + at, n});
        while (auto frame = splitter.next_frame()) {
            const BridgeMirror before = mirror;
            const auto answer = answer_request(*frame, kRadio, kWindow, mirror);
            FUZZ_CHECK(answer.has_value() == is_client_request(*frame, kRadio));
            if (answer) check_answer(*frame, *answer, before, mirror);
        }
        FUZZ_CHECK(splitter.buffered() <= kSplitterLimit);
    }
    return 0;
}
