#!/usr/bin/env bash
# The seams of the tree, checked on the sources: SDL belongs to host/sdl/
# alone, FFmpeg's libraries to host/video/, the model's state to pc/, the
# model's host side to pc/, host/, the tests and the benchmarks. (The demo's
# own code is held to pc/pc.h by the compiler as well: pc/boundary/.) Prints
# each line that reaches past its seam, as PATH:LINE:TEXT, and fails when
# there is one.
#
#   scripts/check-boundaries.sh [TREE]    # TREE: default the tree holding this script
#
# The sources are git's files (tracked, and new ones not ignored) where TREE
# is the top of a git work tree; otherwise, as in a copy without git, every
# C++ file under TREE except in build trees (folders holding a
# CMakeCache.txt), hidden folders and node_modules.
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

# The C++ sources, NUL-separated, relative to the tree (no leading ./).
sources() {
    if [ "$(git rev-parse --show-prefix 2> /dev/null || echo none)" = "" ]; then
        git ls-files -z --cached --others --exclude-standard -- '*.cpp' '*.h' '*.hpp' |
            while IFS= read -r -d '' f; do [ -f "$f" ] && printf '%s\0' "$f"; done
    else
        find . -mindepth 1 \( -name '.*' -o -name node_modules -o -exec test -e '{}/CMakeCache.txt' \; \) -prune \
            -o -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.hpp' \) -printf '%P\0'
    fi
}

status=0
# check WHAT ALLOWED INCLUDE: the lines including INCLUDE (an extended
# regular expression) in files whose path does not match ALLOWED.
check() {
    local lines
    lines=$(sources | grep -zvE "$2" | xargs -0r grep -HnE "#[[:space:]]*include[[:space:]]*$3" || true)
    if [ -n "$lines" ]; then
        echo "$1:"
        echo "$lines"
        status=1
    fi
}
check "SDL outside host/sdl/" '^host/sdl/' '[<"](SDL2/)?SDL'
check "FFmpeg outside host/video/" '^host/video/' '<lib(av|sw)'
# The boundary's probe includes it on purpose: the compiler must refuse it there.
check "pc/state.h outside pc/" '^pc/|^tests/boundary/' '"pc/state.h"'
check "pc/machine.h outside pc/, host/, tests and benchmarks" '^(pc|host|tests|bench)/|_test\.cpp$' '"pc/machine.h"'
exit $status
