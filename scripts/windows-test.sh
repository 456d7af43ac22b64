#!/usr/bin/env bash
# Builds the Windows zip (scripts/windows-build.sh), tries the demo's
# boundary on the cross compiler (the DemoBoundary tests), and tests the zip
# under Wine:
#   - the unit tests and the golden replay (veldra_tests.exe), whose picture
#     and sound hashes are the Linux build's, line for line;
#   - the programs from the unpacked zip, in a folder named in three scripts:
#     the exit screen redirected (the Linux build's text, byte for byte) and
#     on a console (in colour, UTF-8), Ctrl+C on the console (status 130,
#     the program ends in order), outputs refused onto the program's own
#     files, onto each other or onto standard output's file (64) or where
#     they cannot be made (73);
#   - the window under Xvfb and openbox: F12's picture of it is what a
#     capture of the screen shows (but for the window's note), closing it ends the program in order, and
#     its settings file in %APPDATA% is read and replaced;
#   - --video: an .mp4 that ffprobe reads with the Linux build's frame count.
#
#   scripts/windows-test.sh [--no-install]
#   WINDOWS_BUILD_DIR=... NATIVE_BUILD_DIR=... VELDRA_CACHE=... scripts/windows-test.sh
#
# Wine's prefix lives in the cache (VELDRA_CACHE/wine).
set -euo pipefail
cd "$(dirname "$0")/.."
install=()
[ "${1:-}" = "--no-install" ] && install=(--no-install)
console=$PWD/tests/windows/console.py
win=$(realpath -m "${WINDOWS_BUILD_DIR:-build-windows}")
native=$(realpath -m "${NATIVE_BUILD_DIR:-build}")
cache=$(realpath -m "${VELDRA_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/veldra}")

