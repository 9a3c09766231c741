#!/usr/bin/env bash
# wfview 1.60 (a third-party client) against the simulator's network front, in a
# private network namespace under Xvfb; leaves a screenshot and wfview's log.
# Usage: scripts/wfview-against-sim.sh [build-dir] [out-dir]   (root: unshare -n)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
out="$(mkdir -p "${2:-$build/wfview-check}" && cd "${2:-$build/wfview-check}" && pwd)"
for tool in wfview Xvfb xwd convert; do
  if ! command -v "$tool" > /dev/null; then echo "wfview-against-sim: $tool is missing: skipped"; exit 0; fi
done
if ! unshare -n true 2> /dev/null; then echo "wfview-against-sim: unshare -n needs root: skipped"; exit 0; fi
mkdir -p "$out/home" "$out/runtime"
chmod 700 "$out/runtime"
cat > "$out/wfview.ini" << 'INI'
[LAN]
EnableLAN=true
IPAddress=127.0.0.1
ControlLANPort=50011
SerialLANPort=50012
AudioLANPort=50013
Username=alice
Password=s3cret-pw
ClientName=labpc
AudioRXCodec=4
AudioTXCodec=4
AudioRXSampleRate=48000
AudioRXLatency=150
AudioTXLatency=150

[Radio]
RigCIVuInt=164
CIVisRadioModel=false
INI
rm -f "$out/wfview.log"
unshare -n bash -s "$build" "$out" << 'INNER'
set -u
build="$1"; out="$2"
ip link set lo up
"$build/src/sim/veltrana-sim" --model IC-705 --network 50011 > "$out/sim.out" 2> "$out/sim.err" &
sim=$!
Xvfb :95 -screen 0 1600x1000x24 -nolisten tcp > /dev/null 2>&1 &
x=$!
sleep 1
DISPLAY=:95 HOME="$out/home" XDG_RUNTIME_DIR="$out/runtime" wfview -s "$out/wfview.ini" -l "$out/wfview.log" \
  > "$out/wfview.out" 2>&1 &
w=$!
sleep 10
DISPLAY=:95 xwd -root -silent | convert xwd:- "$out/wfview.png"
kill "$w"; sleep 1; kill "$sim" "$x"
INNER
grep -E "Received radio capabilities|Busy: 1" "$out/wfview.log" || { echo "wfview-against-sim: no session" >&2; exit 1; }
echo "wfview-against-sim: screenshot in $out/wfview.png"
