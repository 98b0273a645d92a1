# Bookkeeping of the servers a test-service start script runs, sourced by the start and stop scripts.
# Each server is recorded in $RUN/run/<name>.pid with its process id and start time, so that a stop
# script never signals a process that merely reuses the number (swift/stop.sh stops any folder's
# servers).
#
# A state folder belongs to the run that started its servers: the process that ran the start script
# (ctest, for the tests; a shell, by hand), or SERVICES_OWNER_PID when set, recorded the same way in
# $RUN/run/owner. While that process lives, no other run starts servers in the folder or stops them:
# a second ctest in the same build folder would otherwise take the peers away from the first one's
# tests halfway. Servers whose run has ended (a killed ctest leaves them running) are the next run's
# to clear.

# The start time of process `pid` (field 22 of its stat), or nothing when it is gone.
start_time() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 0
  read -r -a fields <<<"${stat##*) }" # the fields after the command name, which may hold spaces
  echo "${fields[19]:-}"
}

# Whether process `pid` still runs with the start time `start` (not another one reusing the id,
# nor one that has ended and waits to be reaped).
alive() {
  local pid=$1 start=$2 stat
  stat=$(cat "/proc/$pid/stat" 2>/dev/null) || return 1
  read -r -a fields <<<"${stat##*) }"
  [[ ${fields[0]} != Z && ${fields[19]} == "$start" ]]
}

# The run this script works for; exported, so that the scripts it calls work for the same one.
export SERVICES_OWNER_PID="${SERVICES_OWNER_PID:-$PPID}"
services_owner() {
  echo "$SERVICES_OWNER_PID $(start_time "$SERVICES_OWNER_PID")"
}

# Succeeds, naming the owner, when another run that is still going holds the folder $RUN.
held_elsewhere() {
  local pid start
  [[ -s $RUN/run/owner ]] || return 1
  read -r pid start <"$RUN/run/owner" || return 1
  alive "$pid" "${start:-}" || return 1
  [[ "$pid $start" != "$(services_owner)" ]] || return 1
  echo "process $pid ($(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | cut -c1-80))"
}

# Records the folder $RUN as this run's.
claim_folder() {
  mkdir -p "$RUN/run"
  services_owner >"$RUN/run/owner"
}

# Writes standard input to `file` (mode 0600) whole at once: a reader finds the old file, or none,
# or the new one, never a part of it.
write_whole() {
  local file=$1
  (
    umask 077
    cat >"$file.part"
  )
  mv -f "$file.part" "$file"
}

# Records server `name`, started as process `pid`.
started() {
  echo "$2 $(start_time "$2")" >"$RUN/run/$1.pid"
}

# Fails, showing the end of its log, when a recorded server has stopped while starting.
all_running() {
  local f pid name
  for f in "$RUN"/run/*.pid; do
    read -r pid _ <"$f"
    if ! kill -0 "$pid" 2>/dev/null; then
      name=$(basename "$f" .pid)
      echo "the $name server stopped while starting; its log ends with:" >&2
      tail -n 20 "$RUN"/log/"$name"* >&2 || true
      return 1
    fi
  done
}
