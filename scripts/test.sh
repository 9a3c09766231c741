#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test under CTest,
# then again with AddressSanitizer + UndefinedBehaviorSanitizer.
#   scripts/test.sh            both builds
#   scripts/test.sh --fast     the normal build only
#   scripts/test.sh --sanitize the sanitizer build only
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/setup.sh

jobs="$(nproc 2>/dev/null || echo 2)"
run_build() {
  local dir="$1"; shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" "$@"
  cmake --build "$dir" -j "$jobs"
  # UI tests need a display; xvfb-run gives them one when none is set.
  local runner=()
  if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
    runner=(xvfb-run -a -s "-screen 0 1920x1080x24")
  fi
  # The program keeps its font atlas in the user's cache: tests use one of their own.
  mkdir -p "$root/$dir/test-cache"
  (cd "$dir" && VELTRANA_CACHE_DIR="$root/$dir/test-cache" "${runner[@]}" ctest --output-on-failure -j "$jobs" --timeout 300)
}

mode="${1:-all}"
if [ "$mode" = "all" ] || [ "$mode" = "--fast" ]; then
  run_build build
fi
if [ "$mode" = "all" ] || [ "$mode" = "--sanitize" ]; then
  export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  BUILD_TYPE=Debug run_build build-asan -DVELTRANA_SANITIZE=ON
fi
