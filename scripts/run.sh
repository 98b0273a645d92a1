#!/usr/bin/env bash
# Runs zembu with the given arguments, building it first when needed:
#   scripts/run.sh config list
# On a fresh machine it installs the packages that building and running need, configures build/
# and builds the program, showing each step on standard error (a few minutes: see the README).
# Afterwards it only rebuilds what changed, so a run of an up-to-date build costs one no-op ninja
# call, and build messages go to standard error only when the build fails.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ZEMBU_BUILD_DIR:-$root/build}"

if [[ ! -f "$build/build.ninja" ]]; then
  echo "First run: installing the packages zembu needs, then building it into $build" >&2
  "$root/scripts/install-deps.sh" >&2
  ZEMBU_BUILD_DIR="$build" "$root/scripts/configure.sh" --program >&2
  cmake --build "$build" --target zembu >&2
else
  log="$(mktemp)"
  trap 'rm -f "$log"' EXIT
  if ! cmake --build "$build" --target zembu >"$log" 2>&1; then
    cat "$log" >&2
    exit 1
  fi
  rm -f "$log"
  trap - EXIT
fi
exec "$build/zembu-cli/zembu" "$@"
