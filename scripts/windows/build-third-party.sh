#!/usr/bin/env bash
# Cross-builds the Windows third-party libraries into a prefix cached outside the repository:
# zstd, libdeflate, bzip2, xz (liblzma), libarchive and libsodium from Debian's source packages,
# GoogleTest from Debian's googletest, nlohmann-json's headers as they are. The prefix is keyed by
# every Debian version that goes into it (and by this script), so a new version rebuilds it.
# Prints the prefix as its last line.
set -euo pipefail

repo=$(cd "$(dirname "$0")/../.." && pwd)
cache=${KORVALIS_MINGW_CACHE:-/var/cache/korvalis-mingw}
jobs=${KORVALIS_JOBS:-2}
toolchain=$repo/cmake/toolchains/mingw-w64-x86_64.cmake
triple=x86_64-w64-mingw32
source_packages=(libzstd libdeflate bzip2 xz-utils libarchive libsodium)

log() { echo "== $*" >&2; }

# A section per function and datum, as in our own shipping build, so that the installer's link
# (--gc-sections) drops the data it does not reach (GNU ld for Windows keeps every function that
# has unwind data). The decoders on the unpacking's hot path keep their speed; those of the rare
# BZIP2, LZMA and PPMd entries are built for size, and with their intermediate code beside the
# machine code, so that the shipping installer's link-time optimisation drops the functions it
# never reaches (bzip2's compressor, libarchive's ACLs), which the linker alone keeps. Builds
# without link-time optimisation (the tests) link the machine code as before.
sections="-ffunction-sections -fdata-sections"
for_speed="-O2 -DNDEBUG $sections"
for_size="-Os -DNDEBUG $sections -flto -ffat-lto-objects"

# One build at a time per cache: two runs at once would spoil each other's prefix.
mkdir -p "$cache"
exec 9>"$cache/lock"
flock 9

installed_version() { dpkg-query -W -f='${Version}' "$1"; }

# The version `apt-get source` would fetch, read from the local lists without downloading.
candidate_version() {
  apt-get source --print-uris "$1" 2>/dev/null |
    sed -n "s/^'[^']*' $1_\(.*\)\.dsc .*/\1/p" | head -n 1
}

# Fetching from the release suites only: a security archive may not hold every file of a fix.
release_only_apt() {
  local config=$cache/apt-release
  if [[ ! -f $config/ready ]]; then
    mkdir -p "$config/lists/partial" "$config/sources"
    # The machine's deb822 entries as source entries, without the security suites.
    awk 'BEGIN { RS = ""; ORS = "\n\n" } /-security/ { next }
         { sub(/Types:[^\n]*/, "Types: deb-src"); print }' \
      $(find /etc/apt/sources.list.d -name '*.sources' ! -name korvalis-deb-src.sources) \
      >"$config/sources/release.sources"
    apt-get -qq -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$config/sources" \
      -o Dir::State::Lists="$config/lists" update
    touch "$config/ready"
  fi
  apt-get -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$config/sources" \
    -o Dir::State::Lists="$config/lists" "$@"
}

# Unpacks the source package into $cache/src/PACKAGE_VERSION/tree (once) and prints that path.
fetch_source() {
  local package=$1 version=$2
  local target=$cache/src/${package}_$version
  if [[ ! -f $target/ready ]]; then
    log "fetching the source of $package $version"
    rm -rf "$target" && mkdir -p "$target/download"
    if ! (cd "$target/download" && apt-get source -qq "$package=$version" >/dev/null 2>&1); then
      log "$package $version cannot be fetched whole; taking the release suite's version"
      rm -rf "$target/download" && mkdir -p "$target/download"
      (cd "$target/download" && release_only_apt source -qq "$package" >/dev/null 2>&1)
    fi
    local tree
    tree=$(find "$target/download" -mindepth 1 -maxdepth 1 -type d | head -n 1)
    mv "$tree" "$target/tree"
    basename "$(ls "$target"/download/*.dsc)" .dsc >"$target/fetched"
    rm -rf "$target/download"
    touch "$target/ready"
  fi
  echo "$target/tree"
}

# cmake_for_windows SOURCE BUILD CFLAGS [ARGS...]: CFLAGS replace the Release build's own.
cmake_for_windows() {
  local source=$1 build=$2 flags=$3
  shift 3
  cmake -S "$source" -B "$build" -G Ninja -Wno-dev \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DKORVALIS_MINGW_PREFIX="$stage" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS_RELEASE="$flags" -DCMAKE_CXX_FLAGS_RELEASE="$flags" \
    -DCMAKE_INSTALL_PREFIX="$stage" "$@" >"$build.log" 2>&1 ||
    { cat "$build.log" >&2; return 1; }
}

