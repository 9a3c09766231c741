#!/usr/bin/env bash
# Makes the portable dist/veltrana-<version>-win64.zip and the installer
# dist/setup_veltrana_v<version>.exe (NSIS, packaging/windows/veltrana.nsi) from
# the Windows build:
#   scripts/package-windows.sh [build dir, default build-win]
# The executable is static (no DLL of ours beside it); the fonts come from
# Debian's font packages with their copyright files, the libraries' licences
# from the prefix scripts/windows/deps.sh built; the guides from docs/guides/.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-build-win}"
case "$build" in /*) ;; *) build="$root/$build";; esac
exe="$build/src/veltrana.exe"
if [ ! -f "$exe" ]; then
  echo "package: $exe not built (scripts/test.sh --windows builds it)" >&2
  exit 1
fi
version="$(sed -n 's/^project(Veltrana VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
prefix="$(sed -n 's/^VELTRANA_MINGW_PREFIX:PATH=//p' "$build/CMakeCache.txt")"
name="veltrana-$version-win64"

# Only the system's own DLLs may be named: anything else would be missing on the user's machine.
allowed='^(kernel32|user32|gdi32|winmm|imm32|ole32|oleaut32|version|setupapi|shell32|advapi32|ws2_32|crypt32|bcrypt|wldap32|normaliz|secur32|iphlpapi|opengl32|msvcrt|shlwapi|uuid|cfgmgr32|dwmapi|comdlg32|winspool|hid|api-ms-win-[a-z0-9-]+)\.dll$'
bad="$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | grep -Ev "$allowed" || true)"
if [ -n "$bad" ]; then
  echo "package: veltrana.exe needs DLLs that Windows does not have:" $bad >&2
  exit 1
fi

# The version details of the executable's properties (packaging/windows/veltrana.rc.in).
if ! strings -el "$exe" | grep -x "$version" > /dev/null; then
  echo "package: veltrana.exe carries no version details $version" >&2
  exit 1
fi

stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
out="$stage/$name"
mkdir -p "$out/fonts" "$out/licenses"
x86_64-w64-mingw32-strip -o "$out/veltrana.exe" "$exe"
fonts=/usr/share/fonts/truetype
cp "$fonts/dejavu/DejaVuSans.ttf" "$fonts/dejavu/DejaVuSans-Bold.ttf" "$fonts/dejavu/DejaVuSansMono.ttf" "$out/fonts/"
cp "$fonts/ancient-scripts/Symbola_hint.ttf" "$out/fonts/Symbola.ttf"
cp "$fonts/noto/NotoColorEmoji.ttf" "$out/fonts/"
cp /usr/share/doc/fonts-dejavu-core/copyright "$out/fonts/DejaVu-copyright.txt"
cp /usr/share/doc/fonts-symbola/copyright "$out/fonts/Symbola-copyright.txt"
cp /usr/share/doc/fonts-noto-color-emoji/copyright "$out/fonts/NotoColorEmoji-copyright.txt"
for lib in SDL2 FreeType libpng zlib SQLite curl; do
  cp "$prefix/licenses/$lib.txt" "$out/licenses/"
done
cp "$root/third_party/imgui/LICENSE.txt" "$out/licenses/DearImGui.txt"
cp "$root/README.md" "$out/README.md"
# The guides open from the working folder: in the zip that is the program's folder.
guides="$root/docs/guides"
[ -d "$guides" ] || guides="$stage/no-guides"
mkdir -p "$guides"
cp -r "$guides/." "$out/"

mkdir -p "$root/dist"
rm -f "$root/dist/$name.zip"
(cd "$stage" && zip -qr -X "$root/dist/$name.zip" "$name")
echo "package: dist/$name.zip ($(du -h "$root/dist/$name.zip" | cut -f1))"

installer="setup_veltrana_v$version.exe"
rm -f "$root/dist/$installer"
makensis -V2 -DVERSION="$version" -DSTAGE="$out" -DGUIDES="$guides" -DOUTDIR="$root/dist" \
  -DICON="$root/packaging/icons/veltrana.ico" "$root/packaging/windows/veltrana.nsi"
[ -f "$root/dist/$installer" ] || { echo "package: makensis made no $installer" >&2; exit 1; }
echo "package: dist/$installer ($(du -h "$root/dist/$installer" | cut -f1))"
