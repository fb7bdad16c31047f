#!/usr/bin/env bash
# Runs the README's test command several times in a row while other
# processes keep cores busy, as on a user's desktop or a shared CI machine:
# a test that waits a fixed time instead of a state fails here first.
#   scripts/test-under-load.sh [RUNS] [BUSY_CORES]    (defaults: 3 runs, 4 cores)
set -uo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
busy=${2:-4}
spinners=()
stop_spinners() { [ ${#spinners[@]} -eq 0 ] || kill "${spinners[@]}" 2>/dev/null; }
trap stop_spinners EXIT
for ((i = 0; i < busy; ++i)); do
  (while :; do :; done) &
  spinners+=($!)
done
failed=0
for ((r = 1; r <= runs; ++r)); do
  echo "== run $r of $runs, $busy other cores busy, load $(cut -d' ' -f1-3 /proc/loadavg) =="
  start=$(date +%s)
  if bash scripts/test.sh; then
    echo "== run $r passed in $(($(date +%s) - start)) s =="
  else
    echo "== run $r FAILED after $(($(date +%s) - start)) s =="
    failed=$((failed + 1))
  fi
done
echo "== $((runs - failed)) of $runs runs passed =="
[ "$failed" -eq 0 ]
