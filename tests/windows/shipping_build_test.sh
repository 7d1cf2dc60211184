#!/usr/bin/env bash
# What one build of the shipping installer can show of its reproducibility (no link time in the
# PE header, no path of the build machine in the file), of what it leaves out (libstdc++'s
# verbose terminate handler and the demangler it brings) and of its size: within its limit, and
# without mingw's std::filesystem, which brings the whole locale and stream machinery along.
# Arguments: the source folder, the shipping installer and its link map.
set -uo pipefail
repo=$1 installer=$2 map=$3
size_limit=1572864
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

stripped=$(mktemp)
trap 'rm -f "$stripped"' EXIT
x86_64-w64-mingw32-strip -o "$stripped" "$installer"
size=$(stat -c %s "$stripped")
((size <= size_limit)) || fail "the stripped installer has $size bytes, more than $size_limit"

# The map's first section names, for each archive member, the file whose reference brought it
# in; the chain is followed back to our own object.
pulled_in=$(awk '
  /^Archive member included/ { section = 1; next }
  section && /^(Discarded input sections|Memory Configuration|Allocating common symbols)/ { exit }
  !section { next }
  /^[^ \t]/ { member = $1; if (NF > 1) { $1 = ""; sub(/^ +/, ""); by[member] = $0 }; next }
  member != "" && by[member] == "" { sub(/^[ \t]+/, ""); by[member] = $0 }
  END {
    for (member in by) {
      if (member !~ /libstdc\+\+\.a\((fs_path|fs_ops|fs_dir|locale_init)\.o\)$/) continue
      chain = member; next_member = by[member]
      for (depth = 0; depth < 10; depth++) {
        chain = chain "\n    <- " next_member
        split(next_member, words, " ")
        if (!(words[1] in by)) break
        next_member = by[words[1]]
      }
      print chain
    }
  }' "$map")
[[ -z $pulled_in ]] || fail "std::filesystem or the locale machinery is linked in:
$pulled_in"

((failures == 0)) || exit 1
echo "ok: time stamp 0, no build path, no verbose terminate handler, $size bytes stripped, no std::filesystem"
