// Time per push_sweep (smoothing, history and full regeneration of the
// waterfall image) at the two sweep widths the radios send.
#include <chrono>
#include <cstdio>

#include "gui/scope/scope_model.hpp"

using namespace veltrana;

// First fills the `rows` rows of history so the timing runs on a full history. Then it times
// `sweeps` pushes whose pattern shifts with n, so successive sweeps differ. The modulo keeps every
// value below 200. It prints the mean time per sweep in microseconds.
static void run(std::size_t width, std::size_t rows, int sweeps) {
    scope::ScopeModel model = scope::make_scope_model({width, rows}, {}, SteadyClock::now());
    scope::ScopeRow sweep(width);
    for (int warm = 0; warm < static_cast<int>(rows); ++warm) {
        for (std::size_t i = 0; i < width; ++i) sweep[i] = static_cast<std::uint8_t>((i * 7 + warm) % 200);
        scope::push_sweep(model, sweep);
    }
    const auto start = SteadyClock::now();
    for (int n = 0; n < sweeps; ++n) {
        for (std::size_t i = 0; i < width; ++i) sweep[i] = static_cast<std::uint8_t>((i * 13 + n) % 200);
        scope::push_sweep(model, sweep);
    }
    const double us = std::chrono::duration<double, std::micro>(SteadyClock::now() - start).count();
    std::printf("push_sweep %zu x %zu: %.1f us per sweep (%d sweeps)\n", width, rows, us / sweeps, sweeps);
}

int main() {
    run(475, 100, 2000);
    run(689, 100, 2000);
    return 0;
}
