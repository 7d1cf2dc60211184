#!/usr/bin/env bash
# Builds the unsigned shipping installer twice from one commit (default: HEAD), each time from
# its own copy of the sources in a differently named folder with a differently named build
# folder, and compares the two files byte for byte. Run by hand: two whole builds take minutes.
set -euo pipefail
cd "$(dirname "$0")/../.."
commit=$(git rev-parse "${1:-HEAD}")
jobs=${KORVALIS_JOBS:-2}

bash scripts/windows/setup.sh
prefix=$(bash scripts/windows/build-third-party.sh | tail -n 1)
webview2_include=$(bash scripts/windows/fetch-webview2-sdk.sh | tail -n 1)

work=$(mktemp -d /tmp/korvalis-reproducible-XXXXXX)
trap 'rm -rf "$work"' EXIT

# build SOURCE_FOLDER BUILD_FOLDER: the commit's sources there, the shipping build here.
build() {
  local source=$1 binary=$2
  mkdir -p "$source"
  git archive "$commit" | tar -x -C "$source"
  echo "== building $commit in $binary"
  cmake -S "$source" --preset windows-release -B "$binary" -DKORVALIS_MINGW_PREFIX="$prefix" \
    -DKORVALIS_WEBVIEW2_INCLUDE="$webview2_include" >"$work/configure.log" 2>&1 ||
    { cat "$work/configure.log" >&2; exit 1; }
  cmake --build "$binary" -j "$jobs" --target korvalis_installer >"$work/build.log" 2>&1 ||
    { cat "$work/build.log" >&2; exit 1; }
}

first=$work/first/korvalis
second=$work/second-checkout/elsewhere/sources
build "$first" "$first/build/windows-release"
build "$second" "$second/out/shipping"
a=$first/build/windows-release/korvalis_installer.exe
b=$second/out/shipping/korvalis_installer.exe

echo "commit:  $commit"
echo "first:   $(sha256sum "$a" | cut -d' ' -f1)  $(stat -c %s "$a") bytes"
echo "second:  $(sha256sum "$b" | cut -d' ' -f1)  $(stat -c %s "$b") bytes"
if cmp -s "$a" "$b"; then
  echo "identical"
else
  echo "DIFFERENT: $(cmp -l "$a" "$b" | wc -l) bytes differ; the first (offset, octal values):"
  cmp -l "$a" "$b" | head -n 10
  exit 1
fi
