#!/usr/bin/env bash
# Previews of every picture of the archive, the font and the 3D object as the
# demo itself shows them: runs the built veldra and secret headless without
# sound, finds each part in the --trace, takes --shot pictures at chosen
# frames of it and lays each set out at 4:3 with shot_sheet.
#
#   scripts/previews.sh [OUT_DIR]      (default: build/previews)
#
# BUILD_DIR (default build) is the build to take shot_sheet from; DEMO_DIR
# (default $BUILD_DIR/demo) the demo directory to run, so the previews of two
# builds can be compared. `cmake --build build --target previews` runs it.
# The README's pictures are starfield-waveband.png and ripple.png (as
# docs/ripple-picture.png); its exit screen shows what exit-screen.txt holds:
# the program ends on that screen, so no --shot frame has it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${BUILD_DIR:-$root/build}" && pwd)
demo=$(cd "${DEMO_DIR:-$build/demo}" && pwd)
out=${1:-$build/previews}
sheet=$build/tools/previews/shot_sheet
for f in "$demo/veldra" "$demo/secret" "$sheet"; do
  [ -x "$f" ] || { echo "previews: $f is missing; build first" >&2; exit 1; }
done
mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The menu's highlight bar moved to "no sound" and chosen.
no_sound="70:Down 100:Down 130:Down 160:Down 190:Down 220:Down 250:Enter"

# One preview a line: file name | program | trace event | frames after the
# first line of that event, one picture each, side by side.
sheets="
menu                | veldra | start                   | 66
starfield-dots      | veldra | enter RunStarfieldIntro | 60 120
starfield-web       | veldra | enter RunStarfieldIntro | 260 340
starfield-halves    | veldra | enter RunStarfieldIntro | 460 560
starfield-picture   | veldra | enter RunStarfieldIntro | 726
starfield-waveband  | veldra | enter RunStarfieldIntro | 1120
starfield-sweep     | veldra | enter RunStarfieldIntro | 900 1340
object              | veldra | enter RunObjectPart     | 130 190 250 310
gradient            | veldra | gradient fade-in        | 200 700
rotozoom            | veldra | rotozoom fade-in        | 120 300 560
ripple              | veldra | enter RunRipplePicture  | 240
ripple-sideways     | veldra | enter RunRipplePicture  | 360 460
ripple-vertical     | veldra | enter RunRipplePicture  | 700 900
credits             | veldra | enter RunCredits        | 470
credits-finale      | veldra | enter RunCredits        | 700 900
closing-flash       | veldra | enter RunClosingPicture | 1
closing-holes       | veldra | enter RunClosingPicture | 60 120
closing-second      | veldra | enter RunClosingPicture | 160 200
secret-menu         | secret | start                   | 60
secret-tunnel       | secret | mode 0x03               | 200 600
"

# Frame of the first trace line of an event.
event_frame() {
  awk -v e="$2" '{f = $1; $1 = ""; sub(/^ /, ""); if ($0 == e) { print f; exit }}' "$1"
}

run() {  # program, host options...
  local program=$1
  shift
  if [ "$program" = secret ]; then
    (cd "$demo" && ./secret --headless --keys "$no_sound 1500:Escape" "$@" -- dudo)
  else
    (cd "$demo" && ./veldra --headless --keys "$no_sound" "$@")
  fi
}

for program in veldra secret; do
  run "$program" --trace "$work/$program.trace" > "$work/$program.txt"
done
# The demo ends on its exit screen in text mode; the host prints it.
cp "$work/veldra.txt" "$out/exit-screen.txt"

declare -A frames
while IFS='|' read -r name program event offsets; do
  name=$(echo $name)
  [ -n "$name" ] || continue
  program=$(echo $program)
  event=$(echo $event)
  at=$(event_frame "$work/$program.trace" "$event")
  [ -n "$at" ] || { echo "previews: no \"$event\" in the trace of $program" >&2; exit 1; }
  list=()
  for o in $offsets; do list+=($((at + o))); done
  frames[$program]+="${list[*]} "
  echo "$name $program ${list[*]}" >> "$work/sheets"
done <<< "$sheets"

for program in veldra secret; do
  mkdir -p "$work/$program"
  shots=$(echo ${frames[$program]} | tr ' ' '\n' | sort -nu | paste -sd,)
  run "$program" --shot "$shots" --out "$work/$program" > /dev/null
done

while read -r name program list; do
  pictures=()
  for f in $list; do pictures+=("$work/$program/frame-$f.png"); done
  "$sheet" "$out/$name.png" "${pictures[@]}"
done < "$work/sheets"
echo "previews written to $out"
