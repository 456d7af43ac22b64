#!/usr/bin/env bash
# Installs what is missing, builds both programs and their data into
# build/demo/, and runs the demo there. Arguments go to the demo
# (for example: ./run-demo.sh --fullscreen 22).
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build build -j"$(nproc)"
cd build/demo
exec ./veldra "$@"
