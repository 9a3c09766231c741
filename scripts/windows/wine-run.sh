#!/usr/bin/env bash
# Runs a Windows executable under Wine: CTest's emulator for the Windows build.
# The prefix is $WINEPREFIX (made on first use, one per test run). The output
# goes through files: Wine's own services, started by the first program, live
# on and would hold a pipe open. The Windows C runtime's line ends are turned
# back into \n so that CTest reads the test lists.
set -uo pipefail
: "${WINEPREFIX:?set WINEPREFIX (scripts/windows/wine-prefix.sh makes one)}"
export WINEDEBUG="${WINEDEBUG:--all}"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  bash "$(dirname "${BASH_SOURCE[0]}")/wine-prefix.sh" "$WINEPREFIX" >&2 || exit 1
fi
out="$(mktemp)"
err="$(mktemp)"
trap 'rm -f "$out" "$err"' EXIT
wine "$@" > "$out" 2> "$err" < /dev/null
rc=$?
tr -d '\r' < "$out"
tr -d '\r' < "$err" >&2
exit "$rc"
