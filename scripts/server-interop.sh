#!/usr/bin/env bash
# This program serving the simulator (veltrana-sim on a pseudo-terminal) to two
# network clients in other processes: a second veltrana over the network, and
# Debian's wfview 1.60, both under Xvfb. Screenshots and logs go to OUT; the
# simulator's log shows what the clients wrote to the radio; audio.txt the pitch
# and level of what each client played of the radio's tone (wfview on a
# PulseAudio null sink, ours on SDL's disk driver).
# Usage: scripts/server-interop.sh [build-dir] [out-dir]   (root: unshare -n needs it)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
out="${2:-$(mktemp -d)}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"
if [ -z "${VELTRANA_NETNS:-}" ]; then
  if ! unshare -n true 2> /dev/null; then
    echo "server-interop: no private network namespace here (unshare -n needs root): skipped"
    exit 0
  fi
  exec unshare -n env VELTRANA_NETNS=1 bash "$0" "$build" "$out"
fi
ip link set lo up
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2> /dev/null || true; done; wait 2> /dev/null || true; }
trap cleanup EXIT

# A display for each program, so that no window hides another on the screenshots.
base=$((100 + RANDOM % 300))
server_display=":$base" client_display=":$((base + 1))" wfview_display=":$((base + 2))"
for d in "$server_display" "$client_display" "$wfview_display"; do
  Xvfb "$d" -screen 0 1600x1000x24 -nolisten tcp >> "$out/xvfb.log" 2>&1 &
  pids+=($!)
done
sleep 1
# A program idle on its display draws no new frame: the pointer moved over it asks for one.
shot() {
  DISPLAY="$1" xdotool mousemove 400 300 sleep 0.3 mousemove 410 310 2> /dev/null || true
  sleep 1
  import -display "$1" -window root "$out/$2.png"
}

# The radio.
"$build/src/sim/veltrana-sim" --log --still --sweeps-per-second 10 > "$out/sim.port" 2> "$out/sim.log" &
pids+=($!)
for _ in $(seq 50); do [ -s "$out/sim.port" ] && break; sleep 0.1; done
pty="$(head -n 1 "$out/sim.port")"

settings() {  # folder, then key=value pairs
  local folder="$1"
  shift
  mkdir -p "$folder"
  local sql="CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
  for pair in "$@"; do sql+="INSERT OR REPLACE INTO settings VALUES ('${pair%%=*}', '${pair#*=}');"; done
  sqlite3 "$folder/memories.db" "$sql"
}

# The radio's USB sound card: SDL's disk driver, its capture a 1 kHz tone at a
# quarter of full scale (48 kHz, 16-bit mono), its playback a file.
python3 - "$out/radio_in.raw" <<'PY'
import math, struct, sys
with open(sys.argv[1], "wb") as f:
    f.write(b"".join(struct.pack("<h", round(0.25 * 32767 * math.sin(2 * math.pi * 1000 * i / 48000)))
                     for i in range(48000 * 90)))
PY
# The server: on the simulator's port, serving it on 127.0.0.1:50011-50013.
settings "$out/server" port_name="$pty" server_enabled=1 server_bind_address=127.0.0.1 server_control_port=50011
(cd "$out/server" && echo "s3cret-pw" | "$build/src/veltrana" --add-server-user alice)
(cd "$out/server" && DISPLAY="$server_display" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILEIN="$out/radio_in.raw" \
  SDL_DISKAUDIOFILE="$out/radio_out.raw" exec "$build/src/veltrana" --connect > "$out/server.log" 2>&1) &
pids+=($!)
sleep 4

# Our program as a network client of the server.
settings "$out/client" link_type=network selected_radio=IC-705 network_host=127.0.0.1 network_port=50011 \
  network_user=alice civ_address=148
