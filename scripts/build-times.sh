#!/usr/bin/env bash
# Where the build's time goes, from ninja's log: the summed compile time of every object and the 15
# slowest. Reads build/.ninja_log unless given another; the log keeps the last run of each object,
# so run it after a clean build for the whole figure.
#   scripts/build-times.sh [path/to/.ninja_log]
set -euo pipefail
cd "$(dirname "$0")/.."
log=${1:-build/.ninja_log}
[[ -r $log ]] || { echo "no ninja log at $log: build first (scripts/build.sh)" >&2; exit 1; }

# Columns: start ms, end ms, mtime, output, command hash. A later line for the same output replaces
# an earlier one (an incremental build rebuilt it).
awk -F'\t' '!/^#/ && $4 ~ /\.o$/ { ms[$4] = $2 - $1 }
  END {
    for (o in ms) { total += ms[o]; n++ }
    printf "%d objects, %.1f CPU-minutes of compiling (%.0f s)\n", n, total / 60000, total / 1000
    for (o in ms) printf "%8.1f s  %s\n", ms[o] / 1000, o | "sort -rn | head -15"
  }' "$log"
