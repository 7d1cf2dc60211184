#!/usr/bin/env bash
# The unpacking alone as the Windows installer does it, under Wine: builds the Windows benchmark
# program with the shipping build's options into build/bench-windows, makes the benchmark bundles
# (bench/bundles.sh), and unpacks each bundle RUNS times (default 5), printing a JSON line a run
# and the medians. KORVALIS_BENCH_COMPARE may name the same program built from another commit:
# its runs are interleaved with this build's, so both meet the same load. Run by hand, never in CI.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
runs=${1:-5}

bash bench/setup.sh
bash scripts/windows/setup.sh
prefix=$(bash scripts/windows/build-third-party.sh | tail -n 1)
webview2_include=$(bash scripts/windows/fetch-webview2-sdk.sh | tail -n 1)
cmake --preset windows-release -B build/bench-windows -DKORVALIS_MINGW_PREFIX="$prefix" \
  -DKORVALIS_WEBVIEW2_INCLUDE="$webview2_include" -DKORVALIS_BENCHMARKS=ON >/dev/null
cmake --build build/bench-windows -j2 --target korvalis-bench-unpack
bash bench/bundles.sh

programs=("$repo/build/bench-windows/bench/korvalis-bench-unpack.exe")
[[ -z ${KORVALIS_BENCH_COMPARE:-} ]] || programs+=("$(realpath "$KORVALIS_BENCH_COMPARE")")

work=$(mktemp -d /tmp/korvalis-wine-bench-XXXXXX)
trap 'wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT
export WINEPREFIX=$work/prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"
wineserver -p >/dev/null 2>&1 </dev/null
wine wineboot -i >/dev/null 2>&1 </dev/null

windows_path() { echo "Z:${1//\//\\}"; }

results=$work/results
for bundle in mixed deflate; do
  for run in $(seq "$runs"); do
    for program in "${programs[@]}"; do
      rm -rf "$work/target" && mkdir "$work/target" && sync
      line=$(wine "$program" "$(windows_path "$repo/build/bench-data/bundle-$bundle.zip")" \
        "$(windows_path "$work/target")" </dev/null)
      echo "{\"bundle\":\"$bundle\",\"run\":$run,\"program\":\"$program\",${line#\{}" | tee -a "$results"
    done
  done
done

echo "== medians (wall seconds, CPU seconds)"
for bundle in mixed deflate; do
  for program in "${programs[@]}"; do
    median() {
      grep -F "\"bundle\":\"$bundle\"" "$results" | grep -F "\"program\":\"$program\"" |
        sed -n "s/.*\"$1\":\([0-9.e+-]*\).*/\1/p" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
    }
    echo "$bundle $program: $(median seconds) s wall, $(median cpuSeconds) s CPU"
  done
done
