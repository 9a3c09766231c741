#!/usr/bin/env bash
# Makes a fresh 64-bit Wine prefix: wine-prefix.sh <dir> [--bare]. No Mono or
# Gecko installers (nothing here needs .NET or HTML), no desktop menu entries.
# --bare: without the stand-in system fonts below (a user's machine as the
# package must run on).
set -euo pipefail
dir="${1:?usage: wine-prefix.sh <dir> [--bare]}"
bare="${2:-}"
export WINEPREFIX="$dir" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
mkdir -p "$dir"
exec 9> "$dir.lock"
flock 9
if [ ! -f "$dir/system.reg" ]; then
  echo "wine: making the prefix $dir"
  wineboot -i > /dev/null 2>&1 || true
  wineserver -w
  if [ ! -f "$dir/system.reg" ]; then
    echo "wine: the prefix $dir was not made" >&2
    exit 1
  fi
fi
[ "$bare" = "--bare" ] && exit 0
# A fresh prefix has none of the fonts the program falls back on when its own
# fonts/ folder is missing: Debian's stand in for them under the Windows names.
fonts="$dir/drive_c/windows/Fonts"
mkdir -p "$fonts"
debian=/usr/share/fonts/truetype
ln -sf "$debian/dejavu/DejaVuSans.ttf" "$fonts/segoeui.ttf"
ln -sf "$debian/dejavu/DejaVuSans-Bold.ttf" "$fonts/segoeuib.ttf"
ln -sf "$debian/dejavu/DejaVuSansMono.ttf" "$fonts/consola.ttf"
ln -sf "$debian/ancient-scripts/Symbola_hint.ttf" "$fonts/seguisym.ttf"
ln -sf "$debian/noto/NotoColorEmoji.ttf" "$fonts/seguiemj.ttf"
