#!/usr/bin/env bash
# The one test command: installs the dependencies, builds with warnings as errors, starts the
# services the tests need, runs every test (labels unit, e2e, services), then fuzzes the decoder.
#   ZEMBU_FUZZ_SECONDS=0 scripts/test.sh   skips the fuzzing
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

scripts/configure.sh
cmake --build build
ctest --test-dir build --output-on-failure --timeout 600 -j "$(nproc)"

scripts/fuzz.sh "${ZEMBU_FUZZ_SECONDS:-60}"
