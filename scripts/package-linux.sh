#!/usr/bin/env bash
# Makes the Debian package dist/veltrana_<version>_amd64.deb (CPack, cmake/packaging.cmake)
# from a Linux build:
#   scripts/package-linux.sh [build dir, default build]
# The build is configured for /usr (the other settings of its cache are kept) and only
# the program is built: the package holds /usr/bin/veltrana, the desktop entry and
# its launcher, the icons, and README, copyright and the guides in /usr/share/doc/veltrana.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-build}"
case "$build" in /*) ;; *) build="$root/$build";; esac
version="$(sed -n 's/^project(Veltrana VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
name="veltrana_${version}_$(dpkg --print-architecture).deb"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_INSTALL_PREFIX=/usr > /dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target veltrana
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
(cd "$build" && cpack -G DEB -B "$out" > "$out/cpack.log") || { cat "$out/cpack.log" >&2; exit 1; }
[ -f "$out/$name" ] || { echo "package: cpack made no $name:" >&2; ls "$out" >&2; exit 1; }
mkdir -p "$root/dist"
mv "$out/$name" "$root/dist/$name"
echo "package: dist/$name ($(du -h "$root/dist/$name" | cut -f1))"
dpkg-deb --field "$root/dist/$name" Package Version Architecture Depends Recommends | sed 's/^/  /'
