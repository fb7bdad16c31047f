#!/usr/bin/env bash
# Sets up what is missing, builds the release preset with every test,
# benchmark and window test, and runs them all; ends with CTest's summary.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
JOBS=$(nproc)
cmake --preset release -DXEL_WERROR=ON >/dev/null
cmake --build --preset release -j "$JOBS"
# The longest test rebuilds every language module from the word lists (about
# 4 minutes of processor time, 7 on a machine loaded to 30): the bound stands
# well above it, as the sanitizer stage's does.
ctest --preset release -j "$JOBS" --timeout 900 --output-on-failure