# Wine (64-bit only), a display for the window, a window manager (a window
# without one has no frame and is slow to close), and what looks at the
# results: ImageMagick, xdotool, xwininfo, ffprobe, unzip.
if [ ${#install[@]} -eq 0 ]; then
  scripts/install-packages.sh wine wine64 xvfb openbox imagemagick xdotool x11-utils ffmpeg unzip python3
fi
WINDOWS_BUILD_DIR=$win NATIVE_BUILD_DIR=$native VELDRA_CACHE=$cache scripts/windows-build.sh "${install[@]}"
cmake --build "$native" -j"$(nproc)" --target veldra secret  # what the Windows programs are compared with

export WINEPREFIX=$cache/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -e "$WINEPREFIX/system.reg" ]; then
  echo "windows-test: making Wine's prefix in $WINEPREFIX"
  # 64-bit only: wineboot complains of the missing 32-bit part, and says so
  # in its status.
  wineboot --init > /dev/null 2>&1 || true
  wineserver -w  # the registry is on disk when the server has ended
  [ -e "$WINEPREFIX/system.reg" ] || { echo "windows-test: wineboot made no prefix" >&2; exit 1; }
fi

work=$(mktemp -d)
xvfb="" openbox=""
cleanup() {
  wineserver -k 2> /dev/null || true
  [ -z "$openbox" ] || kill "$openbox" 2> /dev/null || true
  [ -z "$xvfb" ] || kill "$xvfb" 2> /dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
wineserver -p 2> /dev/null  # one server for every run below
failures=0
fail() { echo "windows-test: FAILED: $*" >&2; failures=$((failures + 1)); }
step() { echo "windows-test: $*"; }
winpath() { wine winepath -w "$1" 2> /dev/null | tr -d '\r'; }

step "the demo's boundary under mingw-w64"
ctest --test-dir "$win" -R '^DemoBoundary\.' --output-on-failure -j"$(nproc)" > "$work/boundary.txt" ||
  { cat "$work/boundary.txt"; fail "the demo's boundary"; }

step "unit tests and the golden replay under Wine"
start=$SECONDS
if (cd "$win/tests" && wine ./veldra_tests.exe --gtest_brief=1 > "$work/unit.txt" 2>&1); then
  step "  $(grep -a 'PASSED' "$work/unit.txt" | tr -d '\r') in $((SECONDS - start)) s"
else
  tr -d '\r' < "$work/unit.txt" | tail -n 40
  fail "unit tests"
fi

# The programs from the zip, in a folder whose name no single code page holds.
demo="$work/veldra демо 試験"
mkdir -p "$demo"
(cd "$demo" && unzip -q "$win"/veldra-*-windows-x64.zip)
no_sound="70:Down 100:Down 130:Down 160:Down 190:Down 220:Down 250:Enter"

step "the exit screen, redirected and on a console"
(cd "$native/demo" && ./veldra --headless --keys "$no_sound" > "$work/linux-screen.txt")
status=0
(cd "$demo" && wine veldra.exe --headless --keys "$no_sound" > "$work/screen.txt") || status=$?
[ $status -eq 0 ] || fail "the demo ended with status $status"
tr -d '\r' < "$work/screen.txt" | cmp -s - "$work/linux-screen.txt" ||
  fail "the redirected exit screen is not the Linux build's"
status=0
(cd "$demo" && "$console" "$work/console.txt" wine veldra.exe --headless --keys "$no_sound") || status=$?
[ $status -eq 0 ] || fail "the demo on a console ended with status $status"
grep -q $'\e\\[0;94;40m╔' "$work/console.txt" || fail "the exit screen on a console is not in colour and UTF-8"

step "Ctrl+C on the console, and file names in any script"
trace="$demo/трасса 跟踪.txt"
status=0
(cd "$demo" && "$console" --ctrl-c "$trace:mode 0x13" "$work/ctrl-c.txt" wine secret.exe --headless --keys 70:Enter --trace "$(winpath "$trace")" dudo) || status=$?
[ $status -eq 130 ] || fail "Ctrl+C ended secret.exe with status $status, not 130"
[ "$(tail -n 1 "$trace" | tr -d '\r' | cut -d' ' -f2-)" = "end 130" ] ||
  fail "after Ctrl+C the trace does not end in order: $(tail -n 1 "$trace")"

step "the outputs' checks: none onto an input, none where it cannot be made"
for case in "64 --trace VELDRA.DAT" "64 --wav veldra.exe" "64 --trace SECRET.EXE" "64 --video def2_8x16.psf.gz" \
            "64 --trace same.txt --wav same.txt" "64 --trace same.txt --wav .\\SAME.TXT" \
            "73 --trace missing/trace.txt" "73 --trace missing\\trace.txt" "73 --shot 10 --out missing"; do
  want=${case%% *}
  status=0
  (cd "$demo" && wine veldra.exe --headless --keys 70:Escape ${case#* } > /dev/null 2> "$work/refused.txt") || status=$?
  [ $status -eq "$want" ] || fail "veldra.exe ${case#* } ended with status $status, not $want: $(cat "$work/refused.txt")"
done
# Redirected by cmd, as a Windows user does: a handle Wine makes of a
# redirect of this shell's tells no volume, so no file can be matched to it.
for redirect in ">" "2>"; do
  status=0
  (cd "$demo" && wine cmd /c "veldra.exe --headless --keys 70:Escape --trace out.txt $redirect out.txt" \
     > /dev/null 2> "$work/refused.txt") || status=$?
  [ $status -eq 64 ] || fail "--trace onto the file of '$redirect' ended with status $status, not 64"
  rm -f "$demo/out.txt"
done
[ "$(cd "$demo" && ls VELDRA.GDM veldra.dat veldra.exe secret.exe def2_8x16.psf.gz | wc -l)" -eq 5 ] ||
  fail "an input went missing"

step "the window under Xvfb and openbox"
export DISPLAY=:${WINDOWS_TEST_DISPLAY:-77}
Xvfb "$DISPLAY" -screen 0 1280x1024x24 -nolisten tcp > /dev/null 2>&1 &
xvfb=$!
sleep 1
openbox > /dev/null 2>&1 &
openbox=$!
sleep 0.5
# The settings file in the user's roaming application data: what it holds
# is read (the volume), and what the window was left with is kept.
settings=$(wine winepath -u "$(wine cmd /c echo %APPDATA% 2> /dev/null | tr -d '\r')\\veldra\\settings.conf" 2> /dev/null |
  tr -d '\r')
settings=${settings:-$work/unknown-appdata/veldra/settings.conf}  # then the check below says so
mkdir -p "$(dirname "$settings")"
printf 'volume = 40\n' > "$settings"
(cd "$demo" && exec wine veldra.exe --window 640x480 --trace "$(winpath "$work/window.txt")" \
   > "$work/window-out.txt" 2> "$work/window-err.txt") &
program=$!
window=$(timeout 60 xdotool search --sync --name '^veldra$' | head -n 1)
sleep 3  # the menu's fade-in is over
xdotool key Pause  # the picture holds
sleep 0.5
xdotool key F12
sleep 1
import -window root "$work/screen.png"
eval "$(xwininfo -id "$window" | awk '/Absolute upper-left X/ {print "x=" $4} /Absolute upper-left Y/ {print "y=" $4}')"
xdotool key alt+F4  # openbox asks the window to close
status=0
wait $program || status=$?
[ $status -eq 0 ] || fail "closing the window ended veldra.exe with status $status"
tr -d '\r' < "$work/window.txt" | grep -q ' end 0$' || fail "closing the window did not end the program in order"
{ grep -qx 'volume = 40' "$settings" && grep -qx 'window = 640x480' "$settings"; } ||
  fail "the window's settings were not read and kept in $settings: $(cat "$settings" 2> /dev/null)"
rm -f "$settings"
# "screenshot DIR/veldra-NNN.png (exact) and veldra-NNN-640x480.png (as shown)"
line=$(tr -d '\r' < "$work/window-err.txt" | grep '^screenshot ' || true)
exact=$(echo "$line" | sed -n 's/^screenshot \(.*\) (exact) and .*/\1/p')
shown=$(echo "$line" | sed -n 's/.* and \(.*\) (as shown)$/\1/p')
if [ -z "$exact" ] || [ -z "$shown" ]; then
  fail "F12 wrote no screenshot: $(cat "$work/window-err.txt")"
else
  pictures=$(wine winepath -u "$(dirname "$exact")" 2> /dev/null | tr -d '\r')
  shot=$pictures/$shown
  convert "$work/screen.png" -crop "640x480+$x+$y" +repage "$work/window.png"
  # The window's note (paused, the screenshot's name) is the window's
  # alone, over the picture's top left corner: that corner is left out of
  # both.
  corner=(-fill black -draw "rectangle 0,0 239,59")
  convert "$shot" "${corner[@]}" "$work/shot-masked.png"
  convert "$work/window.png" "${corner[@]}" "$work/window-masked.png"
  differ=$(compare -metric AE "$work/shot-masked.png" "$work/window-masked.png" null: 2>&1 || true)
  [ "$differ" = "0" ] || fail "the window shows other pixels than F12's picture ($differ differ; both in $win)"
  cp "$work/window.png" "$win/window-under-wine.png"
  cp "$work/screen.png" "$win/screen-under-wine.png"
  cp "$shot" "$win/f12-under-wine.png"
  rm -f "$shot" "$pictures/$(basename "$exact")"
fi
kill "$openbox" "$xvfb" 2> /dev/null || true
openbox="" xvfb=""
unset DISPLAY

step "--video: an .mp4 with the Linux build's frames"
frames() { ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets -of csv=p=0 "$1"; }
(cd "$native/demo" && ./veldra --headless --keys "$no_sound" --video-size 320x240 --video "$work/linux.mp4" > /dev/null)
status=0
(cd "$demo" && wine veldra.exe --headless --keys "$no_sound" --video-size 320x240 --video "$(winpath "$work/demo.mp4")" \
   > /dev/null) || status=$?
[ $status -eq 0 ] || fail "--video ended with status $status"
linux_frames=$(frames "$work/linux.mp4")
windows_frames=$(frames "$work/demo.mp4" || echo "none")
[ "$windows_frames" = "$linux_frames" ] || fail "the .mp4 has $windows_frames frames, the Linux build's $linux_frames"
step "  $windows_frames frames, as the Linux build's"

[ $failures -eq 0 ] || { echo "windows-test: $failures failed" >&2; exit 1; }
echo "windows-test: all passed"
