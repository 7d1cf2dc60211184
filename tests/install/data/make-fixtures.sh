#!/usr/bin/env bash
# Writes the archives of the methods that only other tools write: BZIP2 with Info-ZIP's zip,
# Deflate64, LZMA and PPMd with 7-Zip (Debian's zip and p7zip-full). Each holds the launcher
# and resources/text.txt, as UnpackBundle.ReadsTheRarerMethods expects them.
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/resources"
# Twice the same lines, then a long run: matches reach back past 32 KiB and run long, which
# only Deflate64 encodes.
for line in $(seq 0 1999); do echo "line $line of the bundle's text"; done >"$work/lines"
{ cat "$work/lines" "$work/lines"; head -c 100000 /dev/zero | tr '\0' x; } >"$work/resources/text.txt"
{ printf 'MZ'; cat "$work/resources/text.txt"; } >"$work/korvalis_launcher.exe"
rm -f bzip2.zip deflate64.zip lzma.zip ppmd.zip
(cd "$work" && zip -q -X -Z bzip2 "$OLDPWD/bzip2.zip" korvalis_launcher.exe resources/text.txt)
for method in Deflate64 LZMA PPMd; do
  name=$(tr '[:upper:]' '[:lower:]' <<<"$method")
  (cd "$work" && 7z a -bd -tzip -mm="$method" -mx=9 -mtc=off "$OLDPWD/$name.zip" \
    korvalis_launcher.exe resources/text.txt >/dev/null)
done
