#!/usr/bin/env bash
# Runs a Windows executable under Wine: CTest's emulator for the Windows build.
# The prefix is $WINEPREFIX (made on first use, one per test run); the Windows
# C runtime's line ends are turned back into \n so CTest reads the test lists.
set -euo pipefail
: "${WINEPREFIX:?set WINEPREFIX (scripts/windows/wine-prefix.sh makes one)}"
export WINEDEBUG="${WINEDEBUG:--all}"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  bash "$(dirname "${BASH_SOURCE[0]}")/wine-prefix.sh" "$WINEPREFIX" >&2
fi
set -o pipefail
wine "$@" | tr -d '\r'
