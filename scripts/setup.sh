#!/usr/bin/env bash
# Prepares a fresh Debian 12 machine: the packages the build, the program and
# the tests use, and the Dear ImGui source tree in third_party/imgui.
# A second run only checks.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

PACKAGES=(
  # Build: compilers, CMake + Ninja (pkg-config serves CMake's curl and fontconfig
  # modules), certificates for the HTTPS mirror below and the program's downloads.
  build-essential cmake ninja-build pkg-config ca-certificates
  # ccache: scripts/test.sh keeps a compiler cache between runs.
  ccache
  # clang with its runtime (libFuzzer, sanitizers) for the fuzz targets.
  clang libclang-rt-14-dev
  libgtest-dev
  libsdl2-dev libx11-dev libfreetype-dev libfontconfig-dev
  # The call launcher's audio; lame makes the tests' MP3 files from a generated tone;
  # libdbus-1-dev for the desktop portal's file dialog, dbus-daemon for its test's bus.
  libsdl2-mixer-dev lame libdbus-1-dev dbus-daemon
  # The network password's secret store: libsecret (opened at run time) and GNOME
  # Keyring, the real Secret Service its tests run on a private bus.
  libsecret-1-0 gnome-keyring
  # OpenGL headers, and Mesa's software driver for the OpenGL path under Xvfb.
  libgl-dev libgl1-mesa-dri
  # sqlite3: the shell the EiBi benchmark compares against.
  libsqlite3-dev sqlite3 libcurl4-openssl-dev
  # libssl-dev: libcrypto, the network server's random bytes and password hashes.
  libssl-dev
  fonts-dejavu-core fonts-symbola fonts-noto-color-emoji
  # Test display (xvfb-run needs xauth); xwd (x11-apps), xwininfo (x11-utils) and
  # xdotool for the end-to-end tests.
  xvfb xauth x11-apps x11-utils xdotool
  # zenity: the message boxes SDL shows on X11; openssl: the update test's certificates.
  zenity openssl
  # openbox: a window manager on a display of its own, so window frames are real in the position tests.
  openbox
  # socat and rigctl (libhamlib-utils): the serial, CAT bridge and rigctld endpoint tests;
  # python3: scripts/ui_symbols.py.
  socat libhamlib-utils python3
  # wfview's wfserver: a third-party server of the radios' network protocol, for
  # scripts/wfserver-interop.sh (iproute2: the namespace's loopback; pulseaudio: a
  # null sink as the radio's sound card, for its audio).
  wfview iproute2 pulseaudio
  # The Windows build (scripts/windows/deps.sh): MinGW-w64 with posix threads, the
  # googletest source, tclsh for SQLite's single-file source; its tests and package
  # run under Wine (wine gives the wine and wineserver commands, wine64 the 64-bit
  # loader), zip and unzip make and open the package, imagemagick's convert
  # turns its screenshots into PNG.
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix googletest tcl8.6 wine wine64 zip unzip imagemagick
  # The packages: nsis (makensis) makes the Windows installer; CPack's Debian package
  # reads the libraries the program links with dpkg-shlibdeps (dpkg-dev) and file;
  # desktop-file-validate (desktop-file-utils) checks its desktop entry.
  nsis dpkg-dev file desktop-file-utils
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
else
  echo "setup: all packages present"
fi

# Dear ImGui 1.90.1 from Debian's source package (Debian 13 carries it), fetched
# with a private apt state so the system's own configuration stays untouched.
IMGUI_VERSION="1.90.1+ds-1"
dest="$root/third_party/imgui"
if [ -f "$dest/imgui.h" ] && grep -q '#define IMGUI_VERSION *"1.90.1"' "$dest/imgui.h"; then
  echo "setup: Dear ImGui 1.90.1 present"
  exit 0
fi

mirror=""
for f in /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] || continue
  mirror="$(awk '/^URIs:/ {print $2; exit}' "$f")"
  [ -n "$mirror" ] && break
done
if [ -z "$mirror" ] && [ -f /etc/apt/sources.list ]; then
  mirror="$(awk '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) { print $i; exit } }' /etc/apt/sources.list)"
fi
# A security mirror serves no trixie main.
case "$mirror" in *security*) mirror="${mirror%-security}";; esac
if [ -z "$mirror" ]; then
  echo "setup: no Debian mirror found in the apt configuration" >&2
  exit 1
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/src"
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
echo "deb-src [signed-by=$keyring] $mirror trixie main" > "$work/sources.list"
APT_OPTS=(
  -o "Dir::Etc::sourcelist=$work/sources.list"
  -o "Dir::Etc::sourceparts=/nonexistent"
  -o "Dir::State::Lists=$work/lists"
  -o "Dir::Cache=$work/cache"
  -o "APT::Sandbox::User=root"
)
echo "setup: fetching imgui $IMGUI_VERSION source"
apt-get "${APT_OPTS[@]}" update -q
( cd "$work/src" && apt-get "${APT_OPTS[@]}" source --download-only "imgui=$IMGUI_VERSION" )
orig="$(ls "$work/src"/imgui_*.orig.tar.* | head -n 1)"
mkdir -p "$work/unpack"
tar -xf "$orig" -C "$work/unpack"
top="$(find "$work/unpack" -maxdepth 2 -name imgui.h -printf '%h\n' | head -n 1)"
if [ -z "$top" ]; then
  echo "setup: imgui.h not found in $orig" >&2
  exit 1
fi
rm -rf "$dest"
mkdir -p "$(dirname "$dest")"
cp -a "$top" "$dest"
echo "setup: Dear ImGui unpacked into third_party/imgui"
