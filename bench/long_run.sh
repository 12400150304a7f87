#!/usr/bin/env bash
# The long run: `tallywick watch --interval 1` and `tallywick-tray` (offscreen, on its shortest
# interval) for SECONDS (default 600) against stand-ins for all nine products, three of them
# failing. Prints resident memory, open descriptors, threads and CPU share of each program in
# the first and the last minute; they should match. Not a test: it takes ten minutes.
# Usage: bench/long_run.sh [SECONDS]      (SAMPLES=file.csv keeps every sample)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
cmake --preset bench >/dev/null
nice cmake --build --preset bench -j "$(nproc)" --target bench_long_run_machine tallywick tallywick-tray
nice tests/support/with-private-session build/bench/bench/bench_long_run_machine "$seconds" \
  build/bench/src/tallywick build/bench/src/tallywick-tray ${SAMPLES:+"$SAMPLES"}
