#!/usr/bin/env bash
# The native radio simulator on a pseudo-terminal that the Wine prefix sees as
# a COM port:
#   com-sim.sh start <veltrana-sim> <COMn> <state dir> [sim options...]
#   com-sim.sh stop <state dir>
# start links $WINEPREFIX/dosdevices/<comn> to the pty and keeps the frames the
# simulator receives in <state dir>/sim.log (its --log output).
set -euo pipefail
case "${1:-}" in
  start)
    sim="$2"; com="$(echo "$3" | tr 'A-Z' 'a-z')"; state="$4"; shift 4
    : "${WINEPREFIX:?set WINEPREFIX}"
    mkdir -p "$state" "$WINEPREFIX/dosdevices"
    "$sim" --log "$@" > "$state/sim.out" 2> "$state/sim.log" &
    echo $! > "$state/sim.pid"
    for _ in $(seq 100); do
      [ -s "$state/sim.out" ] && break
      sleep 0.05
    done
    pty="$(head -n 1 "$state/sim.out")"
    if [ -z "$pty" ] || [ ! -e "$pty" ]; then
      echo "com-sim: the simulator printed no pty" >&2
      exit 1
    fi
    ln -sfn "$pty" "$WINEPREFIX/dosdevices/$com"
    echo "com-sim: $com -> $pty"
    ;;
  stop)
    state="$2"
    if [ -f "$state/sim.pid" ]; then
      kill "$(cat "$state/sim.pid")" 2>/dev/null || true
      rm -f "$state/sim.pid"
    fi
    ;;
  *) echo "usage: com-sim.sh start|stop ..." >&2; exit 2;;
esac
