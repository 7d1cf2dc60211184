#!/usr/bin/env bash
# Runs every test: the C++ suites in the dev and sanitizer builds, the page in Chromium, and the
# real application end to end under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

jobs=$(nproc)
artifacts="$PWD/artifacts"
mkdir -p "$artifacts"

for preset in dev asan; do
  echo "== C++ tests ($preset)"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done

echo "== release build (its executable only: the preset's optimiser sees warnings the others do not)"
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs" --target korvalis_installer

echo "== fuzz targets (a few seconds each; longer runs by hand with scripts/fuzz.sh)"
bash scripts/fuzz.sh 5

echo "== page tests"
npm run --silent test:page

echo "== end-to-end tests (the real window under Xvfb)"
xvfb-run -a -s "-screen 0 1280x800x24" node --test --test-concurrency=1 tests/e2e/
echo "== the window closed during long commands (sanitizer build)"
KORVALIS_E2E_BUILD=asan xvfb-run -a -s "-screen 0 1280x800x24" node --test tests/e2e/close.test.mjs

echo "== Windows suites (cross-built, under Wine)"
bash scripts/windows/test.sh
