#!/usr/bin/env bash
# Builds the Windows libraries the program needs, as static libraries, from
# Debian's own source packages of this machine's release, with Debian's
# MinGW-w64 (posix threads): SDL2, SDL2_mixer (its MP3 decoder is in the source),
# FreeType (with zlib and libpng, for the colour emoji's PNG glyphs), SQLite, libcurl with Schannel (the system's TLS) and googletest from
# /usr/src/googletest. They go into a prefix outside the clone, named by their
# versions, so a second run reuses it:
#   ${XDG_CACHE_HOME:-$HOME/.cache}/veltrana-mingw/<key>/
# The marker .complete is written last. Only the prefix goes to the standard
# output; the progress goes to the error output.
# Needs the packages of scripts/setup.sh and the Debian mirror.
set -euo pipefail
exec 3>&1 1>&2
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"

# Upstream versions (Debian 12's); a mirror whose release carries others fails loudly.
SDL2_VERSION=2.26.5
MIXER_VERSION=2.6.2
FREETYPE_VERSION=2.12.1
ZLIB_VERSION=1.2.13
PNG_VERSION=1.6.39
SQLITE_VERSION=3.40.1
CURL_VERSION=7.88.1
# Raise when the way the libraries are built changes.
RECIPE=2
gtest_version="$(dpkg-query -W -f='${Version}' googletest 2>/dev/null || true)"
gtest_version="${gtest_version%%-*}"
if [ -z "$gtest_version" ] || [ ! -f /usr/src/googletest/CMakeLists.txt ]; then
  echo "deps: /usr/src/googletest missing (package googletest)" >&2
  exit 1
fi
gcc_version="$(x86_64-w64-mingw32-g++-posix -dumpversion)"

key="sdl${SDL2_VERSION}-mix${MIXER_VERSION}-ft${FREETYPE_VERSION}-z${ZLIB_VERSION}-png${PNG_VERSION}-sq${SQLITE_VERSION}-curl${CURL_VERSION}-gt${gtest_version}-gcc${gcc_version}-r${RECIPE}"
prefix="${XDG_CACHE_HOME:-$HOME/.cache}/veltrana-mingw/$key"
if [ -f "$prefix/.complete" ]; then
  echo "deps: Windows libraries present in $prefix"
  echo "$prefix" >&3
  exit 0
fi

release="$(. /etc/os-release && echo "${VERSION_CODENAME:-}")"
mirror=""
for f in /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] || continue
  mirror="$(awk '/^URIs:/ {print $2; exit}' "$f")"
  [ -n "$mirror" ] && break
done
if [ -z "$mirror" ] && [ -f /etc/apt/sources.list ]; then
  mirror="$(awk '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) { print $i; exit } }' /etc/apt/sources.list)"
fi
case "$mirror" in *security*) mirror="${mirror%-security}";; esac
if [ -z "$mirror" ] || [ -z "$release" ]; then
  echo "deps: no Debian mirror or release found in the apt configuration" >&2
  exit 1
fi

jobs="$(nproc 2>/dev/null || echo 2)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/src" "$work/unpack"
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
echo "deb-src [signed-by=$keyring] $mirror $release main" > "$work/sources.list"
APT_OPTS=(
  -o "Dir::Etc::sourcelist=$work/sources.list"
  -o "Dir::Etc::sourceparts=/nonexistent"
  -o "Dir::State::Lists=$work/lists"
  -o "Dir::Cache=$work/cache"
  -o "APT::Sandbox::User=root"
)
echo "deps: fetching the $release sources"
if ! apt-get "${APT_OPTS[@]}" update -q; then
  echo "deps: cannot reach the Debian mirror $mirror: the Windows libraries cannot be built" >&2
  exit 1
fi
(cd "$work/src" && apt-get "${APT_OPTS[@]}" source --download-only libsdl2 libsdl2-mixer freetype zlib libpng1.6 sqlite3 curl)

# unpack <source package> <upstream version>: prints the unpacked tree.
unpack() {
  local orig
  orig="$(ls "$work/src/$1_$2"[.+]*orig.tar.* 2>/dev/null | grep -v -e '\.asc$' -e 'orig-' | head -n 1 || true)"
  if [ -z "$orig" ]; then
    echo "deps: $1 $2 is not the version this release carries:" $(ls "$work/src" | grep "^$1_") >&2
    exit 1
  fi
  mkdir -p "$work/unpack/$1"
  tar -xf "$orig" -C "$work/unpack/$1"
  find "$work/unpack/$1" -mindepth 1 -maxdepth 1 -type d | head -n 1
}
sdl_src="$(unpack libsdl2 "$SDL2_VERSION")"
mixer_src="$(unpack libsdl2-mixer "$MIXER_VERSION")"
ft_src="$(unpack freetype "$FREETYPE_VERSION")"
zlib_src="$(unpack zlib "$ZLIB_VERSION")"
png_src="$(unpack libpng1.6 "$PNG_VERSION")"
sqlite_src="$(unpack sqlite3 "$SQLITE_VERSION")"
curl_src="$(unpack curl "$CURL_VERSION")"

rm -rf "$prefix"
mkdir -p "$prefix"
toolchain="$root/cmake/mingw-w64.cmake"
# cmake_build <name> <source> <options...>
cmake_build() {
  local name="$1" src="$2"; shift 2
  echo "deps: building $name"
  cmake -S "$src" -B "$work/build-$name" -G Ninja --toolchain "$toolchain" \
    -DVELTRANA_MINGW_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DBUILD_SHARED_LIBS=OFF "$@" > "$work/$name.log" || { cat "$work/$name.log" >&2; exit 1; }
  nice cmake --build "$work/build-$name" -j "$jobs" >> "$work/$name.log" || { tail -n 60 "$work/$name.log" >&2; exit 1; }
  cmake --install "$work/build-$name" >> "$work/$name.log"
}

