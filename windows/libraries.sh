#!/usr/bin/env bash
# Builds the libraries the Windows programs link, all static, with the
# mingw-w64 toolchain (windows/mingw-w64.cmake), from Debian's source
# packages unpacked in SOURCES:
#
#   windows/libraries.sh SOURCES PREFIX JOBS
#
# zlib, libpng, SDL2, libopenmpt, x264 and FFmpeg (only what the capture
# and its tests use) go into PREFIX with their pkg-config files and
# licences (PREFIX/licenses/NAME/). Four chains build side by side, since
# the configure steps of SDL2 and FFmpeg run one check at a time:
# zlib -> libpng, SDL2, libopenmpt, x264 -> FFmpeg. Each writes a log in
# PREFIX.logs/; a failing one shows its end.
#
# scripts/windows-build.sh runs this once for each set of source versions
# and each version of this recipe (this file, the toolchain file and
# libopenmpt/CMakeLists.txt: the cache key).
set -euo pipefail
sources=$(realpath "$1")
prefix=$(realpath -m "$2")
jobs=$3
here=$(dirname "$(realpath "$0")")
toolchain=$here/mingw-w64.cmake
work=$prefix.work
logs=$prefix.logs
host=x86_64-w64-mingw32
rm -rf "$work" "$logs"
mkdir -p "$prefix" "$work" "$logs"

# Only the prefix's pkg-config files, never the build machine's.
export PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig PKG_CONFIG_PATH=
# No debugging symbols: the programs are shipped stripped.
export CFLAGS=-O2 CXXFLAGS=-O2

src() { ls -d "$sources/$1"-*/ | head -1; }

licence() {  # NAME FILE...: the library's licence texts, and Debian's copyright
  local name=$1 dir
  shift
  mkdir -p "$prefix/licenses/$name"
  for f in "$@"; do cp "$f" "$prefix/licenses/$name/"; done
  dir=$(dirname "$1")
  cp "$dir/debian/copyright" "$prefix/licenses/$name/debian-copyright"
}

cmake_library() {  # SOURCE BUILD OPTIONS...
  local source=$1 build=$2
  shift 2
  cmake -S "$source" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DVELDRA_WINDOWS_PREFIX="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" "$@"
  cmake --build "$build" -j"$jobs"
  cmake --install "$build"
}

zlib() {
  local s
  s=$(src zlib)
  cp -a "$s" "$work/zlib"
  (cd "$work/zlib" &&
    CHOST=$host CC=$host-gcc-posix AR=$host-ar RANLIB=$host-ranlib ./configure --static --prefix="$prefix" &&
    make -j"$jobs" libz.a && CHOST=$host make install)
  licence zlib "$s/LICENSE"
}

libpng() {
  local s
  s=$(src libpng1.6)
  cmake_library "$s" "$work/libpng" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
    -DZLIB_LIBRARY="$prefix/lib/libz.a" -DZLIB_INCLUDE_DIR="$prefix/include"
  licence libpng "$s/LICENSE"
}

sdl2() {
  local s
  s=$(src libsdl2)
  # The window, its renderers, audio and events; no game controllers,
  # sensors or the like, which the programs never open.
  cmake_library "$s" "$work/sdl2" -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL2_DISABLE_SDL2MAIN=ON \
    -DSDL2_DISABLE_UNINSTALL=ON -DSDL_JOYSTICK=OFF -DSDL_HAPTIC=OFF -DSDL_HIDAPI=OFF -DSDL_SENSOR=OFF \
    -DSDL_POWER=OFF -DSDL_LOCALE=OFF -DSDL_MISC=OFF -DSDL_VULKAN=OFF -DSDL_OPENGLES=OFF -DSDL_DISKAUDIO=OFF
  licence sdl2 "$s/LICENSE.txt"
}

libopenmpt() {
  local s
  s=$(src libopenmpt)
  # Only the library, with its own build's definitions and flags (-O2,
  # without NDEBUG), by windows/libopenmpt/CMakeLists.txt: one precompiled
  # header takes less than half the time of its own build. The module comes
  # from memory, so no other library's file formats are needed.
  cmake_library "$here/libopenmpt" "$work/libopenmpt" -DOPENMPT_SOURCE="$s" -DCMAKE_CXX_FLAGS_RELEASE=-O2
  licence libopenmpt "$s/LICENSE"
}

x264() {
  local s
  s=$(src x264)
  mkdir -p "$work/x264"
  # 8-bit pictures only; the library alone, with its assembly (nasm).
  (cd "$work/x264" &&
    "$s/configure" --host=$host --cross-prefix=$host- --prefix="$prefix" --enable-static --disable-cli \
      --bit-depth=8 --disable-opencl --disable-avs --disable-swscale --disable-lavf --disable-ffms \
      --disable-gpac --disable-lsmash &&
    make -j"$jobs" && make install)
  licence x264 "$s/COPYING"
}

ffmpeg() {
  local s
  s=$(src ffmpeg)
  mkdir -p "$work/ffmpeg"
  # What the capture writes (H.264 through libx264, AAC, FLAC; MP4 and
  # Matroska; resampling) and what its tests read back, nothing else: no
  # libraries found on their own, no network, no programs.
  (cd "$work/ffmpeg" &&
    "$s/configure" --prefix="$prefix" --target-os=mingw32 --arch=x86_64 --cross-prefix=$host- \
      --cc=$host-gcc-posix --cxx=$host-g++-posix --pkg-config=pkg-config --pkg-config-flags=--static \
      --enable-static --disable-shared --enable-gpl --disable-programs --disable-doc --disable-debug \
      --disable-autodetect --disable-network --disable-everything --disable-avdevice --disable-avfilter \
      --disable-swscale --disable-postproc --enable-libx264 --enable-encoder=libx264,aac,flac \
      --enable-decoder=h264,aac,flac --enable-parser=h264,aac,flac --enable-muxer=mp4,matroska \
      --enable-demuxer=mov,matroska --enable-protocol=file &&
    make -j"$jobs" && make install)
  licence ffmpeg "$s/COPYING.GPLv2" "$s/COPYING.LGPLv2.1" "$s/LICENSE.md"
}

chain() {  # NAME...: built one after another, each with its log
  for name in "$@"; do
    local start=$SECONDS
    if ! "$name" > "$logs/$name.log" 2>&1; then
      echo "windows-build: $name failed; the end of $logs/$name.log:" >&2
      tail -n 30 "$logs/$name.log" >&2
      return 1
    fi
    echo "windows-build: $name built in $((SECONDS - start)) s"
  done
}

pids=()
chain zlib libpng & pids+=($!)
chain sdl2 & pids+=($!)
chain libopenmpt & pids+=($!)
chain x264 ffmpeg & pids+=($!)
failed=0
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
[ $failed -eq 0 ] || exit 1
rm -rf "$work"
