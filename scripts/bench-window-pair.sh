#!/usr/bin/env bash
# Compares what the window costs in two builds: runs scripts/bench-window.sh
# for both at the same time, each with an Xvfb of its own, so both see the
# same load on a shared machine (run one after the other, the same build can
# differ by a third). Prints each one's figures, ROUNDS times (default 2).
#
#   scripts/bench-window-pair.sh OLD_BUILD_DIR [NEW_BUILD_DIR]
#
# NEW_BUILD_DIR defaults to build; BENCH_SECONDS and BENCH_WINDOW are passed
# on. OLD_WINDOW and NEW_WINDOW give each side a size of its own, OLD_OPTIONS
# and NEW_OPTIONS host options of its own (one build at two sizes, or with
# two looks: scripts/bench-window-pair.sh build build).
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
  # shellcheck disable=SC2086
  BENCH_DISPLAY=97 BENCH_WINDOW=${OLD_WINDOW:-${BENCH_WINDOW:-960x720}} \
    scripts/bench-window.sh "$old" -- ${OLD_OPTIONS:-} > "$out/old" 2>&1 &
  a=$!
  # shellcheck disable=SC2086
  BENCH_DISPLAY=98 BENCH_WINDOW=${NEW_WINDOW:-${BENCH_WINDOW:-960x720}} \
    scripts/bench-window.sh "$new" -- ${NEW_OPTIONS:-} > "$out/new" 2>&1 &
  b=$!
  status=0
  wait $a || status=1
  wait $b || status=1
  echo "$old ${OLD_WINDOW:-${BENCH_WINDOW:-960x720}} ${OLD_OPTIONS:-}: $(tail -n 3 "$out/old" | tr -s ' \n' ' ')"
  echo "$new ${NEW_WINDOW:-${BENCH_WINDOW:-960x720}} ${NEW_OPTIONS:-}: $(tail -n 3 "$out/new" | tr -s ' \n' ' ')"
  echo "  load average: $(cut -d ' ' -f 1-3 /proc/loadavg)"
  [ $status -eq 0 ] || { echo "a run failed" >&2; exit 1; }
done
