#!/usr/bin/env bash
# Builds the demo for web browsers: build-web/site/ is a folder that any
# static web server can serve (index.html, the page's scripts, one
# WebAssembly module holding both programs, the data files).
#
#   scripts/web-build.sh            # installs what is missing, builds
#   WEB_BUILD_DIR=... NATIVE_BUILD_DIR=... WERROR=ON scripts/web-build.sh
#
# Everything it fetches stays inside the build tree: Debian's source
# packages of zlib, libpng and libopenmpt (compiled with emscripten by the
# web build's CMake) and nothing else. The data files come from the native
# build's generators.
set -euo pipefail
cd "$(dirname "$0")/.."
web=$(realpath -m "${WEB_BUILD_DIR:-build-web}")
native=$(realpath -m "${NATIVE_BUILD_DIR:-build}")
jobs=$(nproc)

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
apt_install() {
  "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 \
    install -y -qq --no-install-recommends "$@"
}

# The native build's packages, then the web toolchain. node and npm count
# when present under any name (a node from elsewhere is left alone).
scripts/deps.sh
packages=(emscripten binaryen wabt dpkg-dev brotli chromium googletest)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
command -v node > /dev/null || missing+=(nodejs)
command -v npm > /dev/null || missing+=(npm)
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  apt_install "${missing[@]}"
fi

# emcc runs its JavaScript parts on node with Debian's own node modules.
export NODE_PATH=/usr/share/nodejs

# Debian's source packages of the libraries (a deb-src entry is added when
# apt knows none).
third_party=$web/third-party
if ! ls -d "$third_party"/zlib-*/ "$third_party"/libpng1.6-*/ "$third_party"/libopenmpt-*/ > /dev/null 2>&1; then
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

# The data files, made by the native generators.
cmake -S . -B "$native" -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build "$native" -j"$jobs" --target archive_data music_data driver_data

emcmake cmake -S . -B "$web" -DCMAKE_BUILD_TYPE=Release -DVELDRA_WERROR="${WERROR:-OFF}" \
  -DVELDRA_WEB_ZLIB_SOURCE="${zlib_src%/}" -DVELDRA_WEB_PNG_SOURCE="${png_src%/}" \
  -DVELDRA_WEB_OPENMPT_SOURCE="${openmpt_src%/}" \
  -DVELDRA_WEB_DATA_DIR="$native/demo" > /dev/null
cmake --build "$web" -j"$jobs"
echo "web-build: the page is in $web/site/ (serve it, e.g. python3 -m http.server -d $web/site)"
