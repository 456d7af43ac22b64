#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
# BUILD_DIR=build-asan SANITIZE=ON ./run-tests.sh runs them under
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")"
build=${BUILD_DIR:-build}
scripts/deps.sh
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELDRA_SANITIZE="${SANITIZE:-OFF}" > /dev/null
cmake --build "$build" -j"$(nproc)"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
