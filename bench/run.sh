#!/usr/bin/env bash
# The one benchmark command: installs what is missing, builds build/bench, makes the bundles once
# (cached in build/bench-data), runs every benchmark and writes bench/RESULTS.md. Never run by CI.
set -euo pipefail
cd "$(dirname "$0")/.."

bash bench/setup.sh

# Release at -O2: g++ 12 at -O3 reports a false -Wrestrict in std::string, and warnings are errors.
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" \
  -DBUILD_TESTING=OFF -DKORVALIS_DEV_OVERRIDES=ON -DKORVALIS_BENCHMARKS=ON >/dev/null
# KORVALIS_BENCH_ONLY=pipeline,unpack runs only those (the window benchmarks need the shell built).
targets=(korvalis-invoke korvalis-dev-server korvalis-bench-make-bundle korvalis-bench-unpack
  korvalis-bench-floor)
if [[ -z ${KORVALIS_BENCH_ONLY:-} || ${KORVALIS_BENCH_ONLY} == *events* || ${KORVALIS_BENCH_ONLY} == *startup* ]]; then
  targets+=(korvalis_installer korvalis-bench-events korvalis-bench-bare-webkit)
fi
cmake --build build/bench -j2 --target "${targets[@]}"
# The shipped executables are measured for their sizes when they have been built:
# `cmake --preset release && cmake --build --preset release` and scripts/windows/build.sh.

data=build/bench-data
mkdir -p "$data"
maker=build/bench/bench/korvalis-bench-make-bundle
# Made again only when the generator changed.
if [[ ! -f $data/bundles.json || $maker -nt $data/bundles.json ]]; then
  echo "Making the 256 MiB bundles"
  "$maker" "$data/bundle-mixed.zip" "$data/bundle-deflate.zip" >"$data/bundles.json.part"
  mv "$data/bundles.json.part" "$data/bundles.json"
fi

xvfb-run -a -s "-screen 0 1280x800x24" node bench/run.mjs
