#!/usr/bin/env bash
# The seams of the tree, checked on the sources: SDL belongs to host/sdl/
# alone, FFmpeg's libraries to host/video/, the model's state to pc/, the
# model's host side to pc/, host/, the tests and the benchmarks. Prints each
# line that reaches past its seam and fails when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."
status=0
report() {
    if [ -n "$2" ]; then
        echo "$1:"
        echo "$2"
        status=1
    fi
}
sources() { git ls-files -- '*.cpp' '*.h' '*.hpp' 2>/dev/null || find . -name '*.cpp' -o -name '*.h'; }
report "SDL outside host/sdl/" \
    "$(sources | grep -v '^host/sdl/' | xargs grep -nE '#[[:space:]]*include[[:space:]]*[<"](SDL2/)?SDL' || true)"
report "FFmpeg outside host/video/" \
    "$(sources | grep -v '^host/video/' | xargs grep -nE '#[[:space:]]*include[[:space:]]*<lib(av|sw)' || true)"
report "pc/state.h outside pc/" \
    "$(sources | grep -v '^pc/' | xargs grep -nE '#[[:space:]]*include[[:space:]]*"pc/state.h"' || true)"
report "pc/machine.h outside pc/, host/, tests and benchmarks" \
    "$(sources | grep -vE '^(pc|host|tests|bench)/|_test\.cpp$' |
       xargs grep -nE '#[[:space:]]*include[[:space:]]*"pc/machine.h"' || true)"
exit $status
