#!/usr/bin/env bash
# The real program driven with xdotool under Xvfb, in a private network namespace:
# the communication window opened from the menu, "réseau" chosen there, the
# transceiver connected to the simulator's network front (an IC-705); the main
# bar's LED must turn green. Leaves screenshots: the window with the network
# chosen, then the desktop connected (main bar and scope).
# Each click is placed from the geometry of the window it aims at, found by its
# title (the windows are native ones), and each step waits for what it brings
# (a window, the LED) instead of a fixed time: it holds on a loaded machine.
# Usage: scripts/network-e2e.sh [build-dir] [out-dir]   (root: unshare -n)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
out="$(mkdir -p "${2:-$build/network-e2e}" && cd "${2:-$build/network-e2e}" && pwd)"
for tool in Xvfb xdotool xwd convert sqlite3; do
  if ! command -v "$tool" > /dev/null; then echo "network-e2e: $tool is missing: skipped"; exit 0; fi
done
if ! unshare -n true 2> /dev/null; then echo "network-e2e: unshare -n needs root: skipped"; exit 0; fi
set +e
unshare -n bash -s "$build" "$out" << 'INNER'
set -u
build="$1"; out="$2"
ip link set lo up
fail() { echo "network-e2e: $*" >&2; exit 1; }
# The first window whose title holds $1, waited for up to 20 s.
find_window() {
  local w
  for _ in $(seq 200); do
    w="$(xdotool search --onlyvisible --name "$1" 2> /dev/null | head -n 1)"
    if [ -n "$w" ]; then echo "$w"; return 0; fi
    sleep 0.1
  done
  return 1
}
# Clicks at (dx, dy) from the top left corner of window $1.
click_in() {
  local X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$1")"
  xdotool mousemove $((X + $2)) $((Y + $3)) click 1
}
# The LED's green and red at (225, 18) of the main bar.
led() { xwd -root -silent | convert xwd:- -format '%[fx:int(255*p{225,18}.g)] %[fx:int(255*p{225,18}.r)]' info:; }
cleanup() { kill "${p:-}" 2> /dev/null; sleep 0.5; kill "${sim:-}" "${x:-}" 2> /dev/null; }
trap cleanup EXIT
"$build/src/sim/veltrana-sim" --model IC-705 --network 50001 > "$out/sim.out" 2> "$out/sim.err" &
sim=$!
# A free display number, so that another run (or another X server) on the machine does not collide.
rm -f "$out/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3> "$out/display" > /dev/null 2>&1 &
x=$!
for _ in $(seq 100); do [ -s "$out/display" ] && break; sleep 0.1; done
[ -s "$out/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(head -n 1 "$out/display")"
rm -rf "$out/program"; mkdir -p "$out/program"
# The radio's address and user already typed once; the link type is still USB.
sqlite3 "$out/program/memories.db" "CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);
  INSERT INTO settings VALUES ('selected_radio', 'IC-705'), ('network_host', '127.0.0.1'), ('network_user', 'alice'),
  ('scope_enabled', '1'), ('scope_show_window', '1');"
(cd "$out/program" && VELTRANA_NETWORK_PASSWORD=s3cret-pw exec "$build/src/veltrana") > "$out/program.out" 2>&1 &
p=$!
bar="$(find_window "Veltrana --")" || fail "the main bar never appeared"
find_window "Analyseur de Spectre" > /dev/null || fail "the scope window never appeared"
sleep 1
click_in "$bar" 72 18                                   # "Menu Principal"
menu="$(find_window "Menu Principal & Outils")" || fail "the menu never opened"
sleep 1  # its first frames drawn
click_in "$menu" 98 43                                  # "Configuration COM"
config="$(find_window "de Communication")" || fail "the communication window never opened"
sleep 1
click_in "$config" 153 49                               # "réseau"
sleep 0.5
xwd -root -silent | convert xwd:- "$out/network-chosen.png"
click_in "$bar" 692 18                                  # "Connecter le Transceiver"
for _ in $(seq 60); do
  read -r green red <<< "$(led)"
  if [ "$green" -ge 150 ] && [ "$red" -le 100 ]; then break; fi
  sleep 0.25
done
xwd -root -silent | convert xwd:- "$out/connected.png"
[ "$green" -ge 150 ] && [ "$red" -le 100 ] || fail "the main bar's LED is not green (r=$red g=$green); see $out/connected.png"
exit 0
INNER
rc=$?
set -e
[ "$rc" -eq 0 ] || exit "$rc"
echo "network-e2e: connected over the network; screenshots in $out"
