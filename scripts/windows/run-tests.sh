#!/usr/bin/env bash
# Runs the Windows build's tests under Wine: one fresh prefix for the run
# (<build dir>/wine), its wineserver kept up meanwhile so each test starts fast.
#   scripts/windows/run-tests.sh <build dir> [ctest options...]
# Needs an X display (scripts/test.sh runs it under xvfb-run).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$(cd "$1" && pwd)"; shift
export WINEPREFIX="$build/wine" WINEDEBUG=-all
rm -rf "$WINEPREFIX"
bash "$here/wine-prefix.sh" "$WINEPREFIX"
wineserver -p > /dev/null 2>&1 < /dev/null
# Starts Wine's services now, away from CTest's pipes.
wine cmd /c exit > /dev/null 2>&1 < /dev/null || true
trap 'wineserver -k 2>/dev/null || true' EXIT
mkdir -p "$build/test-cache"
cd "$build"
VELTRANA_CACHE_DIR="$build/test-cache" ctest --output-on-failure --timeout 300 "$@"
