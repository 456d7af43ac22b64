#!/usr/bin/env bash
# The page's poster, made by the demo itself from the data this build made:
# runs the native veldra headless without sound, takes the picture of the
# wave band over the starfield picture (as the README's picture) with
# --shot, and reads the credits from the exit screen it leaves.
#
#   scripts/web-poster.sh NATIVE_BUILD_DIR OUT_DIR
#
# writes OUT_DIR/poster.png (the 320 x 200 frame, shown at 4:3 by the page),
# OUT_DIR/poster-640.png (the same at 640 x 480, for link previews) and
# OUT_DIR/credits.txt (one "label: names" line each).
set -euo pipefail
native=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
demo=$native/demo
sheet=$native/tools/previews/shot_sheet
for f in "$demo/veldra" "$sheet"; do
  [ -x "$f" ] || { echo "web-poster: $f is missing; build the native veldra and shot_sheet first" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

no_sound="70:Down 100:Down 130:Down 160:Down 190:Down 220:Down 250:Enter"
(cd "$demo" && ./veldra --headless --keys "$no_sound" --trace "$work/trace.txt") > "$work/exit.txt"
at=$(awk '$2 == "enter" && $3 == "RunStarfieldIntro" { print $1; exit }' "$work/trace.txt")
[ -n "$at" ] || { echo "web-poster: no starfield intro in the trace" >&2; exit 1; }
frame=$((at + 1120))
(cd "$demo" && ./veldra --headless --keys "$no_sound" --shot "$frame" --out "$work") > /dev/null
cp "$work/frame-$frame.png" "$out/poster.png.new"
"$sheet" "$out/poster-640.png.new" "$work/frame-$frame.png"
# The exit screen's credit lines: "label ······ NAME ■ NAME".
sed -n 's/^[^a-z]*\([a-z][a-z ]*[a-z]\) ·····* \(.*[A-Z]\).*$/\1: \2/p' "$work/exit.txt" |
  sed 's/ ■ / \& /g' > "$out/credits.txt.new"
[ -s "$out/credits.txt.new" ] || { echo "web-poster: no credit lines on the exit screen" >&2; exit 1; }
# Files are replaced only when they change, so the page is not rebuilt for
# nothing.
for f in poster.png poster-640.png credits.txt; do
  if cmp -s "$out/$f.new" "$out/$f"; then rm "$out/$f.new"; else mv "$out/$f.new" "$out/$f"; fi
done
