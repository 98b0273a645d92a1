#!/usr/bin/env bash
# Stops the servers that start.sh started, by the process ids it recorded: never by name, so other
# runs on the machine are left alone. Waits until they are gone, so their ports are free again.
#   SWIFT_RUN     the state folder (default ${TMPDIR:-/tmp}/zembu-swift)
#   SWIFT_DROP=1  also deletes the stored objects
set -uo pipefail
RUN="${SWIFT_RUN:-${TMPDIR:-/tmp}/zembu-swift}"

# A recorded process that still runs with its recorded start time (not another one reusing the id,
# nor one that has ended and waits to be reaped).
alive() {
  local pid=$1 start=$2 stat
  stat=$(cat "/proc/$pid/stat" 2>/dev/null) || return 1
  stat=${stat##*) }  # the fields after the command name, which may hold spaces
  read -r -a fields <<<"$stat"
  [[ ${fields[0]} != Z && ${fields[19]} == "$start" ]]
}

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
rm -f "$RUN/env"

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
