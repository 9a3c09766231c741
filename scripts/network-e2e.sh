#!/usr/bin/env bash
# The real program driven with xdotool under Xvfb, in a private network namespace:
# the communication window opened from the menu, "réseau" chosen there, the
# transceiver connected to the simulator's network front (an IC-705); the main
# bar's LED must turn green. Leaves screenshots: the window with the network
# chosen, then the desktop connected (main bar and scope).
# The click positions are those of the default layout on a 1920x1080 screen.
# Usage: scripts/network-e2e.sh [build-dir] [out-dir]   (root: unshare -n)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
out="$(mkdir -p "${2:-$build/network-e2e}" && cd "${2:-$build/network-e2e}" && pwd)"
for tool in Xvfb xdotool xwd convert sqlite3; do
  if ! command -v "$tool" > /dev/null; then echo "network-e2e: $tool is missing: skipped"; exit 0; fi
done
if ! unshare -n true 2> /dev/null; then echo "network-e2e: unshare -n needs root: skipped"; exit 0; fi
unshare -n bash -s "$build" "$out" << 'INNER'
set -u
build="$1"; out="$2"
ip link set lo up
"$build/src/sim/veltrana-sim" --model IC-705 --network 50001 > "$out/sim.out" 2> "$out/sim.err" &
sim=$!
Xvfb :97 -screen 0 1920x1080x24 -nolisten tcp -noreset > /dev/null 2>&1 &
x=$!
rm -rf "$out/program"; mkdir -p "$out/program"
# The radio's address and user already typed once; the link type is still USB.
sqlite3 "$out/program/memories.db" "CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);
  INSERT INTO settings VALUES ('selected_radio', 'IC-705'), ('network_host', '127.0.0.1'), ('network_user', 'alice'),
  ('scope_enabled', '1'), ('scope_show_window', '1');"
sleep 1
(cd "$out/program" && DISPLAY=:97 VELTRANA_NETWORK_PASSWORD=s3cret-pw exec "$build/src/veltrana") > "$out/program.out" 2>&1 &
p=$!
sleep 4
export DISPLAY=:97
xdotool mousemove 72 18 click 1; sleep 1.5     # "Menu Principal"
xdotool mousemove 218 244 click 1; sleep 1.5   # "Configuration COM"
xdotool mousemove 452 251 click 1; sleep 1     # "réseau"
xwd -root -silent | convert xwd:- "$out/network-chosen.png"
xdotool mousemove 634 18 click 1; sleep 4      # "Connecter le Transceiver"
xwd -root -silent | convert xwd:- "$out/connected.png"
kill "$p"; sleep 1; kill "$sim" "$x"
INNER
led="$(convert "$out/connected.png" -format '%[fx:int(255*p{225,18}.g)] %[fx:int(255*p{225,18}.r)]' info:)"
read -r green red <<< "$led"
if [ "$green" -lt 150 ] || [ "$red" -gt 100 ]; then
  echo "network-e2e: the main bar's LED is not green (r=$red g=$green); see $out/connected.png" >&2
  exit 1
fi
echo "network-e2e: connected over the network; screenshots in $out"
