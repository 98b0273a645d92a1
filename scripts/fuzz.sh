#!/usr/bin/env bash
# Builds the fuzz targets with clang under AddressSanitizer and UndefinedBehaviorSanitizer and runs
# each for the given number of seconds. A crash, a leak or an allocation above the limit fails.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
((seconds > 0)) || exit 0

CXX=clang++-16 cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEMBU_FUZZ=ON \
  -DZEMBU_TESTS=OFF >/dev/null
cmake --build build-fuzz --target decode_fuzz json_fuzz

for target in build-fuzz/zembu_grpc/tests/fuzz/{decode,json}_fuzz; do
  corpus=$(mktemp -d)
  echo "fuzzing $(basename "$target") for ${seconds}s"
  log=$(mktemp)
  if ! "$target" -max_total_time="$seconds" -malloc_limit_mb=64 -rss_limit_mb=1024 -print_final_stats=1 \
    "$corpus" >"$log" 2>&1; then
    cat "$log"
    exit 1
  fi
  tail -n 12 "$log"
  rm -rf "$corpus" "$log"
done