(cd "$out/client" && DISPLAY="$client_display" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$out/client_out.raw" \
  VELTRANA_NETWORK_PASSWORD=s3cret-pw exec "$build/src/veltrana" --connect > "$out/client.log" 2>&1) &
pids+=($!)

# wfview 1.60 as another client.
mkdir -p "$out/wfview-home" "$out/wfview-runtime"
chmod 700 "$out/wfview-runtime"
cat > "$out/wfview.ini" <<INI
[LAN]
EnableLAN=true
IPAddress=127.0.0.1
ControlLANPort=50011
SerialLANPort=50012
AudioLANPort=50013
Username=alice
Password=s3cret-pw
ClientName=wfview-pc
AudioRXCodec=4
AudioTXCodec=4
AudioRXSampleRate=48000
AudioRXLatency=150
AudioTXLatency=150

[Radio]
RigCIVuInt=148
CIVisRadioModel=false
INI
# wfview plays on a private PulseAudio daemon's null sink, whose monitor is recorded.
mkdir -p "$out/pulse-home"
XDG_RUNTIME_DIR="$out/wfview-runtime" HOME="$out/pulse-home" pulseaudio -n --daemonize=no --exit-idle-time=-1 \
  --use-pid-file=no --disallow-exit -L module-native-protocol-unix -L "module-null-sink sink_name=nullsink rate=48000" \
  -L module-always-sink > "$out/pulse.log" 2>&1 &
pids+=($!)
sleep 1
export PULSE_SERVER="unix:$out/wfview-runtime/pulse/native"
DISPLAY="$wfview_display" HOME="$out/wfview-home" XDG_RUNTIME_DIR="$out/wfview-runtime" wfview -s "$out/wfview.ini" -l "$out/wfview.log" > "$out/wfview.out" 2>&1 &
wfview_pid=$!
pids+=($wfview_pid)
sleep 15
shot "$server_display" server-1
shot "$client_display" client-1
shot "$wfview_display" wfview-1
# What wfview plays, 3 s of it, and what the other client played: pitch and level.
XDG_RUNTIME_DIR="$out/wfview-runtime" timeout 3 parec -d nullsink.monitor --format=s16le --channels=1 --rate=48000 \
  --raw > "$out/wfview_rx.raw" 2> "$out/parec.log" || true
python3 - "$out/wfview_rx.raw" "$out/client_out.raw" <<'PY' | tee "$out/audio.txt"
import math, struct, sys
for name in sys.argv[1:]:
    data = open(name, "rb").read()
    s = struct.unpack("<%dh" % (len(data) // 2), data[: len(data) // 2 * 2])
    loud = [i for i, v in enumerate(s) if abs(v) > 328]
    if not loud:
        print("%s: silence (%d samples)" % (name, len(s)))
        continue
    part = s[loud[0] : loud[-1] + 1]
    ups = [i for i in range(1, len(part)) if part[i - 1] < 0 <= part[i]]
    periods = sorted(b - a for a, b in zip(ups, ups[1:]))
    pitch = 48000 / periods[len(periods) // 2] if periods else 0
    rms = math.sqrt(sum(v * v for v in part) / len(part)) / 32768
    print("%s: %.2f s of sound, pitch %.1f Hz, rms %.3f of full scale" % (name, len(part) / 48000, pitch, rms))
PY
echo "server-interop: screenshots and logs in $out"
# The caller may act on wfview's display (tune it) before the next screenshots:
# SERVER_INTEROP_ACT runs with DISPLAY set to it.
if [ -n "${SERVER_INTEROP_ACT:-}" ]; then DISPLAY="$wfview_display" bash -c "$SERVER_INTEROP_ACT"; fi
sleep "${SERVER_INTEROP_LINGER:-5}"
shot "$server_display" server-2
shot "$client_display" client-2
shot "$wfview_display" wfview-2
# wfview killed: no disconnect, its session dropped after 15 s.
kill -9 "$wfview_pid" 2> /dev/null || true
sleep 17
shot "$server_display" server-3
