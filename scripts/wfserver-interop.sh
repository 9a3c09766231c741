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
exec unshare -n bash -c 'ip link set lo up && VELTRANA_NETNS=1 exec "$0"' "$test_binary"
