#!/usr/bin/env bash
# The release command end to end with a throw-away CA and code-signing certificate: it signs this
# build's installers, the signatures verify and break with one flipped byte, the password shows
# nowhere, and the signed installers still work under Wine (run by scripts/windows/test.sh).
# Arguments: the source folder, the shipping installer, the test build's installer, and the
# Windows test programs windows_test, installer_test and webview2_shell_test.
set -uo pipefail
repo=$1 shipping=$2 dev_installer=$3 windows_test=$4 installer_test=$5 shell_test=$6

work=$(mktemp -d /tmp/korvalis-release-test-XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
pass() { echo "ok: $1"; }
fail() {
  echo "FAILED: $1" >&2
  failures=$((failures + 1))
}
check() {
  local what=$1
  shift
  if "$@"; then pass "$what"; else fail "$what"; fi
}

# A CA, a code-signing certificate it issued, and the two in a PKCS#12 file under a password.
password="test pass $RANDOM$RANDOM"
make_certificates() {
  local dir=$work/pki
  mkdir -p "$dir"
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$dir/ca.key" -out "$dir/ca.pem" -days 2 \
    -subj "/CN=KORVALIS Test CA" -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null &&
    openssl req -newkey rsa:2048 -nodes -keyout "$dir/signer.key" -out "$dir/signer.csr" \
      -subj "/CN=KORVALIS Test Signer" 2>/dev/null &&
    printf '%s\n' "basicConstraints=CA:FALSE" "keyUsage=critical,digitalSignature" \
      "extendedKeyUsage=codeSigning" >"$dir/signer.ext" &&
    openssl x509 -req -in "$dir/signer.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca.key" \
      -CAcreateserial -days 2 -extfile "$dir/signer.ext" -out "$dir/signer.pem" 2>/dev/null &&
    printf '%s\n' "$password" >"$dir/password" &&
    openssl pkcs12 -export -in "$dir/signer.pem" -inkey "$dir/signer.key" \
      -certfile "$dir/ca.pem" -passout "file:$dir/password" -out "$dir/signer.p12"
}
make_certificates || { echo "cannot make the test certificates" >&2; exit 1; }
ca=$work/pki/ca.pem

# osslsigncode first on PATH records its arguments, its environment and the process table.
mkdir -p "$work/bin"
real_osslsigncode=$(command -v osslsigncode)
cat >"$work/bin/osslsigncode" <<EOF
#!/bin/bash
{ printf '%s\n' "\$@"; tr '\0' '\n' </proc/\$\$/environ; ps -eo args; } >>"$work/seen"
exec "$real_osslsigncode" "\$@"
EOF
chmod +x "$work/bin/osslsigncode"

# release DIR [ARGS...]: the release command into DIR with the settings already exported.
release() {
  local dir=$1
  shift
  PATH=$work/bin:$PATH KORVALIS_RELEASE_DIR=$dir KORVALIS_SIGN_CA_FILE=$ca \
    bash "$repo/scripts/windows/release.sh" "$@" >"$dir.log" 2>&1
}
verifies() { osslsigncode verify -in "$1" -CAfile "$ca" >/dev/null 2>&1; }

echo "== signing the shipping installer, the password from the environment"
signed=$work/env/korvalis_installer.exe
KORVALIS_SIGN_PKCS12=$work/pki/signer.p12 KORVALIS_SIGN_PASSWORD=$password \
  release "$work/env" --prebuilt "$shipping"
check "the release command signs and verifies" test $? -eq 0
check "it prints the file, its size and its checksum" \
  grep -q "^size: *$(stat -c %s "$signed" 2>/dev/null) bytes" "$work/env.log"
check "it says the signature carries no time stamp" grep -q "carries no time stamp" "$work/env.log"
check "the checksum file matches" bash -c "cd '$work/env' && sha256sum --quiet -c korvalis_installer.exe.sha256"
check "the signature verifies against the test CA" verifies "$signed"
check "SHA-256 digests" bash -c "osslsigncode verify -in '$signed' -CAfile '$ca' 2>&1 | grep -qi 'sha256'"
check "the password is in no argument, environment, process table or output" \
  bash -c "! grep -qF -- '$password' '$work/seen' '$work/env.log'"
check "osslsigncode ran" test -s "$work/seen"

echo "== one flipped byte"
cp "$signed" "$work/flipped.exe"
offset=$(($(stat -c %s "$signed") / 2))
byte=$(od -An -tu1 -j "$offset" -N1 "$signed" | tr -d ' ')
printf "\\$(printf '%03o' $((byte ^ 0x01)))" | dd of="$work/flipped.exe" bs=1 seek="$offset" \
  conv=notrunc status=none
check "the flipped file differs" bash -c "! cmp -s '$signed' '$work/flipped.exe'"
check "verification fails on the flipped file" bash -c "! osslsigncode verify -in '$work/flipped.exe' -CAfile '$ca' >/dev/null 2>&1"

echo "== the test build's installer, the password from a file"
signed_dev=$work/file/korvalis_installer.exe
KORVALIS_SIGN_PKCS12=$work/pki/signer.p12 KORVALIS_SIGN_PASSWORD_FILE=$work/pki/password \
  release "$work/file" --prebuilt "$dev_installer"
check "signing with the password from a file" test $? -eq 0
check "that signature verifies" verifies "$signed_dev"

echo "== refusals"
KORVALIS_SIGN_PKCS12=$work/pki/signer.p12 KORVALIS_SIGN_PASSWORD=wrong \
  release "$work/wrong" --prebuilt "$shipping"
check "a wrong password fails" test $? -ne 0
check "... with osslsigncode's own words" grep -qi "pkcs#12\|pkcs12" "$work/wrong.log"
check "... and writes no file" test ! -e "$work/wrong/korvalis_installer.exe"
release "$work/none" --prebuilt "$shipping"
check "without a certificate setting it fails" test $? -ne 0
check "... saying that nothing is signed" grep -q "nothing signed" "$work/none.log"
check "... and writes no file" test ! -e "$work/none/korvalis_installer.exe"
release "$work/unsigned" --prebuilt "$shipping" --unsigned
check "an unsigned build when asked for" test $? -eq 0
check "... says it is unsigned" grep -q "unsigned build" "$work/unsigned.log"
check "... and is the build's file" cmp -s "$shipping" "$work/unsigned/korvalis_installer.exe"

# Under Wine: the Windows test programs against the signed files; each must run and pass a test.
under_wine() {
  local log=$work/wine-$RANDOM.log
  if ! wine "$@" >"$log" 2>&1 || ! grep -Eq '^\[  PASSED  \] [1-9][0-9]* test' "$log"; then
    cat "$log" >&2
    return 1
  fi
}

echo "== the signed installer under Wine"
export KORVALIS_TEST_INSTALLER=$signed
check "it starts, says the runtime is missing and ends with 101" \
  under_wine "$installer_test" "--gtest_filter=InstallerTest.WithoutRuntime*"
check "its version block, icons and manifest read back" \
  under_wine "$windows_test" "--gtest_filter=*WindowsResources*:*ResourceFile*"

echo "== a whole installation by the signed test build's installer under Wine"
export KORVALIS_TEST_INSTALLER=$signed_dev KORVALIS_TEST_KEEP_UNINSTALLER=$work/uninstall.exe
check "the installation leaves the installer whole as uninstall.exe" \
  under_wine "$shell_test" "--gtest_filter=*InstallationLeavesTheRunningInstaller*"
check "uninstall.exe's signature verifies" verifies "$work/uninstall.exe"
unset KORVALIS_TEST_INSTALLER KORVALIS_TEST_KEEP_UNINSTALLER

((failures == 0)) || { echo "$failures check(s) failed" >&2; exit 1; }
