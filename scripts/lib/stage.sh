# Sourced by the test and build scripts: `stage NAME COMMAND...` runs COMMAND under a heading and
# then prints its wall time and the CPU time of what it started. With KORVALIS_STAGE_LOG set, each
# such line also goes to that file, so that nested scripts add theirs to one `stage_summary`.

# The user + system seconds of the finished children so far of shell process PID (cutime and
# cstime from /proc; a command substitution's `times` would see its own children only).
stage_children_cpu() {
  local fields
  fields=$(sed 's/^.*) //' "/proc/$1/stat")
  awk -v ticks="$(getconf CLK_TCK)" '{ printf "%.0f", ($14 + $15) / ticks }' <<<"$fields"
}

stage() {
  local name=$1
  shift
  echo "== $name"
  local started=$SECONDS self=$BASHPID cpu_before
  cpu_before=$(stage_children_cpu "$self")
  "$@"
  local wall=$((SECONDS - started)) cpu=$(($(stage_children_cpu "$self") - cpu_before))
  local line
  line=$(printf '%-58s %3d:%02d wall, %4d s CPU' "$name" $((wall / 60)) $((wall % 60)) "$cpu")
  echo "== $line"
  [[ -z ${KORVALIS_STAGE_LOG:-} ]] || echo "$line" >>"$KORVALIS_STAGE_LOG"
}

stage_summary() {
  echo "== stage times, in the order they ended (load average now: $(cut -d' ' -f1-3 /proc/loadavg))"
  sed 's/^/   /' "$KORVALIS_STAGE_LOG"
}
