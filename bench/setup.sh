#!/usr/bin/env bash
# Installs what building and running the benchmarks need, from Debian's packages; does nothing
# that is already done.
set -euo pipefail

packages=(
  # the product's build
  g++ cmake ninja-build pkg-config zstd zip
  libwebkit2gtk-4.1-dev libgtk-3-dev libcurl4-openssl-dev libarchive-dev nlohmann-json3-dev
  libssl-dev libcpp-httplib-dev libdeflate-dev libsodium-dev
  # the bundle generator
  zlib1g-dev libzstd-dev
  # baselines and measuring; the signed run's key and signature
  curl libarchive-tools unzip time minisign
  # the windows (WebKit needs Mesa's EGL even without a GPU)
  libgl1-mesa-dri xvfb xauth
)

source "$(dirname "$0")/../scripts/lib/packages.sh"
ensure_packages "${packages[@]}"
