// libFuzzer target: arbitrary datagrams of the radios' network protocol through
// every parser and through a stream engine, as both sides meet them. The input
// is cut into datagrams by a two-byte length (LE, at most 1500) before each.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "comm/network_protocol.hpp"
#include "fuzz/fuzz_check.hpp"

using namespace veltrana;
using namespace veltrana::comm::net;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    StreamEngine engine{0x1234};
    engine.set_peer(0x5678);
    SteadyTime now = SteadyTime{} + 1h;
    engine.start(now);
    std::size_t at = 0;
    while (at + 2 <= size) {
        const std::size_t wanted = (data[at] | data[at + 1] << 8) % 1501;
        const std::size_t n = std::min(wanted, size - at - 2);
        const std::span<const std::uint8_t> d(data + at + 2, n);
        at += 2 + n;
        (void)parse_auth(d);
        (void)parse_login(d);
        (void)login_refused(d);
        (void)parse_capabilities(d);
        (void)parse_conninfo(d);
        (void)parse_stream_request(d);
        (void)parse_status(d);
        (void)result_field(d);
        bool open = false;
        (void)is_civ_open(d, open);
        const auto civ = civ_data(d);
        FUZZ_CHECK(civ.empty() || civ.size() + kCivDataHeader == d.size());
        (void)decode_credential(d.subspan(0, std::min<std::size_t>(16, d.size())));

        std::vector<comm::Bytes> out;
        (void)engine.receive(d, now, out);
        now += std::chrono::milliseconds(d.empty() ? 1 : d[0]);
        engine.tick(now, out);
        for (const auto& r : engine.take_ready()) FUZZ_CHECK(parse_header(r).has_value());
        // Whatever it answers is a datagram of the protocol.
        for (const auto& o : out) FUZZ_CHECK(parse_header(o).has_value());
        FUZZ_CHECK(engine.missing() <= StreamEngine::kMaxMissing);
    }
    return 0;
}
