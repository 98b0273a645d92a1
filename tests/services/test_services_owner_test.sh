#!/usr/bin/env bash
# The git peers of scripts/test-services belong to the run that started them: another run in the
# same state folder neither restarts nor stops them while that run goes on (its tests would find the
# settings gone and the servers dead halfway), and clears them once that run was killed. Runs its own
# peers in a folder of its own, on free ports.
set -uo pipefail
scripts="$(cd "$(dirname "$0")/../../scripts/test-services" && pwd)"
work=$(mktemp -d)
export GIT_PEER_RUN="$work/git"
# This script is the second run; alive() tells a recorded server from an ended one.
export SERVICES_OWNER_PID=$$
. "$scripts/processes.sh"
failures=0
check() {
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what" >&2; failures=$((failures + 1)); fi
}
serving() {
  local url
  url=$(sed -n 's/^GIT_PEER_HTTP_URL=//p' "$GIT_PEER_RUN/env")
  [[ -n $url ]] && [[ $(curl -s -o /dev/null -w '%{http_code}' -u tester:s3cret-pass \
    "$url/info/refs?service=git-upload-pack") == 200 ]]
}
# The servers recorded now, as "pid start" lines.
recorded() { cat "$GIT_PEER_RUN"/run/*.pid 2>/dev/null | sort; }
any_alive() {
  local pid start
  while read -r pid start; do
    [[ -n $pid ]] && alive "$pid" "$start" && return 0
  done <<<"$1"
  return 1
}
none_alive() { ! any_alive "$1"; }

# The first run: a process standing for its ctest, alive until the end of the check.
sleep 600 &
first=$!
cleanup() {
  kill "$first" 2>/dev/null
  "$scripts/git/stop.sh" >/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
SERVICES_OWNER_PID=$first "$scripts/git/start.sh" >/dev/null || { echo "the first run's peers did not start" >&2; exit 1; }
settings=$(cat "$GIT_PEER_RUN/env")
servers=$(recorded)

# A second run while the first goes on.
out=$("$scripts/git/start.sh" 2>&1)
check "a second run's start fails" test $? -ne 0
check "and says whose peers they are" grep -q "serve another test run that is still going (process $first" <<<"$out"
"$scripts/git/stop.sh" >/dev/null
check "a second run's stop leaves them" serving
check "their settings as they were" test "$(cat "$GIT_PEER_RUN/env")" == "$settings"
check "their servers as they were" test "$(recorded)" == "$servers"

# The first run killed: its servers are left running, the next run's to clear.
kill "$first"
wait "$first" 2>/dev/null
check "the next run starts" "$scripts/git/start.sh"
check "and serves" serving
check "in place of the killed run's servers" none_alive "$servers"
mine=$(recorded)
"$scripts/git/stop.sh" >/dev/null
check "its own stop stops them" none_alive "$mine"
check "and removes the settings" test ! -e "$GIT_PEER_RUN/env"

echo "$failures failed"
((failures == 0))
