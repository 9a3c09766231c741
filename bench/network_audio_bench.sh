#!/usr/bin/env bash
# The program as a network client with the radio's audio playing and the scope
# streaming, side by side with wfview (Debian's package, when it is installed)
# as a network client of the same simulator with its audio: the simulator's
# network front (IC-705, 10 sweeps/s, its receive tone), each client measured the
# same way: utime + stime over 20 s after a 10 s warm-up, and peak RSS. The
# program plays on SDL's disk driver (its file's growth shows the sound went on);
# wfview on a private PulseAudio daemon's null sink when pulseaudio is installed.
#   bench/network_audio_bench.sh [build dir] [rounds]   (under an X server or not:
#   xvfb-run is used when DISPLAY is unset). Run it inside `unshare -n` on a shared
#   machine: the simulator listens on fixed loopback ports (50041-50043).
set -euo pipefail
build="$(cd "${1:-build}" && pwd)"
rounds="${2:-1}"
run=()
if [ -z "${DISPLAY:-}" ]; then run=(xvfb-run -a -s "-screen 0 1920x1080x24"); fi
port=50041

start_sim() {
  "$build/src/sim/veltrana-sim" --model IC-705 --sweeps-per-second 10 --network "$port" --log > "$1/sim.txt" \
    2> "$1/sim.log" &
  sim_pid=$!
  for _ in $(seq 50); do grep -q 127.0.0.1 "$1/sim.txt" 2> /dev/null && break; sleep 0.1; done
}
stop_sim() {
  kill "$sim_pid" 2> /dev/null || true
  wait "$sim_pid" 2> /dev/null || true
}
# CPU share of one core over 20 s after 10 s, and peak RSS, of process $1.
measure() {
  local pid="$1" a b
  sleep 10
  a="$(awk '{print $14 + $15}' "/proc/$pid/stat")"
  sleep 20
  b="$(awk '{print $14 + $15}' "/proc/$pid/stat")"
  echo "CPU share of one core over 20 s (after 10 s warm-up): $(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.2f", (b - a) / 20 }') %," \
    "peak RSS: $(awk '/VmHWM/ { printf "%.1f MB", $2 / 1024 }' "/proc/$pid/status")"
}

veltrana() {
  local dir pid job before after
  dir="$(mktemp -d)"
  start_sim "$dir"
  sqlite3 "$dir/memories.db" "CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);
    INSERT INTO settings VALUES ('selected_radio','IC-705'),('link_type','network'),('network_host','127.0.0.1'),
      ('network_port','$port'),('network_user','alice'),('scope_enabled','1'),('network_audio_latency_ms','150');"
  (cd "$dir" && VELTRANA_NETWORK_PASSWORD=s3cret-pw SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$dir/out.raw" \
    "${run[@]}" "$build/src/veltrana" --connect > "$dir/veltrana.txt" 2>&1) &
  job=$!
  sleep 2
  pid="$(pgrep -n -x veltrana || true)"
  if [ -z "$pid" ]; then echo "veltrana did not start"; stop_sim; return; fi
  before="$(stat -c %s "$dir/out.raw" 2> /dev/null || echo 0)"
  echo "veltrana: $(measure "$pid")"
  after="$(stat -c %s "$dir/out.raw" 2> /dev/null || echo 0)"
  echo "veltrana: $(((after - before) / 96000)) s of the radio's audio played meanwhile; the scope turned on:" \
    "$(grep -c " 27 10 01 FD" "$dir/sim.log" || true) time(s)"
  kill "$pid" 2> /dev/null || true
  wait "$job" 2> /dev/null || true
  stop_sim
  rm -rf "$dir"
}

reference() {
  local dir pid job pulse=""
  dir="$(mktemp -d)"
  chmod 700 "$dir"
  start_sim "$dir"
  if command -v pulseaudio > /dev/null; then
    mkdir -p "$dir/home"
    XDG_RUNTIME_DIR="$dir" HOME="$dir/home" pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
      --disallow-exit -L module-native-protocol-unix -L "module-null-sink sink_name=nullsink rate=48000" \
      -L module-always-sink > "$dir/pulse.log" 2>&1 &
    pulse=$!
    sleep 1
  fi
  cat > "$dir/wfview.ini" <<INI
[Radio]
RigCIVuInt=164
CIVisRadioModel=false
[LAN]
EnableLAN=true
IPAddress=127.0.0.1
ControlLANPort=$port
SerialLANPort=$((port + 1))
AudioLANPort=$((port + 2))
Username=alice
Password=s3cret-pw
ClientName=bench
AudioRXCodec=4
AudioTXCodec=4
AudioRXSampleRate=48000
AudioRXLatency=150
AudioTXLatency=150
INI
  HOME="$dir" XDG_RUNTIME_DIR="$dir" PULSE_SERVER="unix:$dir/pulse/native" "${run[@]}" \
    wfview -s "$dir/wfview.ini" -l "$dir/wfview.log" > "$dir/wfview.txt" 2>&1 &
  job=$!
  sleep 2
  pid="$(pgrep -n -x wfview || true)"
  if [ -z "$pid" ]; then echo "wfview did not start"; stop_sim; return; fi
  echo "wfview: $(measure "$pid")"
  echo "wfview: its log on audio:"
  grep -i "audio" "$dir/wfview.log" | grep -v -i "device\|codec" | head -n 4 || true
  kill "$pid" 2> /dev/null || true
  wait "$job" 2> /dev/null || true
  [ -n "$pulse" ] && { kill "$pulse" 2> /dev/null || true; wait "$pulse" 2> /dev/null || true; }
  stop_sim
  rm -rf "$dir"
}

for round in $(seq "$rounds"); do
  echo "round $round"
  veltrana
  if command -v wfview > /dev/null; then reference; else echo "wfview: not installed (apt-get install wfview)"; fi
done
