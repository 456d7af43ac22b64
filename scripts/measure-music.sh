#!/usr/bin/env bash
# Builds the demo, plays it headless on the Gravis UltraSound (the first menu
# entry) into a WAV file with its trace, and prints the music's listening
# figures (tools/music/measure_music.cpp). The render and the trace stay in
# OUT (default build/music-measure/) for listening.
#   scripts/measure-music.sh [OUT]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
out=${1:-$build/music-measure}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build "$build" -j"$(nproc)" --target veldra measure_music music_data driver_data archive_data > /dev/null
mkdir -p "$out"
out=$(cd "$out" && pwd)
(cd "$build/demo" && ./veldra --headless --keys "70:Enter" --wav "$out/gus.wav" --trace "$out/trace.txt" > /dev/null)
"$build/tools/music/measure_music" "$out/gus.wav" --trace "$out/trace.txt"
