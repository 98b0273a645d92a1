#!/usr/bin/env bash
# The one test command: installs the dependencies, builds with warnings as errors, starts the
# services the tests need, runs every test (labels unit, e2e, services), then fuzzes the decoder.
#   ZEMBU_FUZZ_SECONDS=0 scripts/test.sh   skips the fuzzing
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

# Line tables only (-g1): backtraces keep their file and line, and the template-heavy codec code
# compiles a third faster than with full debug information.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" \
  -DZEMBU_WERROR=ON -DZEMBU_BENCH=ON
cmake --build build
ctest --test-dir build --output-on-failure --timeout 600 -j "$(nproc)"

scripts/fuzz.sh "${ZEMBU_FUZZ_SECONDS:-60}"
