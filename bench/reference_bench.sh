#!/usr/bin/env bash
# The scope workload measured side by side with a reference program: rounds of
# program_bench --scope, each followed by wfview (Debian's package, when it is
# installed) connected to the same simulator streaming 10 sweeps/s (or the rate given), measured the
# same way: utime + stime over 20 s after a 10 s warm-up, and peak RSS. On a
# shared machine the cost of a wake-up changes from minute to minute, so only
# figures taken next to each other compare.
#   bench/reference_bench.sh [build dir] [rounds] [sweeps/s]   (under an X server
#   or not: it uses xvfb-run when DISPLAY is unset). The simulator's meters move
#   like a band's; 19 sweeps/s is the ceiling of a 115 200 baud link.
#   BEFORE=path/to/an/older/veltrana adds that build's figures to each round,
#   measured the same way just before this build's.
set -euo pipefail
build="$(cd "${1:-build}" && pwd)"
rounds="${2:-3}"
sweeps="${3:-10}"
run=()
if [ -z "${DISPLAY:-}" ]; then run=(xvfb-run -a -s "-screen 0 1920x1080x24"); fi

reference() {
  local dir sim_pid port pid job a b
  dir="$(mktemp -d)"
  "$build/src/sim/veltrana-sim" --sweeps-per-second "$sweeps" > "$dir/sim.txt" &
  sim_pid=$!
  for _ in $(seq 50); do port="$(head -1 "$dir/sim.txt" 2>/dev/null || true)"; [ -n "$port" ] && break; sleep 0.1; done
  # Its own settings file and home: the user's are not touched.
  cat > "$dir/wfview.ini" <<INI
[Radio]
RigCIVuInt=148
CIVisRadioModel=false
ForceRTSasPTT=false
polling_ms=0
SerialPortRadio=$port
SerialPortBaud=115200
VirtualSerialPort=none
[LAN]
EnableLAN=false
INI
  HOME="$dir" "${run[@]}" wfview -s "$dir/wfview.ini" > "$dir/wfview.txt" 2>&1 &
  job=$!
  sleep 2
  pid="$(pgrep -n -x wfview || true)"
  if [ -z "$pid" ]; then echo "wfview did not start"; kill "$sim_pid"; wait "$sim_pid" || true; return; fi
  sleep 8
  a="$(awk '{print $14 + $15}' "/proc/$pid/stat")"
  sleep 20
  b="$(awk '{print $14 + $15}' "/proc/$pid/stat")"
  # Clock ticks are hundredths of a second: ticks over 20 s / 20 = per cent.
  echo "wfview: CPU share of one core over 20 s (after 10 s warm-up): $(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.2f", (b - a) / 20 }') %," \
    "peak RSS: $(awk '/VmHWM/ { printf "%.1f MB", $2 / 1024 }' "/proc/$pid/status")"
  kill "$pid" 2>/dev/null || true
  wait "$job" 2>/dev/null || true
  kill "$sim_pid" 2>/dev/null || true
  wait "$sim_pid" 2>/dev/null || true
  rm -rf "$dir"
}

for round in $(seq "$rounds"); do
  echo "round $round"
  if [ -n "${BEFORE:-}" ]; then
    echo "before ($BEFORE):"
    "${run[@]}" "$build/bench/program_bench" --scope --sweeps-per-second "$sweeps" --program "$BEFORE" | grep -E "CPU share|by thread|wake-ups|peak RSS|frames drawn|presented|built|first frame"
    echo "this build:"
  fi
  "${run[@]}" "$build/bench/program_bench" --scope --sweeps-per-second "$sweeps" | grep -E "CPU share|by thread|wake-ups|peak RSS|frames drawn|presented|built|first frame"
  if command -v wfview > /dev/null; then reference; else echo "wfview: not installed (apt-get install wfview)"; fi
done
