#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
# BUILD_DIR=build-asan SANITIZE=ON ./run-tests.sh runs them under
# AddressSanitizer and UndefinedBehaviorSanitizer; WERROR=ON makes every
# compiler warning an error (as CI does).
set -euo pipefail
cd "$(dirname "$0")"
build=${BUILD_DIR:-build}
scripts/deps.sh
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELDRA_SANITIZE="${SANITIZE:-OFF}" \
      -DVELDRA_WERROR="${WERROR:-OFF}" > /dev/null
cmake --build "$build" -j"$(nproc)"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
