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

# Options every build here shares. A compiler cache kept between runs on this machine, in the user's
# cache folder beside the Windows libraries (CCACHE_DIR names another): a second run compiles only what
# changed. Paths count from the clone, so a clone at the same place hits; from another place, the
# units holding the clone's path (the tests' unity units, paths given to -D) miss. Depend mode spares
# a miss the preprocessor run of its own.
common=()
if command -v ccache > /dev/null; then
  export CCACHE_DIR="${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/veltrana-ccache}"
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}" CCACHE_NOHASHDIR=1 CCACHE_DEPEND=1
  common+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
# Debug information as line tables only (-g1): the sanitizers' and a crash's backtraces keep their
# files and lines, the code is the same, and compiling takes a quarter less than with full -g.
common+=("-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
         "-DCMAKE_C_FLAGS_DEBUG=-g1" "-DCMAKE_CXX_FLAGS_DEBUG=-g1")

# Each stage's time, said at its end and summed up at the end of the run.
stages=()
stage_start=0
begin() { stage_start=$SECONDS; echo "test.sh: $1"; }
end() {
  local took=$((SECONDS - stage_start))
  stages+=("$(printf '%-22s %4d:%02d' "$1" $((took / 60)) $((took % 60)))")
  echo "test.sh: $1 took $((took / 60)) min $((took % 60)) s"
}
summary() {
  [ "${#stages[@]}" -gt 0 ] || return 0
  echo "test.sh: stage times (min:s), $((SECONDS / 60)) min $((SECONDS % 60)) s in all:"
  printf '  %s\n' "${stages[@]}"
}
trap summary EXIT

configure() { cmake -S . -G Ninja "${common[@]}" "$@"; }
run_build() {
  local dir="$1"; shift
  begin "$dir: build"
  configure -B "$dir" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" "$@"
  cmake --build "$dir" -j "$jobs"
  end "$dir: build"
  # UI tests need a display; xvfb-run gives them one when none is set. -noreset:
  # without it the server resets whenever its last client leaves, and a client that
  # connects during the reset (a message box between two tests) is refused.
  local runner=()
  if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
    runner=(xvfb-run -a -s "-screen 0 1920x1080x24 -noreset")
  fi
  # The program keeps its font atlas in the user's cache: tests use one of their own.
  mkdir -p "$root/$dir/test-cache"
  begin "$dir: tests"
  # A test that fails is run once more: a few drive real windows and sockets, and a
  # loaded machine can lose a click or a wake-up. A fault fails twice; the log keeps both runs.
  (cd "$dir" && VELTRANA_CACHE_DIR="$root/$dir/test-cache" "${runner[@]}" ctest --output-on-failure -j "$jobs" --timeout 300 --repeat until-pass:2)
  end "$dir: tests"
}

mode="${1:-all}"
case "$mode" in all|--fast|--sanitize|--fuzz|--windows) ;; *) echo "unknown mode: $mode" >&2; exit 2;; esac
if [ "$mode" = "all" ] || [ "$mode" = "--fast" ]; then
  run_build build
  # The network link against wfserver 1.60 in a private network namespace (skips
  # itself without wfserver or without root).
  begin "wfserver interop"
  bash scripts/wfserver-interop.sh build
  end "wfserver interop"
  # The real program connected over the network from its communication window, under
  # Xvfb in a private network namespace (skips itself without root or its X tools).
  begin "network e2e"
  bash scripts/network-e2e.sh build
  end "network e2e"
fi
# The Debian package from build/, installed, tried and removed (root only).
if [ "$mode" = "all" ] || [ "$mode" = "--fast" ]; then
  begin "debian package"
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
  end "debian package"
fi
if [ "$mode" = "all" ] || [ "$mode" = "--sanitize" ]; then
  ASAN_OPTIONS="detect_leaks=0:abort_on_error=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    BUILD_TYPE=Debug run_build build-asan -DVELTRANA_SANITIZE=ON
fi
if [ "$mode" = "all" ] || [ "$mode" = "--fuzz" ]; then
  # libFuzzer comes with clang only; leaks count as findings here. Crashing inputs
  # are kept in build-fuzz/tests/fuzz/crashes.
  begin "build-fuzz: build"
  configure -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELTRANA_FUZZ=ON \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVELTRANA_FUZZ_SECONDS="${FUZZ_SECONDS:-60}"
  cmake --build build-fuzz -j "$jobs" --target fuzz_targets
  end "build-fuzz: build"
  begin "build-fuzz: fuzzing"
  (cd build-fuzz && UBSAN_OPTIONS="print_stacktrace=1" ctest --output-on-failure -j "$jobs" -L fuzz)
  end "build-fuzz: fuzzing"
fi
if [ "$mode" = "all" ] || [ "$mode" = "--windows" ]; then
  # The Windows libraries (built once per machine), the simulator for this machine
  # (the Wine tests reach it through a COM port), then the cross build.
  begin "windows libraries"
  prefix="$(bash scripts/windows/deps.sh | tail -n 1)"
  end "windows libraries"
  begin "build-win: build"
  configure -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
  cmake --build build -j "$jobs" --target veltrana-sim
  configure -B build-win --toolchain cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVELTRANA_MINGW_PREFIX="$prefix" -DVELTRANA_NATIVE_SIM="$root/build/src/sim/veltrana-sim"
  cmake --build build-win -j "$jobs"
  end "build-win: build"
  runner=()
  if [ -z "${DISPLAY:-}" ]; then runner=(xvfb-run -a -s "-screen 0 1920x1080x24 -noreset"); fi
  begin "build-win: Wine tests"
  "${runner[@]}" bash scripts/windows/run-tests.sh build-win -j "$jobs" --repeat until-pass:2
  end "build-win: Wine tests"
  begin "windows package"
  bash scripts/package-windows.sh build-win
  version="$(sed -n 's/^project(Veltrana VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
  "${runner[@]}" bash scripts/windows/package-test.sh "dist/veltrana-$version-win64.zip" \
    "$root/build/src/sim/veltrana-sim" build-win/screenshots
  end "windows package"
  # The installer (made by package-windows.sh above) in fresh prefixes.
  begin "windows installer"
  "${runner[@]}" bash scripts/windows/installer-test.sh "dist/setup_veltrana_v$version.exe" \
    "$root/build/src/sim/veltrana-sim" build-win/screenshots
  end "windows installer"
fi
