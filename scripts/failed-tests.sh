#!/usr/bin/env bash
# Prints again what each failed test of the last ctest run wrote (its last 80 lines), so that the
# reason for a red run stands at the end of the log rather than among a thousand passing tests.
#   scripts/failed-tests.sh [build dir]
set -euo pipefail
cd "$(dirname "$0")/.."
log=${1:-build}/Testing/Temporary/LastTest.log
[[ -r $log ]] || exit 0
awk -v keep=80 '
  function flush(   i, from) {
    if (name != "" && status != "" && status != "Test Passed." && status !~ /Skipped/) {
      printf "\n===== %s: %s\n", name, status
      from = n > keep ? n - keep + 1 : 1
      if (from > 1) printf "[... %d earlier lines]\n", from - 1
      for (i = from; i <= n; i++) print out[i]
    }
    name = ""; status = ""; n = 0; inside = 0
  }
  /^[0-9]+\/[0-9]+ Test: / { flush(); name = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", name); next }
  /^Output:$/ { getline; inside = 1; next }
  /^<end of output>$/ { inside = 0; next }
  inside { out[++n] = $0; next }
  /^Test [A-Z][A-Za-z ]*\.$/ || /^Test (Failed|Not Run)/ { status = $0 }
  END { flush() }
' "$log"
