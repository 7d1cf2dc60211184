#!/usr/bin/env bash
# Runs every test: the C++ suites in the dev and sanitizer builds, the page in Chromium, and the
# real application end to end under Xvfb. Each stage prints its time; a summary ends the run.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/stage.sh

jobs=$(nproc)
artifacts="$PWD/artifacts"
mkdir -p "$artifacts"
export KORVALIS_STAGE_LOG=$artifacts/stage-times.txt
: >"$KORVALIS_STAGE_LOG"
# Each build folder's ccache log starts empty, so that the summary counts this run alone.
rm -f build/*/ccache-stats.log

stage "set-up (packages, npm, PowerShell)" bash scripts/setup.sh

build() {
  local preset=$1
  shift
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs" "$@"
}
for preset in dev asan; do
  stage "C++ build ($preset)" build "$preset"
  stage "C++ tests ($preset)" ctest --preset "$preset" -j "$jobs"
done

stage "release build (its executable only: the optimiser sees warnings the others do not)" \
  build release --target korvalis_installer

stage "fuzz targets (a few seconds each; longer runs by hand with scripts/fuzz.sh)" \
  bash scripts/fuzz.sh 5

stage "page tests" npm run --silent test:page

stage "end-to-end tests (the real window under Xvfb)" \
  xvfb-run -a -s "-screen 0 1280x800x24" node --test --test-concurrency=1 tests/e2e/
KORVALIS_E2E_BUILD=asan stage "the window closed during long commands (sanitizer build)" \
  xvfb-run -a -s "-screen 0 1280x800x24" node --test tests/e2e/close.test.mjs

stage "Windows suites under Wine (the builds above included)" bash scripts/windows/test.sh

stage_summary
bash scripts/lib/ccache_summary.sh build
