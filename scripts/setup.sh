#!/usr/bin/env bash
# Installs what building, running and testing need, from Debian's packages and npm; does nothing
# that is already done.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  # build
  g++ cmake ninja-build pkg-config zstd
  libwebkit2gtk-4.1-dev libgtk-3-dev libcurl4-openssl-dev libarchive-dev libdeflate-dev libzstd-dev
  zlib1g-dev nlohmann-json3-dev
  libssl-dev libsodium-dev
  # the compiler cache every build goes through (cmake/compiler_cache.cmake)
  ccache
  # tests
  googletest libgtest-dev libgmock-dev libcpp-httplib-dev openssl zip unzip libarchive-tools
  # keys and signatures for the bundle's signature checks
  minisign
  # fuzzing: libFuzzer and the sanitizer runtimes (clang 16 is the first with what
  # libstdc++'s <expected> needs)
  clang-16 libclang-rt-16-dev
  # the real window (WebKit needs Mesa's EGL even without a GPU; a window manager for minimising)
  libgl1-mesa-dri xvfb xauth xdotool imagemagick x11-utils openbox
  # the page in a browser
  chromium
)

source scripts/lib/packages.sh
ensure_packages "${packages[@]}"

# The compiler cache's folder, with its size cap in its own configuration as well, so that ccache
# run by hand there (ccache -s, a clean-up) keeps it too.
ccache_dir=${KORVALIS_CCACHE_DIR:-/var/cache/korvalis-ccache}
mkdir -p "$ccache_dir"
[[ -f $ccache_dir/ccache.conf ]] || echo "max_size = 5G" >"$ccache_dir/ccache.conf"

# Page tests use the locked playwright-core with Debian's Chromium; no browser is downloaded.
if [[ ! -d node_modules/playwright-core ]] || [[ package-lock.json -nt node_modules/.package-lock.json ]]; then
  npm ci --no-audit --no-fund --loglevel=error
fi

# PowerShell 7 runs the product's scripts in the tests: the NuGet global tool, with the machine's
# dotnet client (as for the WebView2 SDK), into ~/.dotnet/tools/pwsh.
powershell_version=7.6.9
if [[ ! -d "$HOME/.dotnet/tools/.store/powershell/$powershell_version" ]]; then
  command -v dotnet >/dev/null || { echo "setup: the dotnet client is missing" >&2; exit 1; }
  if [[ -d "$HOME/.dotnet/tools/.store/powershell" ]]; then
    dotnet tool update --global PowerShell --version "$powershell_version" --allow-downgrade \
      >/dev/null
  else
    dotnet tool install --global PowerShell --version "$powershell_version" >/dev/null
  fi
fi
