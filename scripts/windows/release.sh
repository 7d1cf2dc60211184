#!/usr/bin/env bash
# The release command: builds the shipping Windows installer from a clean folder, signs it
# (Authenticode, SHA-256 digests) with the maker's certificate, verifies the signature, and writes
# the signed file with its SHA-256 checksum file into build/release-windows/.
#
# Settings, from the environment:
#   KORVALIS_SIGN_PKCS12         the PKCS#12 file holding the code-signing certificate and its key
#   KORVALIS_SIGN_PASSWORD_FILE  a file whose first line is that file's password, or
#   KORVALIS_SIGN_PASSWORD       the password itself (handed on through a pipe, never an argument)
#   KORVALIS_SIGN_CA_FILE        the CA certificates the signature is verified against
#                                (default: the system's, /etc/ssl/certs/ca-certificates.crt)
#   KORVALIS_TIMESTAMP_URL       an RFC 3161 time-stamp server (default: none)
#   KORVALIS_RELEASE_DIR         where the files go (default: build/release-windows)
# Options:
#   --unsigned        build without a certificate: the file is written unsigned and says so
#   --prebuilt FILE   sign FILE, an installer just built from this commit, instead of building
set -euo pipefail
cd "$(dirname "$0")/../.."

fail() {
  echo "release: $*" >&2
  exit 1
}

unsigned=false
prebuilt=""
while (($# > 0)); do
  case $1 in
    --unsigned) unsigned=true ;;
    --prebuilt) prebuilt=${2:?--prebuilt needs a file}; shift ;;
    *) fail "unknown argument $1 (known: --unsigned, --prebuilt FILE)" ;;
  esac
  shift
done

# The password leaves the environment at once: no child of this script inherits it.
password=${KORVALIS_SIGN_PASSWORD:-}
unset KORVALIS_SIGN_PASSWORD
pkcs12=${KORVALIS_SIGN_PKCS12:-}
password_file=${KORVALIS_SIGN_PASSWORD_FILE:-}
ca_file=${KORVALIS_SIGN_CA_FILE:-/etc/ssl/certs/ca-certificates.crt}
timestamp_url=${KORVALIS_TIMESTAMP_URL:-}
out_dir=${KORVALIS_RELEASE_DIR:-build/release-windows}

# Every setting is checked before the build, which takes minutes.
if [[ -z $pkcs12 ]]; then
  [[ $unsigned == true ]] ||
    fail "nothing signed: KORVALIS_SIGN_PKCS12 names no certificate. Set it to your PKCS#12 file" \
      "(see README, Windows), or pass --unsigned for an unsigned build."
else
  [[ $unsigned == false ]] || fail "--unsigned and KORVALIS_SIGN_PKCS12 contradict each other"
  [[ -r $pkcs12 ]] || fail "KORVALIS_SIGN_PKCS12: cannot read $pkcs12"
  [[ -z $password_file || -r $password_file ]] ||
    fail "KORVALIS_SIGN_PASSWORD_FILE: cannot read $password_file"
  [[ -r $ca_file ]] || fail "KORVALIS_SIGN_CA_FILE: cannot read $ca_file"
  command -v osslsigncode >/dev/null || fail "osslsigncode is missing: run scripts/windows/setup.sh"
fi
[[ -z $prebuilt || -f $prebuilt ]] || fail "--prebuilt: no file $prebuilt"

work=$(mktemp -d /tmp/korvalis-release-XXXXXX)
trap 'rm -rf "$work"' EXIT
chmod 700 "$work"

# The shipping preset's build, in a folder of its own that starts empty.
build_installer() {
  local build_dir=$out_dir/build
  bash scripts/windows/setup.sh
  local prefix webview2_include
  prefix=$(bash scripts/windows/build-third-party.sh | tail -n 1)
  webview2_include=$(bash scripts/windows/fetch-webview2-sdk.sh | tail -n 1)
  echo "== clean build of the shipping installer in $build_dir"
  rm -rf "$build_dir"
  cmake --preset windows-release -B "$build_dir" -DKORVALIS_MINGW_PREFIX="$prefix" \
    -DKORVALIS_WEBVIEW2_INCLUDE="$webview2_include" >"$work/configure.log" 2>&1 ||
    { cat "$work/configure.log" >&2; fail "configuring the build failed"; }
  cmake --build "$build_dir" -j "${KORVALIS_JOBS:-2}" --target korvalis_installer ||
    fail "the build failed"
  cp "$build_dir/korvalis_installer.exe" "$work/unsigned.exe"
}

# osslsigncode reads the password from a file: the maker's file as it is, or a pipe that the
# shell's own printf fills, so the password is in no argument list and on no disk.
sign_installer() {
  local arguments=(sign -pkcs12 "$pkcs12" -h sha256 -n korvalis_installer
    -in "$work/unsigned.exe" -out "$work/signed.exe")
  [[ -n $timestamp_url ]] && arguments+=(-ts "$timestamp_url")
  local status=0
  if [[ -n $password_file ]]; then
    osslsigncode "${arguments[@]}" -readpass "$password_file" >"$work/sign.log" 2>&1 || status=$?
  elif [[ -n $password ]]; then
    osslsigncode "${arguments[@]}" -readpass <(printf '%s' "$password") >"$work/sign.log" 2>&1 ||
      status=$?
  else
    osslsigncode "${arguments[@]}" >"$work/sign.log" 2>&1 </dev/null || status=$?
  fi
  if ((status != 0)); then
    cat "$work/sign.log" >&2
    fail "signing failed (osslsigncode, exit $status)"
  fi
  [[ -n $timestamp_url ]] ||
    echo "release: no time-stamp server set (KORVALIS_TIMESTAMP_URL): the signature carries no" \
      "time stamp and stops being valid when the certificate expires" >&2
}

verify_signature() {
  if ! osslsigncode verify -in "$work/signed.exe" -CAfile "$ca_file" >"$work/verify.log" 2>&1; then
    cat "$work/verify.log" >&2
    fail "the signature does not verify against $ca_file"
  fi
  echo "== signature verified against $ca_file"
}

if [[ -n $prebuilt ]]; then
  cp "$prebuilt" "$work/unsigned.exe"
else
  build_installer
fi

mkdir -p "$out_dir"
name=korvalis_installer.exe
if [[ $unsigned == true ]]; then
  echo "release: unsigned build, as asked: nothing is signed" >&2
  cp "$work/unsigned.exe" "$work/release.exe"
else
  echo "== signing with $pkcs12"
  sign_installer
  verify_signature
  cp "$work/signed.exe" "$work/release.exe"
fi
mv "$work/release.exe" "$out_dir/$name"
(cd "$out_dir" && sha256sum "$name" >"$name.sha256")

echo "file:    $out_dir/$name"
echo "size:    $(stat -c %s "$out_dir/$name") bytes"
echo "SHA-256: $(cut -d' ' -f1 "$out_dir/$name.sha256") ($out_dir/$name.sha256)"
