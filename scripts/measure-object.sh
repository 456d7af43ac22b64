#!/usr/bin/env bash
# The 3D object's figures as the demo shows it: runs the built veldra
# headless without sound, finds the object part in the --trace, takes a
# --shot of every frame of it and measures them with shot_figures: the share
# of the screen the object covers, its brightest colour index (the part
# colours by nearness, 120 + depth) and the spread of the indices drawn
# (5th to 95th percentile: the depth a frame shows), frame by frame and over
# the part.
#
#   scripts/measure-object.sh [--frames]   (--frames lists every frame too)
#
# BUILD_DIR (default build) is the build to take shot_figures from; DEMO_DIR
# (default $BUILD_DIR/demo) the demo directory to run, so two builds' objects
# can be compared.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${BUILD_DIR:-$root/build}" && pwd)
demo=$(cd "${DEMO_DIR:-$build/demo}" && pwd)
figures=$build/tools/previews/shot_figures
for f in "$demo/veldra" "$figures"; do
  [ -x "$f" ] || { echo "measure-object: $f is missing; build first" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

keys="70:Down 100:Down 130:Down 160:Down 190:Down 220:Down 250:Enter"
(cd "$demo" && ./veldra --headless --keys "$keys" --trace "$work/trace" > /dev/null)
enter=$(awk '$2 == "enter" && $3 == "RunObjectPart" { print $1; exit }' "$work/trace")
leave=$(awk '$2 == "return" && $3 == "RunObjectPart" { print $1; exit }' "$work/trace")
[ -n "$enter" ] && [ -n "$leave" ] || { echo "measure-object: no object part in the trace" >&2; exit 1; }
mkdir "$work/shots"
(cd "$demo" && ./veldra --headless --keys "$keys" --shot "$(seq -s, $((enter + 1)) $((leave - 1)))" \
   --out "$work/shots" > /dev/null)
echo "object part: frames $((enter + 1))..$((leave - 1))"
if [ "${1:-}" = --frames ]; then
  "$figures" $(ls "$work"/shots/frame-*.png | sort -t- -k2 -n) | sed "s|$work/shots/||"
else
  "$figures" "$work"/shots/frame-*.png | sed -n '/^frames /,$p'
fi
