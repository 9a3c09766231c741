#!/usr/bin/env bash
# The inside of scripts/network-bench.sh, in its network namespace.
set -uo pipefail
build="$1"; out="$2"; rounds="$3"; seconds="$4"
ip link set lo up
mkdir -p "$out/wfserver-home" "$out/wfview-home" "$out/runtime" "$out/program"
chmod 700 "$out/runtime"
ticks="$(getconf CLK_TCK)"

"$build/src/sim/veltrana-sim" --model IC-705 --sweeps-per-second 10 > "$out/sim.out" 2> "$out/sim.err" &
sim=$!
sleep 0.5
pty="$(head -n 1 "$out/sim.out")"
cat > "$out/wfserver.ini" << INI
[General]
AudioSystem=0

[Radios]
1\\SerialPortRadio=$pty
1\\SerialPortBaud=115200
1\\RigCIVuInt=164
1\\RigName=IC-705
1\\GUID={0a9a5cb5-e918-4da3-b9b4-9c132a2e6c38}
1\\WaterfallFormat=0
1\\ForceRTSasPTT=false
size=1

[Server]
ServerEnabled=true
ServerControlPort=50011
ServerCivPort=50012
ServerAudioPort=50013
Users\\1\\Username=alice
Users\\1\\Password=s3cret-pw
Users\\1\\UserType=0
Users\\size=1
INI
HOME="$out/wfserver-home" wfserver -s "$out/wfserver.ini" -l "$out/wfserver.log" > /dev/null 2>&1 &
server=$!
Xvfb :96 -screen 0 1920x1080x24 -nolisten tcp -noreset > /dev/null 2>&1 &
x=$!
sleep 3

cat > "$out/wfview.ini" << 'INI'
[LAN]
EnableLAN=true
IPAddress=127.0.0.1
ControlLANPort=50011
SerialLANPort=50012
AudioLANPort=50013
Username=alice
Password=s3cret-pw
ClientName=bench
AudioRXCodec=4
AudioTXCodec=4
AudioRXSampleRate=48000
AudioRXLatency=150
AudioTXLatency=150

[Radio]
RigCIVuInt=164
CIVisRadioModel=false
INI
# The program's settings: the IC-705 over the network, the scope shown and on.
rm -f "$out/program/memories.db"
sqlite3 "$out/program/memories.db" << 'SQL'
CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);
INSERT INTO settings VALUES ('selected_radio', 'IC-705'), ('link_type', 'network'),
  ('network_host', '127.0.0.1'), ('network_port', '50011'), ('network_user', 'alice'),
  ('scope_enabled', '1'), ('scope_show_window', '1');
SQL

cpu_of() {  # user+system ticks of a process
  awk '{print $14 + $15}' "/proc/$1/stat" 2> /dev/null || echo 0
}
measure() {  # name pid
  sleep 5  # connected and streaming
  local before after
  before="$(cpu_of "$2")"
  sleep "$seconds"
  after="$(cpu_of "$2")"
  echo "$1 $(( (after - before) * 1000 / ticks / seconds ))" >> "$out/bench-raw.txt"
}
: > "$out/bench-raw.txt"
for round in $(seq 1 "$rounds"); do
  (cd "$out/program" && DISPLAY=:96 VELTRANA_NETWORK_PASSWORD=s3cret-pw exec "$build/src/veltrana" --connect) \
    > "$out/program.out" 2>&1 &
  p=$!
  measure veltrana "$p"
  [ "$round" = 1 ] && DISPLAY=:96 xwd -root -silent | convert xwd:- "$out/veltrana.png"
  kill "$p"; wait "$p" 2> /dev/null
  sleep 2
  DISPLAY=:96 HOME="$out/wfview-home" XDG_RUNTIME_DIR="$out/runtime" wfview -s "$out/wfview.ini" \
    -l "$out/wfview.log" > /dev/null 2>&1 &
  w=$!
  measure wfview "$w"
  [ "$round" = 1 ] && DISPLAY=:96 xwd -root -silent | convert xwd:- "$out/wfview.png"
  kill "$w"; wait "$w" 2> /dev/null
  sleep 16  # wfview sends no disconnect: wfserver drops it after 15 s
done
kill "$server" "$x" "$sim" 2> /dev/null
awk '{sum[$1] += $2; n[$1]++; all[$1] = all[$1] " " $2}
     END {for (k in sum) printf "%s: mean %.0f ms of CPU per s (rounds:%s)\n", k, sum[k] / n[k], all[k]}' \
  "$out/bench-raw.txt" | sort > "$out/bench.txt"
cat "$out/bench.txt"
