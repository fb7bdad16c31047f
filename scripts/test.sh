#!/usr/bin/env bash
# Sets up what is missing, builds the release preset with every test,
# benchmark and window test, and runs them all; ends with CTest's summary.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
JOBS=$(nproc)
cmake --preset release -DXEL_WERROR=ON >/dev/null
cmake --build --preset release -j "$JOBS"
ctest --preset release -j "$JOBS" --timeout 600 --output-on-failure
