#!/usr/bin/env bash
# The Windows cross build in one command: packages, the cached third-party libraries and WebView2
# SDK, the `windows` preset (tools and tests) into build/windows, and the shipping installer from
# the `windows-release` preset beside them as build/windows/korvalis_installer.exe (with its link
# map as korvalis_installer-release.map).
set -euo pipefail
cd "$(dirname "$0")/../.."
jobs=${KORVALIS_JOBS:-$(nproc)}
source scripts/lib/stage.sh

bash scripts/windows/setup.sh
prefix=$(bash scripts/windows/build-third-party.sh | tail -n 1)
export KORVALIS_MINGW_PREFIX=$prefix
webview2_include=$(bash scripts/windows/fetch-webview2-sdk.sh | tail -n 1)

# A new third-party prefix invalidates what the configuration found in the old one.
configure() {
  local preset=$1 fresh=()
  if ! grep -qx "KORVALIS_MINGW_PREFIX:PATH=$prefix" "build/$preset/CMakeCache.txt" 2>/dev/null; then
    fresh=(--fresh)
  fi
  cmake --preset "$preset" "${fresh[@]}" -DKORVALIS_WEBVIEW2_INCLUDE="$webview2_include" >/dev/null
}
build() {
  local preset=$1
  shift
  configure "$preset"
  cmake --build --preset "$preset" -j "$jobs" "$@"
}
stage "Windows build (tools and tests)" build windows
stage "Windows release installer" build windows-release --target korvalis_installer
cp build/windows-release/korvalis_installer.exe build/windows/korvalis_installer.exe
# Its link map beside it, for the size check; the test build's own map has the plain name.
cp build/windows-release/korvalis_installer.map build/windows/korvalis_installer-release.map
