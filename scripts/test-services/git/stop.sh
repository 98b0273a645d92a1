#!/usr/bin/env bash
# Stops the git peers that start.sh started, by the process ids it recorded (never by name), and
# waits until they are gone. The object store's stop script does exactly that for any state folder.
# Peers that serve another run still going are left to it (../processes.sh).
#   GIT_PEER_RUN     the state folder (default ${TMPDIR:-/tmp}/zembu-git)
#   GIT_PEER_DROP=1  also deletes the repositories
set -uo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
RUN="${GIT_PEER_RUN:-${TMPDIR:-/tmp}/zembu-git}"
. "$HERE/../processes.sh"
if holder=$(held_elsewhere); then
  echo "the git peers in $RUN serve another test run that is still going ($holder); left running"
  exit 0
fi
SWIFT_RUN="$RUN" SWIFT_DROP=0 "$HERE/../swift/stop.sh"
rm -f "$RUN/env.sh"
if [[ ${GIT_PEER_DROP:-0} == 1 ]]; then rm -rf "$RUN/repos"; fi
exit 0
