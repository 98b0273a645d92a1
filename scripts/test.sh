#!/usr/bin/env bash
# The one test command: installs the dependencies, builds with warnings as errors, runs every test
# (labels unit, e2e and services; the tests start the fake platform they need themselves, and ctest
# starts the object store of the services tests once for the run), then fuzzes each reader of
# outside input.
#   ZEMBU_FUZZ_SECONDS=0 scripts/test.sh   skips the fuzzing
#   ZEMBU_SANITIZE=1 scripts/test.sh       also runs the unit tests under the sanitizers
set -euo pipefail
cd "$(dirname "$0")/.."
fuzz_seconds=${ZEMBU_FUZZ_SECONDS:-20}
[[ $fuzz_seconds =~ ^[0-9]+$ ]] || { echo "ZEMBU_FUZZ_SECONDS must be a whole number of seconds" >&2; exit 2; }
fuzz_seconds=$((10#$fuzz_seconds))
# The package step reports on standard error, like the build's progress.
scripts/install-deps.sh --tests >&2

scripts/configure.sh
cmake --build build

# The fuzz targets build beside the tests at the lowest priority, for the processor and for the disk:
# the tests spend most of their time waiting on the servers they talk to, and the build takes only
# what they leave idle.
if ((fuzz_seconds > 0)); then
  fuzz_log=$(mktemp)
  # A group of its own, so that a failed test run stops the whole build with it.
  setsid nice -n 19 ionice -c 3 -t scripts/fuzz.sh --build >"$fuzz_log" 2>&1 &
  fuzz_build=$!
  trap 'kill -- "-$fuzz_build" 2>/dev/null || true' EXIT
fi
ctest --test-dir build --no-tests=error --output-on-failure --timeout 600 -j "$(nproc)" ||
  { status=$?; scripts/failed-tests.sh build; exit "$status"; }

if [[ "${ZEMBU_SANITIZE:-0}" == 1 ]]; then
  scripts/sanitize.sh
fi
if ((fuzz_seconds > 0)); then
  wait "$fuzz_build" || { cat "$fuzz_log" >&2; exit 1; }
  trap - EXIT
  rm -f "$fuzz_log"
  scripts/fuzz.sh "$fuzz_seconds"
fi
