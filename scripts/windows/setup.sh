#!/usr/bin/env bash
# Installs what the Windows cross build and its Wine tests need, from Debian's packages, and a
# source entry for the archive the machine already uses; does nothing that is already done.
set -euo pipefail

packages=(
  cmake ninja-build pkg-config zstd dpkg-dev
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 libz-mingw-w64-dev
  nlohmann-json3-dev googletest
  wine wine64 xvfb
  osslsigncode openssl
  # libsodium's Debian source comes without its generated configure script
  autoconf automake libtool
  # signs the demo bundle for the signed installation under Wine
  minisign
)

source "$(dirname "$0")/../lib/packages.sh"
ensure_packages "${packages[@]}"
export DEBIAN_FRONTEND=noninteractive
updated=false

# apt-get source needs deb-src entries: the same archives and suites as the binary entries.
source_list=/etc/apt/sources.list.d/korvalis-deb-src.sources
if [[ ! -f "$source_list" ]] && ! apt-get source --print-uris zstd >/dev/null 2>&1; then
  {
    for file in /etc/apt/sources.list.d/*.sources; do
      [[ -f "$file" ]] || continue
      sed -n -e 's/^Types:.*\bdeb\b.*$/Types: deb-src/' -e '/^#/d' -e p "$file"
      echo
    done
  } >"$source_list.tmp"
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [[ -f "$file" ]] || continue
    # One-line entries become deb822 stanzas: deb [options] URI SUITE COMPONENTS...
    sed -n -E 's/^deb[[:space:]]+(\[[^]]*\][[:space:]]+)?//p' "$file" |
      while read -r uri suite components; do
        printf 'Types: deb-src\nURIs: %s\nSuites: %s\nComponents: %s\n\n' \
          "$uri" "$suite" "$components"
      done >>"$source_list.tmp"
  done
  mv "$source_list.tmp" "$source_list"
  updated=false
fi
if [[ $updated == false ]] && ! apt-get source --print-uris zstd >/dev/null 2>&1; then
  apt-get update -qq
fi
