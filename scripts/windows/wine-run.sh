#!/usr/bin/env bash
# Runs a Windows executable under Wine: CTest's emulator for the Windows build.
# The prefix is $WINEPREFIX (made on first use, one per test run). The output
# goes through files: Wine's own services, started by the first program, live
# on and would hold a pipe open. The Windows C runtime's line ends are turned
# back into \n so that CTest reads the test lists.
#
# Now and then Wine fails to start a program at all: it exits non-zero within
# milliseconds having printed nothing. A test binary always prints before it
# runs a test, so a failure with no output is a failed start and is tried
# again (twice at most, said on stderr); any run that printed counts as it is.
set -uo pipefail
: "${WINEPREFIX:?set WINEPREFIX (scripts/windows/wine-prefix.sh makes one)}"
export WINEDEBUG="${WINEDEBUG:--all}"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  bash "$(dirname "${BASH_SOURCE[0]}")/wine-prefix.sh" "$WINEPREFIX" >&2 || exit 1
fi
out="$(mktemp)"
err="$(mktemp)"
trap 'rm -f "$out" "$err"' EXIT
for attempt in 1 2 3; do
  wine "$@" > "$out" 2> "$err" < /dev/null
  rc=$?
  if [ "$rc" -eq 0 ] || [ -s "$out" ] || [ "$attempt" -eq 3 ]; then
    break
  fi
  {
    echo "wine-run: $1 did not start (exit $rc, no output), trying again"
    tr -d '\r' < "$err"
  } >&2
done
tr -d '\r' < "$out"
tr -d '\r' < "$err" >&2
exit "$rc"
