#!/usr/bin/env bash
# The Windows test command: builds the third-party libraries (cached), the Windows build and the
# Linux development server, then runs the Windows suites under Wine in a throw-away prefix on a
# virtual display, with loopback HTTPS servers whose CAs the prefix trusts. Arguments go to ctest
# (e.g. -R windows_test; GTEST_FILTER picks tests within one).
set -euo pipefail
cd "$(dirname "$0")/../.."
repo=$PWD
jobs=${KORVALIS_JOBS:-$(nproc)}

bash scripts/windows/build.sh

# The servers are Linux programs: the dev build's development server.
echo "== development server (Linux side)"
cmake --preset dev >/dev/null
cmake --build --preset dev -j "$jobs" --target korvalis-dev-server korvalis-ranged-bundle
dev_server=$repo/build/dev/korvalis-dev-server

work=$(mktemp -d /tmp/korvalis-wine-XXXXXX)
server_pids=()
cleanup() {
  for pid in "${server_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wineserver -k 2>/dev/null || true
  umount "$work/small-drive" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

echo "== display"
# The installer's window and message box need a display; a virtual one serves the whole run.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 </dev/null &
server_pids+=($!)
for _ in $(seq 100); do
  [[ -s $work/display ]] && break
  sleep 0.1
done
[[ -s $work/display ]] || { echo "the virtual display did not start" >&2; exit 1; }
export DISPLAY=:$(cat "$work/display")

echo "== Wine prefix"
export WINEPREFIX=$work/prefix WINEARCH=win64 WINEDEBUG=-all
# No Mono or Gecko: nothing here needs them, and their installers would ask.
export WINEDLLOVERRIDES="mscoree,mshtml="
# A persistent server, its streams closed: otherwise it keeps the caller's output open. It
# needs the prefix folder to exist; wineboot fills it.
mkdir -p "$WINEPREFIX"
wineserver -p >/dev/null 2>&1 </dev/null
wine wineboot -i >/dev/null 2>&1 </dev/null

# Starts one development server; sets `address` (by DNS name) and `ca` (its CA file).
start_server() {
  local name=$1
  shift
  "$dev_server" --cert-dir "$work/$name" "$@" >"$work/$name.out" 2>"$work/$name.log" </dev/null &
  server_pids+=($!)
  local ready=""
  for _ in $(seq 100); do
    ready=$(grep -m1 '^ready ' "$work/$name.out" || true)
    [[ -n $ready ]] && break
    sleep 0.1
  done
  [[ -n $ready ]] || { echo "the $name server did not start" >&2; cat "$work/$name.log" >&2; exit 1; }
  # ready https://127.0.0.1:PORT ca=FILE; the certificate names localhost, WinHTTP wants a name.
  local port=${ready#ready https://127.0.0.1:}
  port=${port%% *}
  address=https://localhost:$port
  ca=${ready##* ca=}
}

windows_path() { echo "Z:${1//\//\\}"; }

trust() { wine "$repo/build/windows/korvalis_add_root_certificate.exe" "$(windows_path "$1")"; }

# A small drive for the free-space case: Q: on a 16 MiB tmpfs, where this user may mount one.
mkdir -p "$work/small-drive"
if mount -t tmpfs -o size=16m korvalis-small-drive "$work/small-drive" 2>/dev/null; then
  ln -s "$work/small-drive" "$WINEPREFIX/dosdevices/q:"
  export KORVALIS_TEST_SMALL_DRIVE=Q:
else
  echo "no tmpfs could be mounted: the small-drive case is skipped"
fi

echo "== loopback servers"
# The whole bundle's download: its answer names no manifest (the ranged server below does).
start_server trusted --no-manifest && trust "$ca" && KORVALIS_TEST_SERVER=$address
start_server slow --bundle-chunked --chunk-delay-ms 400 && trust "$ca" &&
  KORVALIS_TEST_SLOW_SERVER=$address
start_server missing --bundle-status 404 && trust "$ca" && KORVALIS_TEST_MISSING_SERVER=$address
start_server untrusted && KORVALIS_TEST_UNTRUSTED_SERVER=$address
# A bundle with its manifest, for the installations by ranges.
"$repo/build/dev/korvalis-ranged-bundle" "$work/ranged-bundle.zip"
start_server ranged --bundle "$work/ranged-bundle.zip" --version 2.0.0 && trust "$ca" &&
  KORVALIS_TEST_RANGED_SERVER=$address
# The demo bundle signed by a key made here; the server announces its size, SHA-256 and signature.
keys=$work/keys
mkdir -p "$keys"
minisign -G -W -p "$keys/maker.pub" -s "$keys/maker.key" >/dev/null </dev/null
minisign -S -s "$keys/maker.key" -t "version:1.0.0" -x "$keys/bundle.minisig" \
  -m "$repo/build/dev/tools/dev_server/launcher-bundle.zip" >/dev/null </dev/null
start_server signed --announce-checks --signature "$keys/bundle.minisig" && trust "$ca" &&
  KORVALIS_TEST_SIGNED_SERVER=$address
KORVALIS_TEST_BUNDLE_PUBLIC_KEY=$(sed -n 2p "$keys/maker.pub")
# The wizard's flows: a bundle whose launcher is the recorder; feedback and certificates in one folder.
start_server flows --bundle "$repo/build/windows/tests/windows/flow-bundle.zip" \
  --feedback-log "$work/flows/feedback.jsonl" && trust "$ca" && KORVALIS_TEST_FLOW_SERVER=$address
# The runtime's bootstrapper in its four forms, one server each; the prefix trusts the test root
# that signed the first two.
bootstrappers=$repo/build/windows/standin-bootstrapper
trust "$bootstrappers/root.pem"
for variant in signed other-signer untrusted-root unsigned; do
  start_server "bootstrapper-$variant" --bundle "$bootstrappers/bootstrapper-$variant.exe" && trust "$ca"
  name=KORVALIS_TEST_BOOTSTRAPPER_${variant//-/_}
  export "${name^^}=$address/launcher/launcher-bundle.zip"
done
# A download that never ends, for the runtime installation's progress window.
start_server stalled --bundle-stall && trust "$ca" &&
  export KORVALIS_TEST_STALLED_DOWNLOAD=$address/launcher/launcher-bundle.zip
export KORVALIS_TEST_FLOW_SERVER KORVALIS_TEST_FLOW_SERVER_FILES=$work/flows \
  KORVALIS_TEST_FLOW_SERVER_LOG=$work/flows.log
export KORVALIS_TEST_SERVER KORVALIS_TEST_SLOW_SERVER KORVALIS_TEST_MISSING_SERVER \
  KORVALIS_TEST_UNTRUSTED_SERVER KORVALIS_TEST_RANGED_SERVER KORVALIS_TEST_SIGNED_SERVER KORVALIS_TEST_BUNDLE_PUBLIC_KEY

echo "== Windows tests under Wine"
ctest --preset windows "$@"
