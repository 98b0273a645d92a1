#!/usr/bin/env bash
# Configures build/ (or $ZEMBU_BUILD_DIR) the one way that scripts/build.sh, scripts/run.sh and
# scripts/test.sh all use, so that going from one to another never rebuilds everything.
#   ZEMBU_CMAKE_ARGS   further cmake arguments
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ZEMBU_BUILD_DIR:-$root/build}"
# shellcheck disable=SC2086
exec cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEMBU_WERROR=ON \
  -DZEMBU_BENCH=ON ${ZEMBU_CMAKE_ARGS:-}
