#!/usr/bin/env bash
# Makes the two 256 MiB benchmark bundles once, into build/bench-data (again only when their
# generator changed), with the Linux benchmark build in build/bench. Called by the benchmark
# commands; expects bench/setup.sh to have run.
set -euo pipefail
cd "$(dirname "$0")/.."

# Release at -O2: g++ 12 at -O3 reports a false -Wrestrict in std::string, and warnings are errors.
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" \
  -DBUILD_TESTING=OFF -DKORVALIS_DEV_OVERRIDES=ON -DKORVALIS_BENCHMARKS=ON >/dev/null
cmake --build build/bench -j2 --target korvalis-bench-make-bundle

data=build/bench-data
mkdir -p "$data"
maker=build/bench/bench/korvalis-bench-make-bundle
if [[ ! -f $data/bundles.json || $maker -nt $data/bundles.json ]]; then
  echo "Making the 256 MiB bundles"
  "$maker" "$data/bundle-mixed.zip" "$data/bundle-deflate.zip" >"$data/bundles.json.part"
  mv "$data/bundles.json.part" "$data/bundles.json"
fi
