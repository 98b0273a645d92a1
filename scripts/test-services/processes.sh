# Bookkeeping of the servers a test-service start script runs, sourced by it. Each server is
# recorded in $RUN/run/<name>.pid with its process id and start time, so that a stop script never
# signals a process that merely reuses the number (swift/stop.sh stops any folder's servers).

# Records server `name`, started as process `pid`.
started() {
  local name=$1 pid=$2 stat
  stat=$(cat "/proc/$pid/stat" 2>/dev/null) || stat=""
  read -r -a fields <<<"${stat##*) }" # the fields after the command name, which may hold spaces
  echo "$pid ${fields[19]:-0}" >"$RUN/run/$name.pid"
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
