#!/usr/bin/env bash
# Builds the demo for web browsers: build-web/site/ is a folder that any
# static web server can serve (index.html, the page's scripts, one
# WebAssembly module holding both programs, the data files).
#
#   scripts/web-build.sh              # installs what is missing, builds
#   scripts/web-build.sh --no-install # builds with what is there, or says what is missing
#   WEB_BUILD_DIR=... NATIVE_BUILD_DIR=... WERROR=ON JOBS=N scripts/web-build.sh
#
# What it installs (with root, or through sudo) is said first with apt's
# figures: on a fresh Debian 12, the native build's packages and the web
# toolchain (emscripten, binaryen, wabt, brotli, googletest; emscripten
# alone is about 110 MB to fetch and 800 MB on disk). Everything else it fetches stays inside the build
# tree: Debian's source packages of zlib, libpng and libopenmpt (compiled
# with emscripten by the web build's CMake), which need no root once a
# deb-src entry is there. The data files, the poster and the icons come
# from the native build.
set -euo pipefail
cd "$(dirname "$0")/.."
install=()
for arg in "$@"; do
  case $arg in
    --no-install) install=(--no-install) ;;
    *) echo "usage: scripts/web-build.sh [--no-install]" >&2; exit 64 ;;
  esac
done
web=$(realpath -m "${WEB_BUILD_DIR:-build-web}")
native=$(realpath -m "${NATIVE_BUILD_DIR:-build}")
jobs=${JOBS:-$(nproc)}

# The native build's packages, then the web toolchain. node and npm count
# when present under any name (a node from elsewhere is left alone), and so
# does an emcc on the PATH.
[ ${#install[@]} -gt 0 ] || scripts/deps.sh
emscripten=emscripten
command -v emcc > /dev/null && emscripten=cmd:emcc:emscripten
scripts/install-packages.sh "${install[@]}" "$emscripten" binaryen wabt dpkg-dev brotli googletest \
  cmd:node:nodejs cmd:npm:npm

# emcc runs its JavaScript parts on node with Debian's own node modules.
export NODE_PATH=/usr/share/nodejs

# Debian's source packages of the libraries (a deb-src entry is added when
# apt knows none).
third_party=$web/third-party
if ! ls -d "$third_party"/zlib-*/ "$third_party"/libpng1.6-*/ "$third_party"/libopenmpt-*/ > /dev/null 2>&1; then
  if [ -z "$(apt-cache showsrc zlib 2> /dev/null)" ] && [ ${#install[@]} -gt 0 ]; then
    echo "web-build: no deb-src entry for apt-get source, and --no-install given" >&2
    exit 1
  fi
  scripts/deb-src.sh
  rm -rf "$third_party"
  mkdir -p "$third_party"
  (cd "$third_party" && apt-get source -qq zlib libpng1.6 libopenmpt 2>&1 | grep -v "^W: Download is performed unsandboxed" || true)
fi
zlib_src=$(ls -d "$third_party"/zlib-*/ | head -1)
png_src=$(ls -d "$third_party"/libpng1.6-*/ | head -1)
openmpt_src=$(ls -d "$third_party"/libopenmpt-*/ | head -1)
for d in "$zlib_src" "$png_src" "$openmpt_src"; do
  [ -d "$d" ] || { echo "web-build: Debian sources missing in $third_party" >&2; exit 1; }
done

# The data files, made by the native generators, and the poster the demo
# itself takes of them.
cmake -S . -B "$native" -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build "$native" -j"$jobs" --target archive_data music_data driver_data icon_data veldra shot_sheet
scripts/web-poster.sh "$native" "$native/web-poster"

emcmake cmake -S . -B "$web" -DCMAKE_BUILD_TYPE=Release -DVELDRA_WERROR="${WERROR:-OFF}" \
  -DVELDRA_WEB_ZLIB_SOURCE="${zlib_src%/}" -DVELDRA_WEB_PNG_SOURCE="${png_src%/}" \
  -DVELDRA_WEB_OPENMPT_SOURCE="${openmpt_src%/}" \
  -DVELDRA_WEB_DATA_DIR="$native/demo" -DVELDRA_WEB_POSTER_DIR="$native/web-poster" \
  -DVELDRA_WEB_ICON_DIR="$native/dist/icons" -DVELDRA_WEB_URL="${WEB_URL:-}" > /dev/null
cmake --build "$web" -j"$jobs"
echo "web-build: the page is in $web/site/ (serve it, e.g. node tests/web/serve.mjs $web/site 8000)"
