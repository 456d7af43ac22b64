#!/usr/bin/env bash
# Builds the page (scripts/web-build.sh) and tests it: the unit tests
# compiled with emscripten under node, then the page in Chromium and in
# Firefox ESR against the native headless programs
# (tests/web/browser_test.mjs, about five minutes of real time: the demo
# plays through once in each browser, and once more by touch).
#
#   scripts/web-test.sh [--no-install]
set -euo pipefail
cd "$(dirname "$0")/.."
web=$(realpath -m "${WEB_BUILD_DIR:-build-web}")
native=$(realpath -m "${NATIVE_BUILD_DIR:-build}")
WEB_BUILD_DIR=$web NATIVE_BUILD_DIR=$native scripts/web-build.sh "$@"
# The browsers the page is tested in (Debian's own; nothing is downloaded
# by the test packages).
install=()
[ "${1:-}" != --no-install ] || install=(--no-install)
scripts/install-packages.sh "${install[@]}" chromium firefox-esr
# The native programs the page is compared with.
cmake --build "$native" -j"${JOBS:-$(nproc)}" --target veldra secret

echo "web-test: the demo's boundary under emscripten"
ctest --test-dir "$web" -R '^DemoBoundary\.' --output-on-failure -j"$(nproc)"

echo "web-test: unit tests under node"
# A FIFO in place of a data file is a native file system's case: under node
# it reads as an empty file.
node --no-experimental-fetch "$web/tests/veldra_tests.js" --gtest_brief=1 \
  --gtest_filter=-MainLine.AnArchiveThatIsNoRegularFileIsRefusedAtOnce:MusicStartUp.EachFailureShowsItsMessageAndTheExitHookReleasesTheDriver

echo "web-test: the page in Chromium and Firefox"
(cd tests/web && npm ci --no-audit --no-fund --loglevel=error)
WEB_SITE_DIR="$web/site" NATIVE_DEMO_DIR="$native/demo" node tests/web/browser_test.mjs