# At its own -O3 (at -O2 it decodes a fifth slower), with one Huffman decoder and one sequence
# decoder, not a choice of two each and a second copy of each compiled for BMI2 behind a run-time
# switch: measured, the single ones decode within 3 % of the full set.
build_zstd() {
  local work=$1/zstd
  local decoder="-DDYNAMIC_BMI2=0 -DHUF_FORCE_DECOMPRESS_X1 -DZSTD_FORCE_DECOMPRESS_SEQUENCES_SHORT"
  cmake_for_windows "$(fetch_source libzstd "${versions[libzstd]}")/build/cmake" "$work" \
    "-O3 -DNDEBUG $sections $decoder" \
    -DZSTD_BUILD_PROGRAMS=OFF -DZSTD_BUILD_SHARED=OFF -DZSTD_BUILD_STATIC=ON \
    -DZSTD_BUILD_TESTS=OFF -DZSTD_LEGACY_SUPPORT=OFF -DZSTD_MULTITHREAD_SUPPORT=OFF
  cmake --build "$work" -j "$jobs" >/dev/null
  cmake --install "$work" >/dev/null
}

# Writes a .pc file for a static library that its source does not describe for this build.
write_pc() {
  local name=$1 description=$2 version=$3 library=$4
  mkdir -p "$stage/lib/pkgconfig"
  {
    echo "prefix=$stage"
    echo "libdir=\${prefix}/lib"
    echo "includedir=\${prefix}/include"
    echo "Name: $name"
    echo "Description: $description"
    echo "Version: $version"
    echo "Libs: -L\${libdir} -l$library"
    echo "Cflags: -I\${includedir}"
  } >"$stage/lib/pkgconfig/$name.pc"
}

