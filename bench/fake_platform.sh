# Sourced by the whole-command benchmarks: the program to time ($zembu, the script's first argument
# or the build's), a scratch folder ($work) removed on exit, and the fake platform started in it,
# stopped on exit, with its cleartext REST and control addresses ($http, $control); `port NAME`
# reads any other port it listens on.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
zembu="$(realpath "${1:-$root/build/zembu-cli/zembu}")"
work="$(mktemp -d)"
server=""
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
export no_proxy='*' NO_PROXY='*'

/usr/bin/python3 "$root/tests/fake_platform/server.py" --port-file "$work/ports.json" >"$work/server.log" 2>&1 &
server=$!
for _ in $(seq 100); do [ -s "$work/ports.json" ] && break; sleep 0.1; done
port() { /usr/bin/python3 -c "import json,sys; print(json.load(open(sys.argv[1]))[sys.argv[2]])" "$work/ports.json" "$1"; }
http="http://127.0.0.1:$(port http)"
control="http://127.0.0.1:$(port control)"
