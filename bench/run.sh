#!/usr/bin/env bash
# The one benchmark command: installs what is missing, builds build/bench, makes the bundles once
# (cached in build/bench-data), runs every benchmark and writes bench/RESULTS.md. Never run by CI.
set -euo pipefail
cd "$(dirname "$0")/.."

bash bench/setup.sh

bash bench/bundles.sh
# KORVALIS_BENCH_ONLY=pipeline,unpack runs only those (the window benchmarks need the shell built).
targets=(korvalis-invoke korvalis-dev-server korvalis-bench-unpack korvalis-bench-floor korvalis-bench-digests)
if [[ -z ${KORVALIS_BENCH_ONLY:-} || ${KORVALIS_BENCH_ONLY} == *events* || ${KORVALIS_BENCH_ONLY} == *startup* ]]; then
  targets+=(korvalis_installer korvalis-bench-events korvalis-bench-bare-webkit)
fi
cmake --build build/bench -j2 --target "${targets[@]}"
# The shipped executables are measured for their sizes when they have been built:
# `cmake --preset release && cmake --build --preset release` and scripts/windows/build.sh.

xvfb-run -a -s "-screen 0 1280x800x24" node bench/run.mjs
