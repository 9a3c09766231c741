#!/usr/bin/env bash
# The installer as a user meets it, each time in a fresh Wine prefix:
#   scripts/windows/installer-test.sh <setup_veltrana_vX.Y.Z.exe> <veltrana-sim (native)> [screenshot dir]
# 1. Driven by hand (xdotool, Return on each page), with a screenshot of every page.
# 2. Silent (/S): the files, the "Apps & features" entry, the shortcuts and their
#    working folder (Documents\Veltrana); a start from the Start-menu shortcut makes
#    memories.db and info.txt there; --version; --connect reaches the simulator on COM7;
#    the silent uninstaller (/S) leaves no file of the program and keeps the data folder.
# Needs an X display (scripts/test.sh runs it under xvfb-run).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
setup="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
sim="$2"
shots="${3:-}"
version="$(sed -n 's/^project(Veltrana VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
[ -n "$shots" ] || shots="$(mktemp -d)"
mkdir -p "$shots"

work="$(mktemp -d)"
# No desktop entries on this machine for the prefix's shortcuts, no Mono or Gecko.
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
cleanup() {
  bash "$here/com-sim.sh" stop "$work/sim" 2>/dev/null || true
  for p in "$work"/prefix-*; do
    [ -d "$p" ] && WINEPREFIX="$p" wineserver -k 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "installer-test: $*" >&2; exit 1; }
say() { echo "installer-test: $*"; }

# A fresh prefix whose Documents and Desktop are folders of its own, as on Windows
# (Wine links them to the Unix home folder).
new_prefix() {
  export WINEPREFIX="$work/prefix-$1"
  bash "$here/wine-prefix.sh" "$WINEPREFIX" --bare
  user_dir="$(find "$WINEPREFIX/drive_c/users" -mindepth 1 -maxdepth 1 -type d ! -name Public | head -n 1)"
  [ -n "$user_dir" ] || fail "no user folder in the prefix"
  for d in Desktop Documents; do
    rm -f "$user_dir/$d"
    mkdir -p "$user_dir/$d"
  done
  user="$(basename "$user_dir")"
  instdir="$user_dir/AppData/Local/Programs/Veltrana"
  data="$user_dir/Documents/Veltrana"
  startmenu="$user_dir/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Veltrana.lnk"
  desktop="$user_dir/Desktop/Veltrana.lnk"
}

shot() {  # window id, file name
  xwd -id "$1" -silent -display "$DISPLAY" 2>/dev/null | convert xwd:- "$shots/$2" 2>/dev/null || true
}

# --- 1. The installer driven page by page ---
new_prefix interactive
(cd "$work" && exec wine "$setup" > "$work/interactive.log" 2>&1) &
installer=$!
wid=""
for _ in $(seq 120); do
  wid="$(xdotool search --onlyvisible --name "Veltrana $version" 2>/dev/null | head -n 1 || true)"
  [ -n "$wid" ] && break
  sleep 0.5
done
[ -n "$wid" ] || fail "the installer's window did not open"
# Welcome, install mode (for me / for everyone), components, folder, then the files are
# copied and the last page comes by itself; Return presses each page's default button.
# This run installs for every user, the silent one below for the current user only.
pages=(welcome mode components folder finish)
previous=""
for i in "${!pages[@]}"; do
  page="${pages[$i]}"
  # A page is shown when its picture has stopped changing.
  for _ in $(seq 60); do
    sleep 0.5
    shot "$wid" "installer-$((i + 1))-$page.png"
    now="$(md5sum < "$shots/installer-$((i + 1))-$page.png" 2>/dev/null || true)"
    if [ -n "$now" ] && [ "$now" != "$previous" ]; then
      sleep 0.5
      shot "$wid" "installer-$((i + 1))-$page.png"
      [ "$(md5sum < "$shots/installer-$((i + 1))-$page.png")" = "$now" ] && break
    fi
  done
  previous="$(md5sum < "$shots/installer-$((i + 1))-$page.png")"
  xdotool windowfocus --sync "$wid" 2>/dev/null || true
  if [ "$page" = mode ]; then
    # The other choice than the silent run's: for every user, in Program Files. A click
    # on its label, again until the page's picture shows it taken (a click that comes
    # while the page is still settling is lost on a slow machine).
    before="$(md5sum < "$shots/installer-$((i + 1))-$page.png")"
    for y in 150 148 152 161 150 150; do
      xdotool mousemove --window "$wid" 140 "$y" click 1
      sleep 0.7
      shot "$wid" "installer-$((i + 1))-$page.png"
      [ "$(md5sum < "$shots/installer-$((i + 1))-$page.png")" != "$before" ] && break
    done
  fi
  say "page $((i + 1)) ($page): $shots/installer-$((i + 1))-$page.png"
  xdotool key Return