# Five independent chains, side by side: most of SDL2's and curl's time is their configure checks,
# one compiler run after another, which leaves the other cores to the rest. Each chain's
# libraries need only the ones before them in it.
mkdir -p "$prefix/include" "$prefix/lib"
chain_sdl() {
  cmake_build sdl2 "$sdl_src" -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL2_DISABLE_UNINSTALL=ON
  # The MP3 decoder only (dr_mp3, built in): no other codec library is needed.
  cmake_build sdl2_mixer "$mixer_src" -DSDL2MIXER_VENDORED=OFF -DSDL2MIXER_SAMPLES=OFF \
    -DSDL2MIXER_CMD=OFF -DSDL2MIXER_FLAC=OFF -DSDL2MIXER_MOD=OFF -DSDL2MIXER_MIDI=OFF \
    -DSDL2MIXER_OPUS=OFF -DSDL2MIXER_VORBIS=OFF -DSDL2MIXER_MP3=ON -DSDL2MIXER_MP3_DRMP3=ON \
    -DSDL2MIXER_MP3_MPG123=OFF -DSDL2MIXER_WAVE=ON -DSDL2MIXER_INSTALL=ON
}
chain_freetype() {
  # zlib: its library sources compiled straight into libz.a.
  echo "deps: building zlib"
  mkdir -p "$work/build-zlib"
  for c in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate inftrees trees uncompr zutil; do
    x86_64-w64-mingw32-gcc-posix -O2 -c "$zlib_src/$c.c" -o "$work/build-zlib/$c.o"
  done
  x86_64-w64-mingw32-ar rcs "$prefix/lib/libz.a" "$work/build-zlib"/*.o
  cp "$zlib_src/zlib.h" "$zlib_src/zconf.h" "$prefix/include/"
  cmake_build libpng "$png_src" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
    -DZLIB_ROOT="$prefix"
  cmake_build freetype "$ft_src" -DFT_REQUIRE_ZLIB=ON -DFT_REQUIRE_PNG=ON -DFT_DISABLE_BZIP2=ON \
    -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON -DZLIB_ROOT="$prefix"
}
chain_sqlite() {
  # SQLite: Debian ships the source tree; its amalgamation is made with the host's
  # tools (tclsh), then the single file is cross-compiled.
  echo "deps: building sqlite3"
  mkdir -p "$work/build-sqlite"
  (cd "$work/build-sqlite" && "$sqlite_src/configure" --disable-tcl > "$work/sqlite.log" 2>&1 \
    && make sqlite3.c >> "$work/sqlite.log" 2>&1) || { tail -n 40 "$work/sqlite.log" >&2; exit 1; }
  x86_64-w64-mingw32-gcc-posix -O2 -DSQLITE_THREADSAFE=1 -DSQLITE_DQS=0 -DSQLITE_ENABLE_COLUMN_METADATA \
    -c "$work/build-sqlite/sqlite3.c" -o "$work/build-sqlite/sqlite3.o"
  x86_64-w64-mingw32-ar rcs "$prefix/lib/libsqlite3.a" "$work/build-sqlite/sqlite3.o"
  cp "$work/build-sqlite/sqlite3.h" "$work/build-sqlite/sqlite3ext.h" "$prefix/include/"
}
chain_curl() {
  # libcurl: HTTP(S) only, Schannel for TLS, no other library.
  cmake_build curl "$curl_src" -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DBUILD_CURL_EXE=OFF \
    -DBUILD_TESTING=OFF -DHTTP_ONLY=ON -DCURL_ZLIB=OFF -DCURL_USE_LIBSSH2=OFF -DUSE_LIBIDN2=OFF \
    -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF -DCURL_DISABLE_LDAP=ON -DENABLE_MANUAL=OFF \
    -DCURL_CA_PATH=none -DCURL_CA_BUNDLE=none
}
chain_gtest() { cmake_build googletest /usr/src/googletest -DINSTALL_GTEST=ON -DBUILD_GMOCK=OFF; }
pids=()
for chain in chain_sdl chain_freetype chain_sqlite chain_curl chain_gtest; do
  ( set -e; "$chain" ) &
  pids+=($!)
done
failed=0
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
if [ "$failed" -ne 0 ]; then
  echo "deps: a library did not build (its log is above)" >&2
  exit 1
fi

# The licences travel with the package.
mkdir -p "$prefix/licenses"
cp "$sdl_src/LICENSE.txt" "$prefix/licenses/SDL2.txt"
cp "$mixer_src/LICENSE.txt" "$prefix/licenses/SDL2_mixer.txt"
cp "$ft_src/docs/FTL.TXT" "$prefix/licenses/FreeType.txt"
cp "$png_src/LICENSE" "$prefix/licenses/libpng.txt"
sed -n '/Copyright (C)/,/madler/p' "$zlib_src/zlib.h" > "$prefix/licenses/zlib.txt"
cp "$curl_src/COPYING" "$prefix/licenses/curl.txt"
cp /usr/src/googletest/LICENSE "$prefix/licenses/googletest.txt" 2>/dev/null || true
printf 'SQLite is in the public domain.\n' > "$prefix/licenses/SQLite.txt"
date -u +%FT%TZ > "$prefix/.complete"
echo "deps: Windows libraries built in $prefix"
echo "$prefix" >&3
