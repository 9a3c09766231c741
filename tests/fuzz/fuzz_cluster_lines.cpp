// libFuzzer target: the lines of a DX-cluster node. Whatever a node sends, each
// line either gives nothing or a spot with a known band-plan frequency range, a
// callsign-like DX call, a time of day or none, and a comment free of control bytes;
// the spot list keeps its rules (one spot per call within 1 kHz, newest last).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_check.hpp"
#include "gui/app/dx_cluster.hpp"

using namespace veltrana;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    app::SpotList list;
    SteadyTime t{};
    std::size_t spots = 0;
    while (!bytes.empty()) {
        const auto end = bytes.find('\n');
        const auto line = bytes.substr(0, end);
        bytes = end == std::string_view::npos ? std::string_view{} : bytes.substr(end + 1);
        const auto spot = app::parse_spot_line(line);
        if (!spot) continue;
        ++spots;
        FUZZ_CHECK(line.size() <= app::kMaxClusterLine);
        FUZZ_CHECK(spot->frequency_hz >= 10'000 && spot->frequency_hz <= 300'000'000'000ULL);
        FUZZ_CHECK(!spot->dx_call.empty() && spot->dx_call.size() <= 16);
        FUZZ_CHECK(spot->utc_minutes >= -1 && spot->utc_minutes < 24 * 60);
        for (char c : spot->comment) FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
        auto copy = *spot;
        copy.received = t;
        t += std::chrono::seconds(1);
        list.add(copy);
        FUZZ_CHECK(list.all().back() == copy);
    }
    FUZZ_CHECK(list.all().size() <= spots);
    for (std::size_t i = 0; i < list.all().size(); ++i)
        for (std::size_t j = i + 1; j < list.all().size(); ++j) {
            const auto& a = list.all()[i];
            const auto& b = list.all()[j];
            const auto d = a.frequency_hz > b.frequency_hz ? a.frequency_hz - b.frequency_hz : b.frequency_hz - a.frequency_hz;
            FUZZ_CHECK(a.dx_call != b.dx_call || d > 1'000);
        }
    list.expire(t, std::chrono::seconds(2));
    FUZZ_CHECK(list.all().size() <= 3);
    return 0;
}
