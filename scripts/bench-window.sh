#!/usr/bin/env bash
# What the window costs: runs the whole demo in a 960 x 720 window with its
# music (the Sound Blaster 16; SDL's dummy audio output plays it at the real
# rate without a sound card) and reports the share of one core the program
# used, the pictures a second it showed and the audio underruns, then that
# share in each part (the menu, then each part from its entry in the trace to
# the next; the CPU time is read four times a second).
#
#   scripts/bench-window.sh [BUILD_DIR] [-- extra host options]
#
# Uses $DISPLAY, or starts its own Xvfb on display :$BENCH_DISPLAY (default
# 99) for the run. BENCH_SECONDS (default 100, the demo lasts 105) sets how
# long it runs; BENCH_AUDIO picks SDL's audio driver (default dummy);
# BENCH_TRACE keeps the run's trace in that file; BENCH_WINDOW (default
# 960x720) the window's size. The window's remembered settings are left
# out (an empty settings folder of its own).
set -euo pipefail
cd "$(dirname "$0")/.."
build=build
if [ $# -gt 0 ] && [ "$1" != "--" ]; then build=$1; shift; fi
[ "${1:-}" = "--" ] && shift
demo="$build/demo"
[ -x "$demo/veldra" ] || { echo "no $demo/veldra: build first" >&2; exit 1; }

xvfb=""
if [ -z "${DISPLAY:-}" ]; then
  export DISPLAY=":${BENCH_DISPLAY:-99}"
  Xvfb "$DISPLAY" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  trap 'kill $xvfb; wait $xvfb 2>/dev/null || true' EXIT
  sleep 1
fi

trace=${BENCH_TRACE:-$(mktemp)}
config=$(mktemp -d)
seconds=${BENCH_SECONDS:-100}
ticks=$(getconf CLK_TCK)
start=$(date +%s.%N)
(cd "$demo" && XDG_CONFIG_HOME=$config SDL_AUDIODRIVER=${BENCH_AUDIO:-dummy} exec ./veldra \
   --window ${BENCH_WINDOW:-960x720} --quit-at-end --keys "100:Down 140:Enter" --trace "$trace" "$@" >/dev/null) &
pid=$!
# The program's CPU time by part: every quarter second, the ticks since the
# last look go to the part the trace is in.
parts=""
declare -A part_ticks part_wall
last_ticks=0 last_at=$start part=menu
sample() {
  local s now t entry
  read -r -a s < "/proc/$pid/stat" || return 0
  now=$(date +%s.%N)
  t=$(( ${s[13]} + ${s[14]} ))
  entry=$(grep -E ' (enter|return) Run' "$trace" 2>/dev/null | tail -n 1 || true)
  part_ticks[$part]=$(( ${part_ticks[$part]:-0} + t - last_ticks ))
  part_wall[$part]=$(awk -v a="${part_wall[$part]:-0}" -v b="$last_at" -v c="$now" 'BEGIN { printf "%.3f", a + c - b }')
  last_ticks=$t last_at=$now
  case "$entry" in
    *" enter "*) part=${entry##* } ;;
    *" return "*) part=between ;;
  esac
  case " $parts " in *" $part "*) ;; *) parts+="$part " ;; esac
}
parts="menu "
end_at=$(awk -v s="$start" -v n="$seconds" 'BEGIN { printf "%.3f", s + n }')
while kill -0 $pid 2>/dev/null && awk -v e="$end_at" -v now="$(date +%s.%N)" 'BEGIN { exit !(now < e) }'; do
  sleep 0.25
  sample
done
if kill -0 $pid 2>/dev/null; then
  read -r -a stat < "/proc/$pid/stat"
  threads=""
  for task in /proc/$pid/task/*; do
    read -r -a t < "$task/stat"
    # The main thread draws the window; the program's other one runs the machine.
    name=$(cat "$task/comm")
    if [ "${task##*/}" = "$pid" ]; then name=window; elif [ "$name" = veldra ]; then name=emulation; fi
    threads+="$name:$(( ${t[13]} + ${t[14]} )) "
  done
  kill -TERM $pid
  wait $pid || true
else
  echo "the program ended early" >&2
  exit 1
fi
end=$(date +%s.%N)
cpu_ticks=$(( ${stat[13]} + ${stat[14]} ))
awk -v t="$cpu_ticks" -v hz="$ticks" -v s="$start" -v e="$end" -v trace="$trace" -v threads="$threads" 'BEGIN {
  wall = e - s; cpu = t / hz
  while ((getline line < trace) > 0) {
    n = split(line, f, " ")
    if (f[2] == "pictures") { pictures = f[4] + 0 }
    if (f[2] == "audio") { underruns = f[4] }
  }
  printf "%.1f s, CPU %.2f s: %.1f %% of a core; %.1f pictures a second; audio underruns %s\n",
         wall, cpu, 100 * cpu / wall, pictures / wall, underruns
  n = split(threads, list, " ")
  for (i = 1; i <= n; ++i) {
    split(list[i], kv, ":")
    printf "  %s %.1f %%", kv[1], 100 * kv[2] / hz / wall
  }
  printf "\n"
}'
line="  by part:"
for p in $parts; do
  [ "$p" = between ] && continue
  wall=${part_wall[$p]:-0}
  line+=$(awk -v t="${part_ticks[$p]:-0}" -v hz="$ticks" -v w="$wall" -v p="$p" \
          'BEGIN { if (w > 0.5) printf " %s %.1f %%", p, 100 * t / hz / w }')
done
echo "$line"
rm -rf "$config"
[ -n "${BENCH_TRACE:-}" ] || rm -f "$trace"
