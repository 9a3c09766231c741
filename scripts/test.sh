#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test under CTest,
# then again with AddressSanitizer + UndefinedBehaviorSanitizer, then runs each
# libFuzzer target for a minute (FUZZ_SECONDS) in a clang build of its own,
# then the Windows build, its tests under Wine and the packages (dist/).
#   scripts/test.sh            all four
#   scripts/test.sh --fast     the normal build only
#   scripts/test.sh --sanitize the sanitizer build only
#   scripts/test.sh --fuzz     the fuzz targets only
#   scripts/test.sh --windows  the Windows build, its Wine tests and the package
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
case "$mode" in all|--fast|--sanitize|--fuzz|--windows) ;; *) echo "unknown mode: $mode" >&2; exit 2;; esac
if [ "$mode" = "all" ] || [ "$mode" = "--fast" ]; then
  run_build build
fi
# --- packages: the Debian package from build/, installed, tried and removed (root only) ---
if [ "$mode" = "all" ] || [ "$mode" = "--fast" ]; then
  bash scripts/package-linux.sh build
  if [ "$(id -u)" -eq 0 ]; then
    pkg_runner=()
    if [ -z "${DISPLAY:-}" ]; then pkg_runner=(xvfb-run -a -s "-screen 0 1920x1080x24 -noreset"); fi
    pkg_version="$(sed -n 's/^project(Veltrana VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
    "${pkg_runner[@]}" bash scripts/linux/package-test.sh "dist/veltrana_${pkg_version}_$(dpkg --print-architecture).deb" \
      build/screenshots
  else
    echo "test: the Debian package's install test needs root: skipped"
  fi
fi
# --- end of packages ---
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
if [ "$mode" = "all" ] || [ "$mode" = "--windows" ]; then
  # The Windows libraries (built once per machine), the simulator for this machine
  # (the Wine tests reach it through a COM port), then the cross build.
  prefix="$(bash scripts/windows/deps.sh | tail -n 1)"
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
  cmake --build build -j "$jobs" --target veltrana-sim
  cmake -S . -B build-win -G Ninja --toolchain cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVELTRANA_MINGW_PREFIX="$prefix" -DVELTRANA_NATIVE_SIM="$root/build/src/sim/veltrana-sim"
  cmake --build build-win -j "$jobs"
  runner=()
  if [ -z "${DISPLAY:-}" ]; then runner=(xvfb-run -a -s "-screen 0 1920x1080x24 -noreset"); fi
  "${runner[@]}" bash scripts/windows/run-tests.sh build-win -j "$jobs"
  bash scripts/package-windows.sh build-win
  version="$(sed -n 's/^project(Veltrana VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
  "${runner[@]}" bash scripts/windows/package-test.sh "dist/veltrana-$version-win64.zip" \
    "$root/build/src/sim/veltrana-sim" build-win/screenshots
  # --- packages: the installer (made by package-windows.sh above) in fresh prefixes ---
  "${runner[@]}" bash scripts/windows/installer-test.sh "dist/setup_veltrana_v$version.exe" \
    "$root/build/src/sim/veltrana-sim" build-win/screenshots
  # --- end of packages ---
fi
