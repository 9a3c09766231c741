#!/usr/bin/env bash
# The package as a user gets it: unzipped into an empty folder, in a fresh Wine
# prefix, with nothing else installed.
#   scripts/windows/package-test.sh <zip> <veltrana-sim (native)> [screenshot dir]
# Checks that --version prints the project's version and that --connect, with a
# memories.db naming COM7 (the simulator's pty), pushes the radio's state and
# polls it; screenshots of the desktop go into the screenshot dir.
# Needs an X display (scripts/test.sh runs it under xvfb-run).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
zip="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
sim="$2"
shots="${3:-}"
version="$(sed -n 's/^project(Veltrana VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"

work="$(mktemp -d)"
export WINEPREFIX="$work/prefix" WINEDEBUG=-all
cleanup() {
  bash "$here/com-sim.sh" stop "$work/sim" || true
  wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "package-test: $*" >&2; exit 1; }

mkdir -p "$work/user"
(cd "$work/user" && unzip -q "$zip")
app="$(find "$work/user" -maxdepth 2 -name veltrana.exe -printf '%h\n' | head -n 1)"
[ -n "$app" ] || fail "no veltrana.exe in $zip"
# Bare: the fonts must come from the package.
bash "$here/wine-prefix.sh" "$WINEPREFIX" --bare
wineserver -p > /dev/null 2>&1 < /dev/null

printed="$(cd "$app" && wine ./veltrana.exe --version 2>/dev/null | tr -d '\r')"
echo "package-test: --version printed: $printed"
case "$printed" in *"$version"*) ;; *) fail "--version did not print $version";; esac

bash "$here/com-sim.sh" start "$sim" COM7 "$work/sim"
# The program keeps its data in its working folder: a memories.db naming the port.
sqlite3 "$app/memories.db" "CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);
  INSERT INTO settings VALUES ('port_name', 'COM7');"
(cd "$app" && exec wine ./veltrana.exe --connect > "$work/program.log" 2>&1) &
program=$!

# The connection writes the radio's state (a frequency set, command 05) and then
# polls it (frequency read, 03): both must reach the simulator.
pushed=""; polled=""
for _ in $(seq 120); do
  grep -q ' E0 05 ' "$work/sim/sim.log" && pushed=yes
  grep -q ' E0 03 FD' "$work/sim/sim.log" && polled=yes
  [ -n "$pushed" ] && [ -n "$polled" ] && break
  sleep 0.5
done
sleep 3
if [ -n "$shots" ]; then
  mkdir -p "$shots"
  xwd -root -silent -display "$DISPLAY" | convert xwd:- "$shots/package-desktop.png" || true
fi
frames="$(wc -l < "$work/sim/sim.log")"
echo "package-test: the simulator received $frames frames"
head -n 12 "$work/sim/sim.log" | sed 's/^/  /'
kill "$program" 2>/dev/null || true
[ -n "$pushed" ] || { cat "$work/program.log" >&2; fail "the state push did not reach the simulator"; }
[ -n "$polled" ] || { cat "$work/program.log" >&2; fail "no poll reached the simulator"; }
echo "package-test: ok"
