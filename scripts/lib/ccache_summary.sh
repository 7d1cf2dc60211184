#!/usr/bin/env bash
# Prints, for each build folder under FOLDER (default build), how its compilations since the
# folder's ccache log was emptied went: hits, misses, and the share of hits.
set -euo pipefail
root=${1:-build}
echo "== compiler cache (ccache) in this run"
found=false
for log in "$root"/*/ccache-stats.log; do
  [[ -f $log ]] || continue
  found=true
  hits=$(grep -c -E '^(direct|preprocessed)_cache_hit$' "$log" || true)
  misses=$(grep -c -x 'cache_miss' "$log" || true)
  total=$((hits + misses))
  share=-
  ((total == 0)) || share="$((100 * hits / total)) %"
  printf '   %-16s %5d hits, %5d misses (%s)\n' "$(basename "$(dirname "$log")")" "$hits" "$misses" \
    "$share"
done
[[ $found == true ]] || echo "   no compilation went through the cache"
