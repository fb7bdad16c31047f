#!/usr/bin/env bash
# Sets up what is missing, builds the release preset and starts the reader.
# Arguments are passed to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target velloquintarium
exec build/release/src/velloquintarium "$@"
