#pragma once
// DX-cluster spots: the parsing of a node's "DX de CALL: FREQ DXCALL comment TIME"
// lines, the spots kept for a chosen age, and their band and mode filters.
// GUI thread only (the client thread only parses).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.hpp"

namespace veltrana::app {

enum class SpotMode : std::uint8_t { Other = 0, Cw = 1, Ssb = 2, Digital = 3 };

struct Spot {
    std::string spotter;
    std::uint64_t frequency_hz = 0;
    std::string dx_call;
    std::string comment;
    int utc_minutes = -1;  // the node's HHMMZ, -1 when the line has none
    SpotMode mode = SpotMode::Other;
    SteadyTime received{};
    bool operator==(const Spot&) const = default;
};

// Longest line taken from a node; a longer one is dropped whole.
inline constexpr std::size_t kMaxClusterLine = 512;

// One line of a node, without its line end. Anything but a well-formed spot: nullopt.
std::optional<Spot> parse_spot_line(std::string_view line);
// The mode a spot's comment names (FT8, CW, SSB...), else Other.
SpotMode spot_mode_from_comment(std::string_view comment);

// The amateur band a frequency lies in, as "20m"; empty outside them.
std::string_view band_of(std::uint64_t hz);

struct SpotFilter {
    bool current_band_only = false;
    std::optional<SpotMode> mode;  // none: every mode
};

class SpotList {
public:
    // A new spot of the same DX call within 1 kHz replaces the older one.
    void add(Spot spot);
    // Drops the spots older than `max_age`; returns whether any went.
    bool expire(SteadyTime now, Duration max_age);
    const std::vector<Spot>& all() const { return spots_; }
    // The spots passing the filter, given the operating frequency, newest first.
    std::vector<const Spot*> shown(const SpotFilter& filter, std::uint64_t operating_hz) const;
    // Those within `distance` of `hz` (the ±2 kHz lists).
    std::vector<const Spot*> near(std::uint64_t hz, std::uint64_t distance) const;
    void clear() { spots_.clear(); }

private:
    std::vector<Spot> spots_;  // newest last
};

// How faded a spot's label is: 1 when new, down to 0.3 at the age limit.
float spot_opacity(const Spot& spot, SteadyTime now, Duration max_age);

}  // namespace veltrana::app
