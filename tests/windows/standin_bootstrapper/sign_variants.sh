#!/usr/bin/env bash
# The stand-in bootstrapper as a download may bring it: signed by "Microsoft Corporation" under a
# test root that the Wine prefix trusts, signed by another name under that root, signed by
# "Microsoft Corporation" under a root nobody trusts, and unsigned.
# Arguments: the stand-in program, the output folder (gets the four files and root.pem).
set -euo pipefail
program=$1 out=$2
work=$out/pki
rm -rf "$work"
mkdir -p "$work"

root() { # NAME FILE
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/$2.key" -out "$work/$2.pem" -days 30 \
    -subj "/CN=$1" -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
}
signer() { # NAME FILE ROOT
  openssl req -newkey rsa:2048 -nodes -keyout "$work/$2.key" -out "$work/$2.csr" \
    -subj "/C=US/O=$1/CN=$1" 2>/dev/null
  printf '%s\n' "basicConstraints=CA:FALSE" "keyUsage=critical,digitalSignature" \
    "extendedKeyUsage=codeSigning" >"$work/signer.ext"
  openssl x509 -req -in "$work/$2.csr" -CA "$work/$3.pem" -CAkey "$work/$3.key" \
    -CAcreateserial -days 30 -extfile "$work/signer.ext" -out "$work/$2.pem" 2>/dev/null
}
sign() { # SIGNER ROOT OUTPUT
  osslsigncode sign -certs "$work/$1.pem" -key "$work/$1.key" -ac "$work/$2.pem" -h sha256 \
    -in "$program" -out "$out/$3" >/dev/null
}

root "KORVALIS Test Root" trusted
root "KORVALIS Untrusted Root" untrusted
signer "Microsoft Corporation" microsoft trusted
signer "KORVALIS Test Publisher" other trusted
signer "Microsoft Corporation" stranger untrusted
rm -f "$out"/bootstrapper-*.exe
sign microsoft trusted bootstrapper-signed.exe
sign other trusted bootstrapper-other-signer.exe
sign stranger untrusted bootstrapper-untrusted-root.exe
cp "$program" "$out/bootstrapper-unsigned.exe"
cp "$work/trusted.pem" "$out/root.pem"
