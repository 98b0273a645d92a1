#!/usr/bin/env bash
# Configures build/ (or $ZEMBU_BUILD_DIR) the one way that scripts/build.sh, scripts/run.sh and
# scripts/test.sh all use, so that going from one to another never rebuilds what is built.
#   scripts/configure.sh [--program]   --program: the program only, without tests and benchmarks,
#                                      whose packages may not be installed (the compile flags are
#                                      the same, so a later full configuration rebuilds nothing)
#   ZEMBU_CMAKE_ARGS                   further cmake arguments
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ZEMBU_BUILD_DIR:-$root/build}"
with_tests=ON
[[ "${1:-}" == --program ]] && with_tests=OFF
# shellcheck disable=SC2086
exec cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEMBU_WERROR=ON \
  -DZEMBU_TESTS=$with_tests -DZEMBU_BENCH=$with_tests ${ZEMBU_CMAKE_ARGS:-}
