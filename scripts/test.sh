#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test under CTest,
# then again with AddressSanitizer + UndefinedBehaviorSanitizer, then runs each
# libFuzzer target for a minute (FUZZ_SECONDS) in a clang build of its own.
#   scripts/test.sh            all three
#   scripts/test.sh --fast     the normal build only
#   scripts/test.sh --sanitize the sanitizer build only
#   scripts/test.sh --fuzz     the fuzz targets only
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/setup.sh

jobs="$(nproc 2>/dev/null || echo 2)"
run_build() {
  local dir="$1"; shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" "$@"
  cmake --build "$dir" -j "$jobs"
  # UI tests need a display; xvfb-run gives them one when none is set. -noreset:
  # without it the server resets whenever its last client leaves, and a client that
  # connects during the reset (a message box between two tests) is refused.
  local runner=()
  if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
    runner=(xvfb-run -a -s "-screen 0 1920x1080x24 -noreset")
  fi
  # The program keeps its font atlas in the user's cache: tests use one of their own.
  mkdir -p "$root/$dir/test-cache"
  (cd "$dir" && VELTRANA_CACHE_DIR="$root/$dir/test-cache" "${runner[@]}" ctest --output-on-failure -j "$jobs" --timeout 300)
}

mode="${1:-all}"
case "$mode" in all|--fast|--sanitize|--fuzz) ;; *) echo "unknown mode: $mode" >&2; exit 2;; esac
if [ "$mode" = "all" ] || [ "$mode" = "--fast" ]; then
  run_build build
fi
if [ "$mode" = "all" ] || [ "$mode" = "--sanitize" ]; then
  (
    export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    BUILD_TYPE=Debug run_build build-asan -DVELTRANA_SANITIZE=ON
  )
fi
if [ "$mode" = "all" ] || [ "$mode" = "--fuzz" ]; then
  # libFuzzer comes with clang only; leaks count as findings here. Crashing inputs
  # are kept in build-fuzz/tests/fuzz/crashes.
  cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELTRANA_FUZZ=ON \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVELTRANA_FUZZ_SECONDS="${FUZZ_SECONDS:-60}"
  cmake --build build-fuzz -j "$jobs" --target fuzz_targets
  (cd build-fuzz && UBSAN_OPTIONS="print_stacktrace=1" ctest --output-on-failure -j "$jobs" -L fuzz)
fi
