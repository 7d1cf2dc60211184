#!/usr/bin/env bash
# Builds the installer and opens it against the local development server. Without a display it
# runs the main job unattended under Xvfb instead: a silent update into a demo folder, with a
# screenshot of each screen reached.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset dev >/dev/null
cmake --build --preset dev -j "$(nproc)" --target korvalis_installer korvalis-dev-server

if [[ -n "${DISPLAY:-}" ]] && xdpyinfo >/dev/null 2>&1; then
  work=$(mktemp -d /tmp/korvalis-run.XXXXXX)
  build/dev/korvalis-dev-server --cert-dir "$work/certs" --feedback-log "$work/feedback.log" \
    >"$work/server.out" 2>"$work/server.log" &
  server=$!
  trap 'kill "$server" 2>/dev/null || true' EXIT
  for _ in $(seq 100); do
    grep -q '^ready ' "$work/server.out" 2>/dev/null && break
    sleep 0.1
  done
  read -r _ url ca <"$work/server.out"
  echo "Development server: $url (feedback bodies go to $work/feedback.log)"
  KORVALIS_SERVER_URL="$url" KORVALIS_FEEDBACK_URL="$url" KORVALIS_CA_FILE="${ca#ca=}" \
    KORVALIS_PAGE_SERVER_CERT="$work/certs/server.pem" build/dev/korvalis_installer
else
  echo "No display: running a silent update under Xvfb instead."
  xvfb-run -a -s "-screen 0 1280x800x24" node scripts/run_unattended.mjs
fi
