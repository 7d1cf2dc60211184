#!/usr/bin/env bash
# Fetches the pinned WebView2 SDK package with the machine's dotnet client, checks the package
# file against the SHA-512 kept here, and caches its native headers outside the repository.
# Prints the include folder (holding WebView2.h) as its last line.
set -euo pipefail

package=Microsoft.Web.WebView2
version=1.0.3719.77
sha512=0a9abb1068228e208dd258354654d9b99711933ca8fd4494f5c1093123e1e851b83cb8e64c4a49e4d2ae26a434e8e36755501109c4cb7f7d488e3845254ac0a7

cache=${KORVALIS_MINGW_CACHE:-/var/cache/korvalis-mingw}
target=$cache/webview2-sdk-$version

log() { echo "== $*" >&2; }

if [[ ! -f $target/ready ]]; then
  command -v dotnet >/dev/null || { log "the dotnet client is missing"; exit 1; }
  export DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1
  log "fetching $package $version"
  work=$(mktemp -d /tmp/korvalis-webview2-sdk-XXXXXX)
  trap 'rm -rf "$work"' EXIT
  # A project that only downloads the package; the client's own framework needs no other package.
  framework=net$(dotnet --version | cut -d. -f1).0
  cat >"$work/fetch.csproj" <<EOF
<Project Sdk="Microsoft.NET.Sdk">
  <PropertyGroup><TargetFramework>$framework</TargetFramework></PropertyGroup>
  <ItemGroup><PackageDownload Include="$package" Version="[$version]" /></ItemGroup>
</Project>
EOF
  dotnet restore "$work/fetch.csproj" --packages "$work/packages" >"$work/restore.log" 2>&1 ||
    { cat "$work/restore.log" >&2; exit 1; }
  unpacked=$work/packages/${package,,}/$version
  nupkg=$unpacked/${package,,}.$version.nupkg
  actual=$(sha512sum "$nupkg" | cut -d' ' -f1)
  if [[ $actual != "$sha512" ]]; then
    log "$package $version: SHA-512 $actual, expected $sha512"
    exit 1
  fi
  rm -rf "$target" && mkdir -p "$target"
  cp "$nupkg" "$target/"
  # WebView2.h only: the options header beside it needs the MSVC-only WRL.
  mkdir -p "$target/include"
  cp "$unpacked/build/native/include/WebView2.h" "$target/include/"
  cp "$unpacked/LICENSE.txt" "$target/"
  touch "$target/ready"
fi
echo "$target/include"
