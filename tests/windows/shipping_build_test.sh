#!/usr/bin/env bash
# What one build of the shipping installer can show of its reproducibility (no link time in the
# PE header, no path of the build machine in the file) and of what it leaves out (libstdc++'s
# verbose terminate handler and the demangler it brings).
# Arguments: the source folder and the shipping installer.
set -uo pipefail
repo=$1 installer=$2
failures=0
fail() {
  echo "FAILED: $1" >&2
  failures=$((failures + 1))
}

# The PE header's TimeDateStamp: 8 bytes after the "PE\0\0" signature that e_lfanew points at.
header=$(od -An -tu4 -j 60 -N 4 "$installer" | tr -d ' ')
stamp=$(od -An -tu4 -j $((header + 8)) -N 4 "$installer" | tr -d ' ')
[[ $stamp == 0 ]] || fail "the PE header carries a link time stamp: $stamp"

# The source folder holds the build folder; the third-party cache is the other path of the build.
for path in "$repo" /var/cache/korvalis-mingw; do
  if grep -qaF "$path" "$installer"; then
    fail "the file names $path: $(strings -n 8 "$installer" | grep -F "$path" | head -n 3)"
  fi
done

# The verbose handler's message, which a window program has nowhere to print.
if grep -qaF "terminate called" "$installer"; then
  fail "libstdc++'s verbose terminate handler is linked"
fi

((failures == 0)) || exit 1
echo "ok: time stamp 0, no build path, no verbose terminate handler"
