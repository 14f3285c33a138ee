#!/usr/bin/env bash
# Renders the PNG icons from icons/velqo-convert.svg. The PNGs are committed, so this
# runs only after the drawing changes (needs ImageMagick).
set -euo pipefail
cd "$(dirname "$0")/icons"
for size in 48 256; do
  mkdir -p "${size}x${size}"
  # -strip drops the time stamps, so an unchanged drawing gives identical files.
  convert -background none -density 300 velqo-convert.svg -resize "${size}x${size}" \
    -depth 8 -strip "${size}x${size}/velqo-convert.png"
done