done
for _ in $(seq 60); do kill -0 "$installer" 2>/dev/null || break; sleep 0.5; done
kill -0 "$installer" 2>/dev/null && fail "the installer is still open after its last page"
wineserver -w
machine_dir="$WINEPREFIX/drive_c/Program Files/Veltrana"
[ -f "$machine_dir/veltrana.exe" ] || fail "the installer driven by hand (for every user) installed no $machine_dir/veltrana.exe"
[ ! -e "$instdir" ] || fail "the installer driven by hand (for every user) installed in $instdir too"
grep -q '^\[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\Veltrana\]' "$WINEPREFIX/system.reg" \
  || fail "no entry in Apps & features for every user (HKLM ...\\Uninstall\\Veltrana)"
[ -f "$startmenu" ] || fail "no Start-menu shortcut after the installer driven by hand"
[ -d "$data/samples" ] || fail "no data folder after the installer driven by hand"
say "driven by hand, for every user: installed in $machine_dir, listed in HKLM"
wineserver -k 2>/dev/null || true

# --- 2. Silent ---
new_prefix silent
(cd "$work" && wine "$setup" /S) > "$work/silent.log" 2>&1 || { cat "$work/silent.log" >&2; fail "the silent install failed"; }
wineserver -w
for f in veltrana.exe uninstall.exe README.md fonts/DejaVuSans.ttf fonts/NotoColorEmoji.ttf licenses/SDL2.txt; do
  [ -f "$instdir/$f" ] || fail "the silent install put no $f in $instdir"
done
say "silent: installed in $instdir ($(find "$instdir" -type f | wc -l) files)"
grep -q '^\[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\Veltrana\]' "$WINEPREFIX/user.reg" \
  || fail "no entry in Apps & features (HKCU ...\\Uninstall\\Veltrana)"
grep -q "\"DisplayVersion\"=\"$version\"" "$WINEPREFIX/user.reg" || fail "the Apps & features entry has no DisplayVersion $version"
say "Apps & features: $(grep -A20 'Uninstall\\\\Veltrana\]' "$WINEPREFIX/user.reg" | grep -E '"(DisplayName|DisplayVersion|QuietUninstallString)"' | tr '\n' ' ')"

expected_dir="C:\\users\\$user\\Documents\\Veltrana"
expected_exe="C:\\users\\$user\\AppData\\Local\\Programs\\Veltrana\\veltrana.exe"
for lnk in "$startmenu" "$desktop"; do
  [ -f "$lnk" ] || fail "no shortcut $lnk"
  info="$(python3 "$here/lnk-info.py" "$lnk")"
  target="$(sed -n 's/^target=//p' <<< "$info")"
  workdir="$(sed -n 's/^workdir=//p' <<< "$info")"
  say "shortcut $(basename "$(dirname "$lnk")")/$(basename "$lnk"): starts $target in $workdir"
  [ "$target" = "$expected_exe" ] || fail "the shortcut starts $target, not $expected_exe"
  [ "$workdir" = "$expected_dir" ] || fail "the shortcut's working folder is $workdir, not $expected_dir"
done
[ -d "$data/samples" ] || fail "the installer made no $data\\samples"
[ ! -e "$data/memories.db" ] || fail "memories.db is there before the first start"
# The guides the menu opens from the working folder.
guides=0
while IFS= read -r -d '' g; do
  [ -f "$data/$(basename "$g")" ] || fail "the guide $(basename "$g") was not copied into $data"
  guides=$((guides + 1))
