#!/usr/bin/env bash
# Builds the demo for 64-bit Windows with Debian's mingw-w64 toolchain:
# build-windows/veldra-VERSION-windows-x64.zip holds veldra.exe, secret.exe
# (statically linked: no DLLs beyond Windows' own), the data files, the text
# font, a README.txt and every licence the programs carry.
#
#   scripts/windows-build.sh               # installs what is missing (as root, or with sudo), builds
#   scripts/windows-build.sh --no-install  # uses what is installed
#   WINDOWS_BUILD_DIR=... NATIVE_BUILD_DIR=... VELDRA_CACHE=... JOBS=N WERROR=ON scripts/windows-build.sh
#
# The libraries (SDL2, libopenmpt, zlib, libpng, x264, FFmpeg) are built
# from Debian's source packages (`apt-get source`) by windows/libraries.sh
# into a cache outside the build tree, VELDRA_CACHE (default
# ${XDG_CACHE_HOME:-~/.cache}/veldra), under a key made of their source
# versions, the compiler's and the build recipe; a later build with the same
# key builds none of them again. The data files, the icon and the text font
# come from the native build (NATIVE_BUILD_DIR, default build/), whose
# generators made them.
set -euo pipefail
cd "$(dirname "$0")/.."
install=1
case "${1:-}" in
  --no-install) install=0 ;;
  "") ;;
  *) echo "usage: scripts/windows-build.sh [--no-install]" >&2; exit 64 ;;
esac
win=$(realpath -m "${WINDOWS_BUILD_DIR:-build-windows}")
native=$(realpath -m "${NATIVE_BUILD_DIR:-build}")
cache=$(realpath -m "${VELDRA_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/veldra}")
jobs=${JOBS:-$(nproc)}
host=x86_64-w64-mingw32
start=$SECONDS

# The native build's packages, the cross compiler (POSIX threads), nasm for
# x264's assembly, dpkg-dev to unpack source packages, GoogleTest's sources
# for the tests.
if [ $install -eq 1 ]; then
  scripts/deps.sh
  scripts/install-packages.sh g++-mingw-w64-x86-64-posix nasm dpkg-dev googletest
  scripts/deb-src.sh
fi
for tool in $host-g++-posix $host-windres nasm dpkg-source; do
  command -v $tool > /dev/null || { echo "windows-build: $tool is missing (run without --no-install)" >&2; exit 69; }
done
[ -n "$(apt-cache showsrc zlib 2> /dev/null)" ] ||
  { echo "windows-build: apt knows no source packages (run without --no-install)" >&2; exit 69; }

# The key: the source package versions apt would fetch, the compiler and
# the mingw-w64 runtime, and the recipe.
libraries=(zlib libpng1.6 libsdl2 libopenmpt x264 ffmpeg)
key=$({
  for p in "${libraries[@]}"; do apt-get source --print-uris -qq "$p" | grep -o "[^/']*\.dsc'"; done
  $host-gcc-posix -dumpfullversion
  dpkg-query -W -f='${Version}\n' mingw-w64-x86-64-dev
  cat windows/libraries.sh windows/mingw-w64.cmake windows/libopenmpt/CMakeLists.txt
} | sha256sum | cut -c1-16)
prefix=$cache/windows-$key
mkdir -p "$cache"
(
  flock 9  # another build of the same key waits for this one
  if [ -e "$prefix/.complete" ]; then
    echo "windows-build: libraries from the cache, $prefix"
  else
    echo "windows-build: building the libraries into $prefix (a few minutes; logs in $prefix.logs)"
    rm -rf "$prefix" "$prefix.src"
    mkdir -p "$prefix.src"
    (cd "$prefix.src" && apt-get source -qq "${libraries[@]}" 2>&1 |
       grep -v -e "^W: Download is performed unsandboxed" -e "^dpkg-source: info" || true)
    windows/libraries.sh "$prefix.src" "$prefix" "$jobs"
    rm -rf "$prefix.src"
    touch "$prefix/.complete"
  fi
) 9> "$cache/windows-$key.lock"

# The data files, the icon and README.txt, made by the native generators.
cmake -S . -B "$native" -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build "$native" -j"$jobs" --target archive_data music_data driver_data icon_data windows_readme

# The native build's optimisation (-O2; GCC's -O3 warns falsely of an
# overflow in the gradient), without its debugging symbols: the zip's
# programs are stripped.
cmake -S . -B "$win" -DCMAKE_TOOLCHAIN_FILE="$PWD/windows/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DVELDRA_WINDOWS_PREFIX="$prefix" -DVELDRA_WINDOWS_NATIVE_DIR="$native" \
  -DVELDRA_WERROR="${WERROR:-OFF}" > /dev/null
cmake --build "$win" -j"$jobs"
echo "windows-build: $(ls "$win"/veldra-*-windows-x64.zip) in $((SECONDS - start)) s"
