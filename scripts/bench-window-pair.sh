#!/usr/bin/env bash
# Compares what the window costs in two builds: runs scripts/bench-window.sh
# for both at the same time, each with an Xvfb of its own, so both see the
# same load on a shared machine (run one after the other, the same build can
# differ by a third). Prints each one's figures, ROUNDS times (default 2).
#
#   scripts/bench-window-pair.sh OLD_BUILD_DIR [NEW_BUILD_DIR]
#
# NEW_BUILD_DIR defaults to build; BENCH_SECONDS and BENCH_WINDOW are passed
# on.
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -ge 1 ] || { echo "usage: $0 OLD_BUILD_DIR [NEW_BUILD_DIR]" >&2; exit 2; }
old=$1
new=${2:-build}
for b in "$old" "$new"; do
  [ -x "$b/demo/veldra" ] || { echo "no $b/demo/veldra: build first" >&2; exit 1; }
done
unset DISPLAY
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for ((round = 1; round <= ${ROUNDS:-2}; ++round)); do
  BENCH_DISPLAY=97 scripts/bench-window.sh "$old" > "$out/old" 2>&1 &
  a=$!
  BENCH_DISPLAY=98 scripts/bench-window.sh "$new" > "$out/new" 2>&1 &
  b=$!
  status=0
  wait $a || status=1
  wait $b || status=1
  echo "$old: $(tail -n 2 "$out/old" | tr -s ' \n' ' ')"
  echo "$new: $(tail -n 2 "$out/new" | tr -s ' \n' ' ')"
  [ $status -eq 0 ] || { echo "a run failed" >&2; exit 1; }
done