done < <(find "$instdir/guides" -maxdepth 1 -name '*.html' -print0 2>/dev/null)
say "data folder made by the installer: $data ($guides guides copied)"

printed="$(cd "$work" && wine "$instdir/veltrana.exe" --version 2>/dev/null | tr -d '\r' || true)"
say "--version printed: $printed"
[ "$printed" = "$version" ] || fail "--version did not print $version"

# The first start, as from the Start menu: the files appear in the shortcut's folder.
(cd "$work" && exec wine start "$(winepath -w "$startmenu")" > "$work/first.log" 2>&1) &
for _ in $(seq 120); do
  [ -f "$data/memories.db" ] && [ -f "$data/info.txt" ] && break
  sleep 0.5
done
[ -f "$data/memories.db" ] || fail "the start from the shortcut made no memories.db in $data"
[ -f "$data/info.txt" ] || fail "the start from the shortcut made no info.txt in $data"
sleep 2
xwd -root -silent -display "$DISPLAY" | convert xwd:- "$shots/installed-first-start.png" || true
say "first start from the shortcut: $(cd "$data" && ls -A | tr '\n' ' ')"
stray="$(find "$instdir" "$work" -maxdepth 1 -name memories.db 2>/dev/null | head -n 1)"
[ -z "$stray" ] || fail "a memories.db was made outside the data folder: $stray"
wineserver -k 2>/dev/null || true
wineserver -w 2>/dev/null || true

# The radio: the simulator on COM7, named in the settings the first start made.
bash "$here/com-sim.sh" start "$sim" COM7 "$work/sim"
sqlite3 "$data/memories.db" "INSERT INTO settings (key, value) VALUES ('port_name', 'COM7')
  ON CONFLICT (key) DO UPDATE SET value = excluded.value;"
(cd "$data" && exec wine "$instdir/veltrana.exe" --connect > "$work/program.log" 2>&1) &
program=$!
pushed=""; polled=""
for _ in $(seq 120); do
  grep -q ' E0 05 ' "$work/sim/sim.log" && pushed=yes
  grep -q ' E0 03 FD' "$work/sim/sim.log" && polled=yes
  [ -n "$pushed" ] && [ -n "$polled" ] && break
  sleep 0.5
done
sleep 2
xwd -root -silent -display "$DISPLAY" | convert xwd:- "$shots/installed-connected.png" || true
kill "$program" 2>/dev/null || true
[ -n "$pushed" ] || { cat "$work/program.log" >&2; fail "the state push did not reach the simulator on COM7"; }
[ -n "$polled" ] || { cat "$work/program.log" >&2; fail "no poll reached the simulator on COM7"; }
say "COM7: the simulator received $(wc -l < "$work/sim/sim.log") frames"
bash "$here/com-sim.sh" stop "$work/sim"
wineserver -k 2>/dev/null || true
wineserver -w 2>/dev/null || true

# The silent uninstaller copies itself away and returns at once: wait for the prefix.
(cd "$work" && wine "$instdir/uninstall.exe" /S) > "$work/uninstall.log" 2>&1 || { cat "$work/uninstall.log" >&2; fail "the silent uninstall failed"; }
wineserver -w
left="$(find "$instdir" -type f 2>/dev/null | head -n 5 || true)"
[ -z "$left" ] || fail "the uninstaller left program files: $left"
[ ! -e "$startmenu" ] && [ ! -e "$desktop" ] || fail "the uninstaller left a shortcut"
grep -q 'Uninstall\\\\Veltrana\]' "$WINEPREFIX/user.reg" && fail "the Apps & features entry is still there"
for f in memories.db info.txt samples; do
  [ -e "$data/$f" ] || fail "the uninstaller took $f from the data folder"
done
say "silent uninstall: no program file left, the data folder keeps $(cd "$data" && ls -A | tr '\n' ' ')"
say "ok"
