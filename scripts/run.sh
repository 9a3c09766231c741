#!/usr/bin/env bash
# Sets up the machine, builds the program and runs it with the given options
# (for example --demo --connect: the built-in simulated radio, connected at start).
# The program keeps its data (memories.db, info.txt, ...) in the working directory;
# run from the repository this is the folder ./run, which also gets the guides.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" >/dev/null
cmake --build build -j "$(nproc 2>/dev/null || echo 2)" --target veltrana
mkdir -p run
# The menu opens the guides from the working folder: bring this checkout's, pictures included.
cp -r docs/guides/. run/
cd run
exec "$root/build/src/veltrana" "$@"