# The library's own Makefile cannot cross-build in 1.14; its sources compile as they are.
build_libdeflate() {
  local work=$1/libdeflate source
  source=$(fetch_source libdeflate "${versions[libdeflate]}")
  mkdir -p "$work" "$stage/lib" "$stage/include"
  for file in "$source"/lib/*.c "$source"/lib/x86/*.c; do
    "$triple-gcc-posix" $for_speed -std=c99 -I"$source" -c "$file" -o "$work/$(basename "$file" .c).o"
  done
  "$triple-ar" rcs "$stage/lib/libdeflate.a" "$work"/*.o
  cp "$source/libdeflate.h" "$stage/include/"
  write_pc libdeflate "whole-buffer DEFLATE library" "${versions[libdeflate]%%-*}" deflate
}

build_bzip2() {
  local work=$1/bzip2 source
  source=$(fetch_source bzip2 "${versions[bzip2]}")
  mkdir -p "$work" "$stage/lib" "$stage/include"
  for part in blocksort huffman crctable randtable compress decompress bzlib; do
    "$triple-gcc-posix" $for_size -c "$source/$part.c" -o "$work/$part.o"
  done
  "$triple-ar" rcs "$stage/lib/libbz2.a" "$work"/*.o
  cp "$source/bzlib.h" "$stage/include/"
  write_pc bzip2 "bzip2 compression library" "${versions[bzip2]%%-*}" bz2
}

build_xz() {
  local work=$1/xz source
  source=$(fetch_source xz-utils "${versions[xz-utils]}")
  cmake_for_windows "$source" "$work" "$for_size" -DBUILD_SHARED_LIBS=OFF -DENABLE_NLS=OFF
  cmake --build "$work" -j "$jobs" --target liblzma >/dev/null
  mkdir -p "$stage/lib" "$stage/include"
  cp "$(find "$work" -name 'liblzma.a' | head -n 1)" "$stage/lib/liblzma.a"
  cp -r "$source/src/liblzma/api/lzma.h" "$source/src/liblzma/api/lzma" "$stage/include/"
  write_pc liblzma "LZMA compression library" "${versions[xz-utils]%%-*}" lzma
}

# The ZIP reader leaves BZIP2, LZMA and PPMd entries to libarchive; everything else stays out,
# bcrypt included.
build_libarchive() {
  local work=$1/libarchive source
  source=$(fetch_source libarchive "${versions[libarchive]}")
  local disabled=(MBEDTLS NETTLE OPENSSL LIBB2 LZ4 LZO LIBXML2 EXPAT PCREPOSIX LIBGCC
    CNG TAR CPIO CAT XATTR ACL ICONV TEST INSTALL WERROR)
  local options=()
  for option in "${disabled[@]}"; do options+=("-DENABLE_$option=OFF"); done
  # Windows has no symbol visibility: the check passes, yet every annotated function would warn
  # again at the installer's link-time optimisation.
  cmake_for_windows "$source" "$work" "$for_size" "${options[@]}" -DPOSIX_REGEX_LIB=NONE \
    -DHAVE_VISIBILITY_ATTR=OFF
  cmake --build "$work" -j "$jobs" --target archive_static >/dev/null
  mkdir -p "$stage/lib/pkgconfig" "$stage/include"
  cp "$source/libarchive/archive.h" "$source/libarchive/archive_entry.h" "$stage/include/"
  cp "$(find "$work" -name 'libarchive*.a' | head -n 1)" "$stage/lib/libarchive.a"
  sed -e "s|^prefix=.*|prefix=$stage|" "$work/build/pkgconfig/libarchive.pc" \
    >"$stage/lib/pkgconfig/libarchive.pc"
}

# The bundle's SHA-256 and signature checks. The minimal build keeps SHA-256, BLAKE2b and Ed25519
# verification and drops what the installer never calls; without the stack protector's runtime,
# which mingw-w64 would need as an extra library.
build_libsodium() {
  local work=$1/libsodium source
  source=$(fetch_source libsodium "${versions[libsodium]}")
  # Debian's source is the project's tree without a generated configure script.
  mkdir -p "$work"
  cp -a "$source/." "$work/"
  # sodium_init() picks the fastest code of each primitive with several, and so links them all
  # (Argon2, Poly1305, X25519 with Ed25519's 30 KB signing table, ChaCha20, Salsa20); only
  # BLAKE2b's pick stays. The others keep the portable code they start with, should they be called.
  local core=$work/src/libsodium/sodium/core.c
  local unused='pwhash_argon2|onetimeauth_poly1305|scalarmult_curve25519|stream_chacha20|stream_salsa20'
  sed -i -E "/^ *_crypto_($unused)_pick_best_implementation\(\);$/d" "$core"
  if [[ $(grep -c '_pick_best_implementation();' "$core") != 1 ]] ||
    ! grep -q '_crypto_generichash_blake2b_pick_best_implementation();' "$core"; then
    echo "libsodium's sodium_init() is not as expected: $core" >&2
    return 1
  fi
  (cd "$work" && autoreconf -fi && ./configure --host="$triple" --prefix="$stage" \
    --enable-minimal --disable-shared --enable-static --disable-ssp CC="$triple-gcc-posix" \
    CFLAGS="-O2 $sections") >"$work.log" 2>&1 || { tail -n 50 "$work.log" >&2; return 1; }
  make -C "$work" -j "$jobs" >>"$work.log" 2>&1 || { tail -n 50 "$work.log" >&2; return 1; }
  make -C "$work" install >>"$work.log" 2>&1 || { tail -n 50 "$work.log" >&2; return 1; }
  rm -f "$stage"/lib/libsodium.la
}

build_googletest() {
  local work=$1/googletest
  cmake_for_windows /usr/src/googletest "$work" "-O3 -DNDEBUG" -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON
  cmake --build "$work" -j "$jobs" >/dev/null
  cmake --install "$work" >/dev/null
}

# Header-only: the headers and the package files, whose prefix follows their own location.
copy_nlohmann_json() {
  mkdir -p "$stage/include" "$stage/share/cmake"
  cp -r /usr/include/nlohmann "$stage/include/"
  cp -r /usr/share/cmake/nlohmann_json "$stage/share/cmake/"
}

declare -A versions
for package in "${source_packages[@]}"; do
  versions[$package]=$(candidate_version "$package")
  [[ -n ${versions[$package]} ]] || { echo "no source of $package: run scripts/windows/setup.sh" >&2; exit 1; }
done
key_text="$(declare -p versions)
googletest $(installed_version googletest)
nlohmann-json3-dev $(installed_version nlohmann-json3-dev)
g++-mingw-w64-x86-64-posix $(installed_version g++-mingw-w64-x86-64-posix)
mingw-w64-x86-64-dev $(installed_version mingw-w64-x86-64-dev)
libz-mingw-w64-dev $(installed_version libz-mingw-w64-dev)
$(sha256sum "$0" "$toolchain" | cut -d' ' -f1)"
key=$(sha256sum <<<"$key_text" | cut -c1-16)
prefix=$cache/prefix-$key

if [[ ! -f $prefix/complete ]]; then
  stage=$prefix.partial
  work=$cache/work-$key
  rm -rf "$stage" "$work" && mkdir -p "$stage" "$work"
  log "building the Windows third-party libraries into $prefix"
  build_zstd "$work"
  build_libdeflate "$work"
  build_bzip2 "$work"
  build_xz "$work"
  build_libarchive "$work"
  build_libsodium "$work"
  build_googletest "$work"
  copy_nlohmann_json
  # The prefix moves into place whole: paths inside it are rewritten from the stage's name.
  grep -rl --null --include='*.pc' --include='*.cmake' "$stage" "$stage" | xargs -0 -r sed -i "s|$stage|$prefix|g"
  { echo "$key_text"; echo "fetched:"; for package in "${source_packages[@]}"; do
    cat "$cache/src/${package}_${versions[$package]}/fetched"; done; } >"$stage/versions"
  touch "$stage/complete"
  rm -rf "$prefix" && mv "$stage" "$prefix"
  rm -rf "$work"
  find "$cache" -mindepth 1 -maxdepth 1 -name 'prefix-*' ! -name "prefix-$key" -exec rm -rf {} +
fi
ln -sfn "$prefix" "$cache/current"
echo "$prefix"
