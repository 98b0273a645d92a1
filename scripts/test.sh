#!/usr/bin/env bash
# The one test command: installs the dependencies, builds with warnings as errors, runs every test
# (labels unit, e2e and services; the tests start the fake platform they need themselves, and ctest
# starts the object store of the services tests once for the run), then fuzzes each reader of
# outside input.
#   ZEMBU_FUZZ_SECONDS=0 scripts/test.sh   skips the fuzzing
#   ZEMBU_SANITIZE=1 scripts/test.sh       also runs the unit tests under the sanitizers
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --tests

scripts/configure.sh
cmake --build build
ctest --test-dir build --output-on-failure --timeout 600 -j "$(nproc)"

if [[ "${ZEMBU_SANITIZE:-0}" == 1 ]]; then
  scripts/sanitize.sh
fi
scripts/fuzz.sh "${ZEMBU_FUZZ_SECONDS:-20}"
