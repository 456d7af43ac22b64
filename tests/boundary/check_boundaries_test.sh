#!/usr/bin/env bash
# scripts/check-boundaries.sh on a small tree, once as a copy without git and
# once as a git work tree: it names every line that reaches past its seam by
# its path in the tree, passes the lines that keep to theirs, and leaves out
# build trees and hidden folders.
set -euo pipefail
check=$(realpath "$1")
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
cd "$tree"

put() {  # put FILE LINE
    mkdir -p "$(dirname "$1")"
    echo "$2" > "$1"
}
# Each seam kept ...
put host/sdl/window.cpp '#include <SDL.h>'
put host/video/capture.cpp '#include <libavcodec/avcodec.h>'
put pc/clock.cpp '#include "pc/state.h"'
put host/run.cpp '#include "pc/machine.h"'
put gfx/gfx_test.cpp '#include "pc/machine.h"'
# ... and each one crossed.
put gfx/draw.cpp '#include <SDL2/SDL.h>'
put shell/veldra.cpp '  #  include <libavformat/avformat.h>'
put host/headless/headless.cpp '#include "pc/state.h"'
put parts/ripple/ripple.h '#include "pc/machine.h"'
# Not sources of the tree: a build tree and a hidden folder.
put build-x/CMakeCache.txt ''
put build-x/generated.cpp '#include <SDL2/SDL.h>'
put .cache/x.cpp '#include <SDL2/SDL.h>'

expected='SDL outside host/sdl/:
gfx/draw.cpp:1:#include <SDL2/SDL.h>
FFmpeg outside host/video/:
shell/veldra.cpp:1:  #  include <libavformat/avformat.h>
pc/state.h outside pc/:
host/headless/headless.cpp:1:#include "pc/state.h"
pc/machine.h outside pc/, host/, tests and benchmarks:
parts/ripple/ripple.h:1:#include "pc/machine.h"'

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
expect_crossings() {  # expect_crossings HOW
    local out
    if out=$("$check" "$tree"); then fail "$1: the crossed seams pass"; fi
    [ "$out" = "$expected" ] || fail "$1: the report is
$out
expected
$expected"
}

expect_crossings "without git"
git init -q .
printf 'build-x/\n.cache/\n' > .gitignore
git add -A
expect_crossings "in a git work tree"
put new/untracked.cpp '#include <SDL2/SDL.h>'
out=$("$check" "$tree") && fail "a new file not yet added to git passes"
grep -qx 'new/untracked.cpp:1:#include <SDL2/SDL.h>' <<< "$out" || fail "new file not named: $out"

rm -rf .git gfx/draw.cpp shell/veldra.cpp host/headless/headless.cpp parts/ripple/ripple.h new
out=$("$check" "$tree") || fail "a tree that keeps to its seams fails: $out"
[ -z "$out" ] || fail "a tree that keeps to its seams prints: $out"
echo "check-boundaries: as expected with and without git"
