#!/usr/bin/env bash
# The network link against Debian's wfserver 1.60 (package wfview), serving the
# simulator on a pseudo-terminal. wfserver binds every address, so the test runs
# in a private network namespace with only the loopback interface up.
# Usage: scripts/wfserver-interop.sh [build-dir]   (root: unshare -n needs it)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
test_binary="$build/tests/comm/wfserver_interop_test"
if ! command -v wfserver > /dev/null; then
  echo "wfserver-interop: wfserver is not installed (apt-get install wfview): skipped"
  exit 0
fi
if [ ! -x "$test_binary" ]; then
  echo "wfserver-interop: $test_binary is not built" >&2
  exit 1
fi
if ! unshare -n true 2> /dev/null; then
  echo "wfserver-interop: no private network namespace here (unshare -n needs root): skipped"
  exit 0
fi
# With PulseAudio, a private daemon with a null sink is the radio's sound card (wfserver
# sends no audio without one); the audio case is skipped without it.
exec unshare -n bash -c '
  ip link set lo up
  pulse=""
  if command -v pulseaudio > /dev/null; then
    run_dir="$(mktemp -d)"
    chmod 700 "$run_dir"
    mkdir -p "$run_dir/home"
    XDG_RUNTIME_DIR="$run_dir" HOME="$run_dir/home" pulseaudio -n --daemonize=no --exit-idle-time=-1 \
      --use-pid-file=no --disallow-exit -L module-native-protocol-unix \
      -L "module-null-sink sink_name=nullsink rate=48000" -L module-always-sink > "$run_dir/pulse.log" 2>&1 &
    pulse=$!
    for _ in $(seq 50); do [ -S "$run_dir/pulse/native" ] && break; sleep 0.1; done
    export XDG_RUNTIME_DIR="$run_dir" VELTRANA_PULSE_SERVER="unix:$run_dir/pulse/native"
  fi
  status=0
  VELTRANA_NETNS=1 "$0" || status=$?
  if [ -n "$pulse" ]; then kill "$pulse" 2> /dev/null || true; wait "$pulse" 2> /dev/null || true; rm -rf "$run_dir"; fi
  exit $status' "$test_binary"
