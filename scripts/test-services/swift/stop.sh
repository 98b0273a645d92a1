#!/usr/bin/env bash
# Stops the servers that start.sh started, by the process ids it recorded: never by name, so other
# runs on the machine are left alone. Waits until they are gone, so their ports are free again.
# Servers that serve another run still going are left to it (../processes.sh).
#   SWIFT_RUN     the state folder (default ${TMPDIR:-/tmp}/zembu-swift)
#   SWIFT_DROP=1  also deletes the stored objects
set -uo pipefail
RUN="${SWIFT_RUN:-${TMPDIR:-/tmp}/zembu-swift}"

. "$(dirname "$0")/../processes.sh"
if holder=$(held_elsewhere); then
  echo "the servers in $RUN serve another test run that is still going ($holder); left running"
  exit 0
fi

pids=()
for f in "$RUN"/run/*.pid; do
  [[ -e $f ]] || continue
  read -r pid start <"$f" || true
  if [[ -n ${pid:-} ]] && alive "$pid" "${start:-}"; then
    kill "$pid" 2>/dev/null && echo "stopping $(basename "$f" .pid) ($pid)"
    pids+=("$pid:$start")
  fi
  rm -f "$f"
done
rm -f "$RUN/env" "$RUN/run/owner"

# The servers finish their requests first; give them 10 s, then end them.
for _ in $(seq 1 100); do
  left=()
  for p in "${pids[@]}"; do
    if alive "${p%%:*}" "${p#*:}"; then left+=("$p"); fi
  done
  pids=("${left[@]}")
  ((${#pids[@]})) || break
  sleep 0.1
done
for p in "${pids[@]}"; do
  kill -KILL "${p%%:*}" 2>/dev/null && echo "killed ${p%%:*}"
done

# The stored objects are moved aside at once and deleted in the background: tens of thousands of
# small files can take a minute to delete on a busy disk, and nothing waits on them.
if [[ ${SWIFT_DROP:-0} == 1 && -d $RUN/srv ]]; then
  dropped=$(mktemp -d "$RUN/srv.dropped.XXXXXX")
  mv "$RUN/srv" "$dropped/"
  setsid nice -n 19 rm -rf "$dropped" </dev/null >/dev/null 2>&1 &
fi
exit 0
