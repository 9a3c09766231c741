#!/usr/bin/env bash
# The Debian package as a user gets it, on this machine (as root):
#   scripts/linux/package-test.sh <veltrana_X.Y.Z_amd64.deb> [screenshot dir]
# installs it with apt-get, checks `veltrana --version`, the desktop entry
# (desktop-file-validate), starts the entry's command for a fresh user from another
# folder and checks that the program's files land in ~/.local/share/veltrana only,
# then removes the package and checks that no file of it is left.
# Needs an X display (scripts/test.sh runs it under xvfb-run). The package is removed
# however the test ends.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
deb="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
shots="${2:-}"
version="$(sed -n 's/^project(Veltrana VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
fail() { echo "package-test: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || fail "installing a package needs root"
if dpkg-query -W -f='${Status}' veltrana 2>/dev/null | grep -q "ok installed"; then
  fail "veltrana is installed already: this test installs and removes it itself"
fi

work="$(mktemp -d)"
program=""
# dpkg has one lock for the machine: wait for another install rather than fail.
apt=(apt-get -y -q -o DPkg::Lock::Timeout=300 --no-install-recommends)
cleanup() {
  [ -n "$program" ] && kill "$program" 2>/dev/null || true
  if dpkg-query -W -f='${Status}' veltrana 2>/dev/null | grep -q "ok installed"; then
    DEBIAN_FRONTEND=noninteractive "${apt[@]}" remove veltrana > /dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

echo "package-test: apt-get install ./$(basename "$deb")"
# apt-get takes a local file by a path with a slash.
(cd "$(dirname "$deb")" && DEBIAN_FRONTEND=noninteractive "${apt[@]}" install "./$(basename "$deb")") > "$work/apt.log" 2>&1 \
  || { cat "$work/apt.log" >&2; fail "apt-get install failed"; }
dpkg -L veltrana > "$work/files"
for f in /usr/bin/veltrana /usr/share/applications/veltrana.desktop /usr/share/icons/hicolor/scalable/apps/veltrana.svg \
         /usr/share/icons/hicolor/256x256/apps/veltrana.png /usr/share/doc/veltrana/copyright /usr/share/doc/veltrana/README.md; do
  grep -qx "$f" "$work/files" || fail "the package has no $f"
done

printed="$(veltrana --version)"
echo "package-test: veltrana --version printed: $printed"
[ "$printed" = "$version" ] || fail "--version did not print $version"

entry=/usr/share/applications/veltrana.desktop
desktop-file-validate "$entry" || fail "desktop-file-validate found faults in $entry"
echo "package-test: desktop-file-validate: $entry is valid"
exec_line="$(sed -n 's/^Exec=//p' "$entry")"
[ -n "$exec_line" ] || fail "no Exec line in $entry"
echo "package-test: the entry starts: $exec_line"

# A new user whose desktop starts programs in the home folder.
home="$work/home"
mkdir -p "$home/Desktop"
(cd "$home/Desktop" && exec env -u XDG_DATA_HOME -u VELTRANA_CACHE_DIR HOME="$home" $exec_line > "$work/program.log" 2>&1) &
program=$!
data="$home/.local/share/veltrana"
for _ in $(seq 120); do
  [ -f "$data/memories.db" ] && [ -f "$data/info.txt" ] && break
  kill -0 "$program" 2>/dev/null || { cat "$work/program.log" >&2; fail "the program ended by itself"; }
  sleep 0.5
done
[ -f "$data/memories.db" ] || { cat "$work/program.log" >&2; fail "no memories.db in $data"; }
[ -f "$data/info.txt" ] || fail "no info.txt in $data"
# The guides the menu opens from the working folder.
guides=0
for g in /usr/share/doc/veltrana/*.html; do
  [ -e "$g" ] || continue
  [ -e "$data/$(basename "$g")" ] || fail "the guide $(basename "$g") is not in $data"
  guides=$((guides + 1))
done
echo "package-test: $guides guides reachable from $data"
sleep 2
if [ -n "$shots" ]; then
  mkdir -p "$shots"
  xwd -root -silent -display "$DISPLAY" | convert xwd:- "$shots/deb-desktop.png" || true
fi
# A closed session: the program saves its settings and the waterfall history on the way out.
kill -TERM "$program"
for _ in $(seq 40); do kill -0 "$program" 2>/dev/null || break; sleep 0.25; done
kill -0 "$program" 2>/dev/null && fail "the program did not end on SIGTERM"
wait "$program" || true
program=""
[ -f "$data/waterfall_history.bin" ] || fail "no waterfall_history.bin in $data after the exit"
saved="$(sqlite3 "$data/memories.db" 'SELECT COUNT(*) FROM settings')"
[ "$saved" -gt 0 ] || fail "no settings saved in $data/memories.db"
echo "package-test: the per-user folder $data holds:"
ls -A "$data" | sed 's/^/  /'
echo "package-test: $saved settings saved in its memories.db"
left="$(ls -A "$home/Desktop")"
[ -z "$left" ] || fail "files were written where the desktop started the program: $left"

echo "package-test: apt-get remove veltrana"
DEBIAN_FRONTEND=noninteractive "${apt[@]}" remove veltrana > "$work/apt.log" 2>&1 \
  || { cat "$work/apt.log" >&2; fail "apt-get remove failed"; }
status="$(dpkg-query -W -f='${Status}' veltrana 2>/dev/null || true)"
case "$status" in *"ok installed"*) fail "veltrana is still installed";; esac
while read -r f; do
  [ -f "$f" ] || [ -L "$f" ] || continue
  fail "$f is left after the removal"
done < "$work/files"
[ -f "$data/memories.db" ] || fail "the removal took the user's data"
echo "package-test: removed; no file of the package is left, the user's data is kept"
echo "package-test: ok"
