#!/usr/bin/env bash
# Runs zembu with the given arguments, building it first when needed:
#   scripts/run.sh config list
# On a fresh machine it installs the build dependencies and configures build/ first; afterwards it
# only rebuilds what changed, so a run of an up-to-date build costs one no-op ninja call. Build
# messages go to standard error, and only when the build fails.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ZEMBU_BUILD_DIR:-$root/build}"
log="$(mktemp)"
trap 'rm -f "$log"' EXIT

if [[ ! -f "$build/build.ninja" ]]; then
  "$root/scripts/install-deps.sh" >&2
  if ! ZEMBU_BUILD_DIR="$build" "$root/scripts/configure.sh" >"$log" 2>&1; then
    cat "$log" >&2
    exit 1
  fi
fi
if ! cmake --build "$build" --target zembu >"$log" 2>&1; then
  cat "$log" >&2
  exit 1
fi

rm -f "$log"
trap - EXIT
exec "$build/zembu-cli/zembu" "$@"
