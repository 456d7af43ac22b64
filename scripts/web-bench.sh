#!/usr/bin/env bash
# Builds the page and measures it in headless Chromium (bench/web_bench.mjs):
# download size, first picture, CPU per second of play, sound underruns.
# Takes about four minutes (the demo plays through twice). --quick: once.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/web-build.sh > /dev/null
scripts/install-packages.sh chromium
(cd tests/web && npm ci --no-audit --no-fund --loglevel=error)
WEB_SITE_DIR="$(realpath -m "${WEB_BUILD_DIR:-build-web}")/site" node bench/web_bench.mjs "$@"
