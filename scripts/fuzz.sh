#!/usr/bin/env bash
# Builds the fuzz targets (clang, ASan, UBSan) and runs each on a copy of its seed corpus for
# SECONDS (default 60; 0 for no limit), one after the other. KORVALIS_FUZZ_RUNS=N ends each
# target after N executions instead. A finding stops the run with its input kept under
# artifacts/fuzz/. Usage: bash scripts/fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
targets=("$@")
if ((${#targets[@]} == 0)); then
  targets=(bundle_tail_fuzz command_line_fuzz download_answers_fuzz entry_path_fuzz
    page_message_fuzz unicode_fuzz unpack_fuzz)
fi

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "${KORVALIS_BUILD_JOBS:-$(nproc)}" --target "${targets[@]}"

artifacts="$PWD/artifacts/fuzz"
mkdir -p "$artifacts"
# Memory-backed scratch where there is one: the unpacking target writes files at every run.
scratch_parent=/dev/shm
[[ -d $scratch_parent && -w $scratch_parent ]] || scratch_parent=${TMPDIR:-/tmp}
scratch=$(mktemp -d "$scratch_parent/korvalis-fuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

export UBSAN_OPTIONS=print_stacktrace=1
limits=(-max_total_time="$seconds")
[[ -z ${KORVALIS_FUZZ_RUNS:-} ]] || limits+=(-runs="$KORVALIS_FUZZ_RUNS")
for target in "${targets[@]}"; do
  corpus="$scratch/$target"
  mkdir -p "$corpus"
  cp fuzz/corpus/"$target"/* "$corpus"/
  log="$artifacts/$target.log"
  # Texts longer than this find nothing new in these rules and only slow each execution down.
  case $target in
    unpack_fuzz) max_len=4096 ;;
    entry_path_fuzz | unicode_fuzz) max_len=512 ;;
    *) max_len=1024 ;;
  esac
  started=$SECONDS
  if ! TMPDIR="$scratch" "build/fuzz/fuzz/$target" "${limits[@]}" -max_len=$max_len -timeout=30 \
      -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts/$target-" \
      "$corpus" >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "== $target: FINDING (input and log under artifacts/fuzz/)"
    exit 1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  echo "== $target: $runs executions in $((SECONDS - started)) s, no finding"
done
