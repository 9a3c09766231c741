#!/usr/bin/env bash
# CPU of the program connected over the network with the scope streaming, beside
# wfview 1.60 as a network client of the same wfserver 1.60 (alternating rounds),
# all in a private network namespace under Xvfb, the simulator (as an IC-705) as
# wfserver's radio. Leaves a screenshot of each and the figures in OUT/bench.txt.
# Usage: scripts/network-bench.sh [build-dir] [out-dir] [rounds] [seconds]   (root)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
out="$(mkdir -p "${2:-$build/network-bench}" && cd "${2:-$build/network-bench}" && pwd)"
rounds="${3:-3}"
seconds="${4:-20}"
for tool in wfserver wfview Xvfb xwd convert sqlite3; do
  if ! command -v "$tool" > /dev/null; then echo "network-bench: $tool is missing: skipped"; exit 0; fi
done
if ! unshare -n true 2> /dev/null; then echo "network-bench: unshare -n needs root: skipped"; exit 0; fi
exec unshare -n bash "$root/scripts/network-bench-inner.sh" "$build" "$out" "$rounds" "$seconds"
