#!/usr/bin/env bash
# Runs one Windows program under Wine, quietly: the emulator of the Windows cross build.
# WINEPREFIX comes from the caller (scripts/windows/test.sh makes a throw-away one per run).
set -euo pipefail
if [[ -z "${WINEPREFIX:-}" ]]; then
  echo "wine-exec.sh: WINEPREFIX is not set; run the Windows tests with scripts/windows/test.sh" >&2
  exit 125
fi
export WINEDEBUG=${WINEDEBUG:--all}
exec wine "$@"
