#!/usr/bin/env bash
# The files that .ci/clang-format-files lists, checked against .clang-format
# (clang-format --dry-run --Werror: every difference is printed and fails).
# Installs clang-format when it is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh clang-format
mapfile -t files < <(grep -v -e '^#' -e '^[[:space:]]*$' .ci/clang-format-files)
clang-format --version
clang-format --dry-run --Werror "${files[@]}"
echo "format: ${#files[@]} files as .clang-format lays them out"
