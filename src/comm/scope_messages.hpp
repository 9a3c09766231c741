#pragma once
// The radio's own scope controls (CI-V 27 12 to 27 1E): the commands that set
// and read them and the reports of them. The sweeps and the span stay with the
// other messages.
#include <cstdint>

namespace veltrana::comm {

// Each control by its 27 sub-command.
enum class ScopeControl : std::uint8_t {
    Receiver = 0x12,  // 0 main, 1 sub (two-receiver models)
    Dual = 0x13,      // 0 single, 1 dual scope (two-receiver models)
    Mode = 0x14,      // 0 centre, 1 fixed, 2 scroll-C, 3 scroll-F
    Edge = 0x16,      // the fixed edge set in use, 1..4
    Hold = 0x17,      // 0 off, 1 on
    RefLevel = 0x19,  // tenths of dB, in 0.5 dB steps
    Speed = 0x1A,     // 0 fast, 1 mid, 2 slow
    DuringTx = 0x1B,  // 0 off, 1 on
    Vbw = 0x1D,       // 0 narrow, 1 wide
};

inline constexpr std::uint8_t kScopeCentre = 0, kScopeFixed = 1, kScopeScrollCentre = 2, kScopeScrollFixed = 3;

// Whether a mode byte of 27 14 (or of a sweep's header) shows fixed edges.
constexpr bool is_fixed_scope_mode(std::uint8_t mode) { return mode == kScopeFixed || mode == kScopeScrollFixed; }

#define VELTRANA_EQ(T) bool operator==(const T&) const = default
namespace cmd {
struct SetScopeControl { ScopeControl control; std::int16_t value; VELTRANA_EQ(SetScopeControl); };
// 27 1E: the edges of one edge set of one frequency range (the model's range ids from 1).
struct SetScopeFixedEdges {
    std::uint8_t range;
    std::uint8_t edge;
    std::uint64_t low_hz;
    std::uint64_t high_hz;
    VELTRANA_EQ(SetScopeFixedEdges);
};
// Reads back every control the model has, and the fixed edges of `range` / `edge`.
struct ReadScopeControls { std::uint8_t range; std::uint8_t edge; VELTRANA_EQ(ReadScopeControls); };
}  // namespace cmd

namespace ev {
struct ScopeControl { comm::ScopeControl control; std::int16_t value; VELTRANA_EQ(ScopeControl); };
struct ScopeFixedEdges {
    std::uint8_t range;
    std::uint8_t edge;
    std::uint64_t low_hz;
    std::uint64_t high_hz;
    VELTRANA_EQ(ScopeFixedEdges);
};
// What a sweep in a fixed mode covers, from its header.
struct ScopeWindow { std::uint64_t low_hz; std::uint64_t high_hz; VELTRANA_EQ(ScopeWindow); };
}  // namespace ev
#undef VELTRANA_EQ

}  // namespace veltrana::comm
