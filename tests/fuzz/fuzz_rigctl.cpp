// libFuzzer target: a rigctld client's bytes through the line splitter and the
// request parser, on a mirror the radio's reports moved first. Every reply must be
// whole lines ending in one result code the client can read, a set must be read
// back as set, and nothing outside the radio's window may reach the link worker.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "comm/rigctl_protocol.hpp"
#include "fuzz/fuzz_check.hpp"

using namespace veltrana::comm;

namespace {

constexpr FrequencyRange kWindow{kLowestFrequency, 74'800'000};

BridgeUpdate some_update(FuzzedDataProvider& in) {
    const auto byte = [&] { return in.ConsumeIntegral<std::uint8_t>(); };
    switch (in.ConsumeIntegralInRange<int>(0, 6)) {
        case 0:
            return RadioEvent{ev::Frequency{in.ConsumeIntegralInRange<std::uint64_t>(kWindow.lowest, kWindow.highest)}};
        case 1: {
            const std::uint8_t filter = byte();
            const std::uint8_t mode = byte();
            return RadioEvent{ev::Mode{filter, mode, in.ConsumeBool()}};
        }
        case 2: return RadioEvent{ev::Value{static_cast<ValueId>(byte() % kValueCount), byte()}};
        case 3: return RadioEvent{ev::Transmitting{in.ConsumeBool()}};
        case 4: return RadioEvent{ev::Split{in.ConsumeBool()}};
        case 5: return RadioEvent{ev::Value{ValueId::RfPower, byte()}};
        default: return RadioEvent{ev::ActiveVfo{in.ConsumeBool()}};
    }
}

bool is_result_line(const std::string& line) {
    static const char* const codes[] = {"RPRT 0", "RPRT -1", "RPRT -4", "RPRT -8", "RPRT -11"};
    return std::any_of(std::begin(codes), std::end(codes), [&](const char* c) { return line == c; });
}

void check_reply(const std::string& reply, bool extended) {
    if (reply.empty()) return;
    FUZZ_CHECK(reply.back() == '\n');
    FUZZ_CHECK(reply.size() < 4096);
    if (reply.ends_with("\ndone\n") || extended) return;
    // Plain form: values, one a line, or a lone result code.
    const std::string last = reply.substr(reply.rfind('\n', reply.size() - 2) + 1);
    if (last.rfind("RPRT", 0) == 0) FUZZ_CHECK(is_result_line(last.substr(0, last.size() - 1)));
}

void check_commands(const rigctl::Answer& answer, rigctl::RigMirror& mirror) {
    FUZZ_CHECK(answer.commands.size() <= 4);
    for (const RadioCommand& c : answer.commands) {
        // A set on the other VFO comes between two VFO selections, and leaves the selected one as it was.
        const bool other = answer.commands.size() > 1 && std::holds_alternative<cmd::SelectVfo>(answer.commands.front());
        if (const auto* f = std::get_if<cmd::SetFrequency>(&c)) {
            FUZZ_CHECK(kWindow.contains(f->hz));
        } else if (const auto* m = std::get_if<cmd::SetMode>(&c)) {
            FUZZ_CHECK(m->filter >= 1 && m->filter <= 3);
        } else if (const auto* v = std::get_if<cmd::SelectVfo>(&c)) {
            if (other && &c == &answer.commands.back()) FUZZ_CHECK(v->vfo_b == mirror.vfos.vfo_b);
        }
    }
    if (!answer.commands.empty()) FUZZ_CHECK(answer.reply.ends_with("RPRT 0\n"));
    if (answer.commands.size() == 1) {
        if (const auto* f = std::get_if<cmd::SetFrequency>(&answer.commands.front())) {
            const std::string read_back = std::to_string(f->hz) + "\n";
            FUZZ_CHECK(rigctl::answer_line("f", mirror, kWindow).reply == read_back ||
                       rigctl::answer_line("i", mirror, kWindow).reply == read_back);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    rigctl::RigMirror mirror;
    const int updates = in.ConsumeIntegralInRange<int>(0, 8);
    for (int i = 0; i < updates; ++i) rigctl::apply_update(mirror, some_update(in));

    // The client's bytes arrive in pieces of any size.
    rigctl::LineSplitter lines;
    while (in.remaining_bytes() > 0) {
        const std::vector<std::uint8_t> piece = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange<int>(1, 1500));
        lines.append(piece);
        FUZZ_CHECK(lines.pending() <= rigctl::kMaxLineLength);
        while (auto line = lines.next()) {
            if (line->too_long) {
                FUZZ_CHECK(line->text.empty());
                continue;
            }
            FUZZ_CHECK(!line->text.empty() && line->text.size() <= rigctl::kMaxLineLength);
            FUZZ_CHECK(line->text.find_first_of("\r\n") == std::string::npos);
            const rigctl::Answer answer = rigctl::answer_line(line->text, mirror, kWindow);
            const std::size_t lead = line->text.find_first_not_of(" \t");
            const bool extended = lead != std::string::npos &&
                                  std::string("+;|,").find(line->text[lead]) != std::string::npos;
            check_reply(answer.reply, extended);
            check_commands(answer, mirror);
            FUZZ_CHECK(kWindow.contains(mirror.vfos.active().frequency) ||
                       mirror.vfos.active().frequency == 14'074'000);
        }
    }
    return 0;
}
