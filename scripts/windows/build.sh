#!/usr/bin/env bash
# The Windows cross build in one command: packages, the cached third-party libraries, then the
# `windows` preset (everything but the WebView2 shell) into build/windows.
set -euo pipefail
cd "$(dirname "$0")/../.."
jobs=${KORVALIS_JOBS:-2}

bash scripts/windows/setup.sh
prefix=$(bash scripts/windows/build-third-party.sh | tail -n 1)
export KORVALIS_MINGW_PREFIX=$prefix
webview2_include=$(bash scripts/windows/fetch-webview2-sdk.sh | tail -n 1)

echo "== Windows build"
# A new third-party prefix invalidates what the configuration found in the old one.
fresh=()
if ! grep -qx "KORVALIS_MINGW_PREFIX:PATH=$prefix" build/windows/CMakeCache.txt 2>/dev/null; then
  fresh=(--fresh)
fi
cmake --preset windows "${fresh[@]}" -DKORVALIS_WEBVIEW2_INCLUDE="$webview2_include" >/dev/null
cmake --build --preset windows -j "$jobs"
