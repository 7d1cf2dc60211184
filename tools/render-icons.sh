#!/usr/bin/env bash
# Regenerates ui/logo.png and packaging/korvalis.ico from ui/logo.svg; run it after editing the SVG and commit all three.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
svg="$root/ui/logo.svg"

for tool in rsvg-convert convert; do
  command -v "$tool" >/dev/null || {
    echo "render-icons: $tool not found (apt-get install librsvg2-bin imagemagick)" >&2
    exit 1
  }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

rsvg-convert --width 1024 --height 1024 --output "$work/logo.png" "$svg"
mv "$work/logo.png" "$root/ui/logo.png"

# Each size is drawn from the SVG itself rather than scaled down from a bitmap, so small icons stay sharp.
# The order is the icon group's order: 32 first, then 16, 24, 48, 64, 256.
sizes=(32 16 24 48 64 256)
frames=()
for size in "${sizes[@]}"; do
  rsvg-convert --width "$size" --height "$size" --output "$work/$size.png" "$svg"
  frames+=("$work/$size.png")
done
# ImageMagick keeps the input order and writes 32-bit BGRA frames (PNG for 256); -strip keeps the file reproducible.
convert "${frames[@]}" -strip "$work/korvalis.ico"
mv "$work/korvalis.ico" "$root/packaging/korvalis.ico"
