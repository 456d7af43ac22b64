#!/usr/bin/env bash
# The window host's threads under ThreadSanitizer: builds the programs with
# -fsanitize=thread (in BUILD_DIR, default build-tsan) and drives the
# threaded window host itself under Xvfb, with SDL's dummy audio output and
# a window manager, in three runs:
#
#   1. the demo with its music and a capture (--video), the host's own keys
#      pressed (Pause, F10, F11, F12), ended by SIGTERM: status 143;
#   2. the X server killed while it plays: status 75, a line on stderr;
#   3. the window's X client killed (xdotool windowkill, as xkill does):
#      status 0, as a window closed from outside.
#
# Each must end in order (the trace's end line, a complete WAV) with no
# ThreadSanitizer report. Installs Xvfb, xdotool and openbox when missing.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath -m "${BUILD_DIR:-build-tsan}")

scripts/deps.sh openbox
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELDRA_WERROR="${WERROR:-OFF}" \
      -DCMAKE_CXX_FLAGS="-fsanitize=thread" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" > /dev/null
cmake --build "$build" -j"$(nproc)" --target veldra archive_data music_data driver_data

work=$(mktemp -d)
xvfb="" wm=""
stop_display() {
  [ -n "$wm" ] && { kill "$wm" 2>/dev/null || true; wait "$wm" 2>/dev/null || true; }
  [ -n "$xvfb" ] && { kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; }
  xvfb="" wm=""
}
trap 'stop_display; rm -rf "$work"' EXIT

display=":${TSAN_DISPLAY:-96}"
start_display() {
  Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp > /dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 50); do xdotool getmouselocation > /dev/null 2>&1 && break; sleep 0.1; done
  openbox > /dev/null 2>&1 &
  wm=$!
  sleep 0.5
}
export DISPLAY=$display

failures=0
fail() { echo "tsan-window: $1" >&2; failures=$((failures + 1)); }

# Runs the demo in the window; `act` (a function) does something to it while
# it plays. Leaves its status in $status.
run() {
  local name=$1 act=$2
  shift 2
  local out=$work/$name
  mkdir -p "$out/pictures"
  start_display
  (cd "$build/demo" && exec env SDL_AUDIODRIVER=dummy XDG_PICTURES_DIR="$out/pictures" \
     TSAN_OPTIONS="halt_on_error=0 exitcode=66 log_path=$out/tsan second_deadlock_stack=1" \
     ./veldra --window 640x480 --keys "100:Down 140:Enter" --trace "$out/trace.txt" --wav "$out/card.wav" "$@" \
     > "$out/stdout" 2> "$out/stderr") &
  local pid=$!
  local window=""
  for _ in $(seq 100); do
    window=$(xdotool search --name '^veldra' 2>/dev/null | head -n 1) && [ -n "$window" ] && break
    sleep 0.1
  done
  [ -n "$window" ] || fail "$name: no window"
  sleep 4
  "$act" "$pid" "$window"
  for _ in $(seq 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then
    fail "$name: still running 30 s after it was to end"
    kill -KILL "$pid"
  fi
  status=0
  wait "$pid" || status=$?
  stop_display
  if ls "$out"/tsan.* > /dev/null 2>&1; then
    fail "$name: ThreadSanitizer reported:"
    cat "$out"/tsan.* >&2
  fi
  # In order: the program's end in the trace, and a WAV whose header counts
  # what the file holds.
  grep -qE "^[0-9]+ end $status\$" "$out/trace.txt" || fail "$name: no end line with status $status in the trace"
  local size riff data
  size=$(stat -c %s "$out/card.wav")
  riff=$(od -An -t u4 -j 4 -N 4 "$out/card.wav" | tr -d ' ')
  data=$(od -An -t u4 -j 40 -N 4 "$out/card.wav" | tr -d ' ')
  [ "$riff" -eq $((size - 8)) ] && [ "$data" -eq $((size - 44)) ] && [ "$data" -gt 0 ] ||
    fail "$name: the WAV's header does not count its $size bytes (RIFF $riff, data $data)"
  echo "tsan-window: $name: status $status, $(grep -E ' end ' "$out/trace.txt"), $((data / 4)) frames of sound"
}

press_host_keys() {
  local pid=$1 window=$2
  xdotool windowactivate --sync "$window" > /dev/null 2>&1 || true
  for key in Pause Pause F10 F10 F11 F11 F12; do
    xdotool key --clearmodifiers "$key"
    sleep 0.5
  done
  sleep 2
  kill -TERM "$pid"
}
kill_server() { kill -TERM "$xvfb"; }
kill_client() { xdotool windowkill "$2"; }

run keys press_host_keys --video "$work/keys-video.mkv" --video-size 320x240
[ "$status" -eq 143 ] || fail "keys: status $status, not 143"
ls "$work"/keys/pictures/veldra-001*.png > /dev/null 2>&1 || fail "keys: F12 wrote no screenshot"
[ -s "$work/keys-video.mkv" ] || fail "keys: no video"

run server kill_server
[ "$status" -eq 75 ] || fail "server: status $status, not 75"
grep -q "the display went away" "$work/server/stderr" || fail "server: no line on stderr"

run client kill_client
[ "$status" -eq 0 ] || fail "client: status $status, not 0"

[ "$failures" -eq 0 ] || { echo "tsan-window: $failures failures" >&2; exit 1; }
echo "tsan-window: no ThreadSanitizer report; every run ended in order"
