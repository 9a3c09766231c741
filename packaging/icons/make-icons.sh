#!/usr/bin/env bash
# Renders veltrana.svg into the files the packages use, kept in git so that builds
# need no SVG renderer: veltrana.ico (16 to 256 px, for the Windows executable and
# the installer) and the PNGs of the desktop entry. Needs rsvg-convert
# (librsvg2-bin) and ImageMagick's convert.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
sizes=(16 24 32 48 64 128 256)
for s in "${sizes[@]}"; do rsvg-convert -w "$s" -h "$s" veltrana.svg -o "$work/$s.png"; done
convert $(printf "$work/%s.png " "${sizes[@]}") veltrana.ico
cp "$work/48.png" veltrana-48.png
cp "$work/256.png" veltrana-256.png
