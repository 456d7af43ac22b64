#!/usr/bin/env bash
# Builds the demo, plays it headless on the Gravis UltraSound (the first menu
# entry) into a WAV file with its trace, takes the pictures from the ripple
# to the music stop, and prints the music's listening figures and the goals
# the song is written to meet on the demo's timeline
# (tools/music/measure_music.cpp; status 3 when one is missed). The render,
# the trace and the pictures stay in OUT (default build/music-measure/) for
# listening and looking.
#   scripts/measure-music.sh [OUT]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
out=${1:-$build/music-measure}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build "$build" -j"$(nproc)" --target veldra measure_music music_data driver_data archive_data > /dev/null
mkdir -p "$out"
out=$(cd "$out" && pwd)
keys="70:Enter"
(cd "$build/demo" && ./veldra --headless --keys "$keys" --wav "$out/gus.wav" --trace "$out/trace.txt" > /dev/null)
# The same run again for its pictures, every frame from the ripple on.
first=$(awk '$2 == "enter" && $3 == "RunRipplePicture" { print $1; exit }' "$out/trace.txt")
last=$(awk '$2 == "music" && $3 == "stop" { print $1; exit }' "$out/trace.txt")
rm -rf "$out/shots" && mkdir -p "$out/shots"
(cd "$build/demo" && ./veldra --headless --keys "$keys" --shot "$(seq -s, "$first" "$last")" --out "$out/shots" > /dev/null)
"$build/tools/music/measure_music" "$out/gus.wav" --trace "$out/trace.txt" --shots "$out/shots"
