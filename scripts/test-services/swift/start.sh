#!/usr/bin/env bash
# Starts a one-node object store on 127.0.0.1 for the tests: the Swift API with tempauth and the S3
# API on the same port (path-style, SigV4). Takes one to a few seconds; scripts/test-services/swift/stop.sh
# stops it. Packages: scripts/install-deps.sh --tests.
#
#   Swift: auth <proxy>/auth/v1.0, user test:tester, key testing, storage URL <proxy>/v1/AUTH_test
#   S3:    endpoint <proxy>, access key test:tester, secret testing, region us-east-1
#
# Everything lives in $SWIFT_RUN (default ${TMPDIR:-/tmp}/zembu-swift): configuration, rings, stored
# objects (srv/), logs (log/), process ids (run/), and `env`, KEY=value lines with the addresses and
# credentials (both our names and the ones python-swiftclient and aws read), which a shell can source
# with `set -a; . "$SWIFT_RUN/env"; set +a`.
#
# Environment:
#   SWIFT_RUN            the state folder
#   SWIFT_PROXY_PORT, SWIFT_ACCOUNT_PORT, SWIFT_CONTAINER_PORT, SWIFT_OBJECT_PORT, SWIFT_MEMCACHE_PORT
#                        ports; unset or 0 takes a free one, so runs from several build folders coexist
#   SWIFT_WORKERS        worker processes per server (0, the default, serves from one process and
#                        starts fastest; 4 for benchmarks, whose object writes wait on fsync)
#   SWIFT_FRESH=1        drops the objects stored by an earlier run first
set -euo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
RUN="${SWIFT_RUN:-${TMPDIR:-/tmp}/zembu-swift}"
WORKERS="${SWIFT_WORKERS:-0}"
# Debian's interpreter: another python3 earlier on PATH may not see python3-swift.
PY=/usr/bin/python3
export no_proxy=127.0.0.1,localhost NO_PROXY=127.0.0.1,localhost
t0=$(date +%s%N)

for program in /usr/bin/swift-proxy-server /usr/bin/memcached /usr/bin/curl; do
  if [[ ! -x $program ]]; then
    echo "$program is missing: install the test packages with scripts/install-deps.sh --tests" >&2
    exit 1
  fi
done

. "$HERE/../processes.sh"
if holder=$(held_elsewhere); then
  echo "the object store in $RUN serves another test run that is still going ($holder); it is left to it" >&2
  exit 1
fi
# A run that was never stopped (a killed test run) would hold its ports and its folder.
SWIFT_RUN="$RUN" "$HERE/stop.sh" >/dev/null

if [[ ${SWIFT_FRESH:-0} == 1 ]]; then rm -rf "$RUN/srv" "$RUN"/srv.dropped.*; fi
mkdir -p "$RUN/etc" "$RUN/srv/sdb1" "$RUN/run" "$RUN/log"
rm -f "$RUN/env"
claim_folder

# The ports (those given checked, free ones chosen for the others) and the rings (one replica, one
# device, partition power 6), in one interpreter: each swift-ring-builder run would spend about a
# second on its imports. The rings are rebuilt only when the ports change.
read -r PROXY_PORT ACCOUNT_PORT CONTAINER_PORT OBJECT_PORT MEMCACHE_PORT < <(
  $PY - "$RUN/etc" "${SWIFT_PROXY_PORT:-0}" "${SWIFT_ACCOUNT_PORT:-0}" "${SWIFT_CONTAINER_PORT:-0}" \
    "${SWIFT_OBJECT_PORT:-0}" "${SWIFT_MEMCACHE_PORT:-0}" <<'PYEOF'
import os, socket, sys

etc, ports = sys.argv[1], [int(p) for p in sys.argv[2:7]]
held = []
for i, port in enumerate(ports):
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    try:
        s.bind(("127.0.0.1", port))
    except OSError as e:
        # The servers listen with SO_REUSEPORT: on a taken port they would share it with whatever
        # holds it, and the readiness check could be answered by another store.
        sys.exit("port %d on 127.0.0.1 is not free: %s" % (port, e.strerror))
    held.append(s)  # kept open until all are chosen, so no two are the same
    ports[i] = s.getsockname()[1]
for s in held:
    s.close()

stamp_path = os.path.join(etc, "ring.stamp")
stamp = "%d-%d-%d" % tuple(ports[1:4])
try:
    with open(stamp_path) as f:
        current = f.read().strip()
except OSError:
    current = ""
if current != stamp:
    from swift.common.ring import RingBuilder

    for name, port in zip(("account", "container", "object"), ports[1:4]):
        b = RingBuilder(6, 1, 1)
        b.add_dev({"region": 1, "zone": 1, "ip": "127.0.0.1", "port": port, "device": "sdb1", "weight": 100})
        b.rebalance()
        b.save(os.path.join(etc, name + ".builder"))
        b.get_ring().save(os.path.join(etc, name + ".ring.gz"))
    with open(stamp_path, "w") as f:
        f.write(stamp + "\n")
print(*ports)
PYEOF
) || true
if [[ -z ${MEMCACHE_PORT:-} ]]; then
  echo "could not choose the ports or build the rings; nothing started" >&2
  exit 1
fi

render() {
  sed -e "s#@RUN@#$RUN#g" -e "s#@USER@#$(id -un)#g" -e "s#@WORKERS@#$WORKERS#g" \
    -e "s#@PROXY_PORT@#$PROXY_PORT#g" -e "s#@ACCOUNT_PORT@#$ACCOUNT_PORT#g" \
    -e "s#@CONTAINER_PORT@#$CONTAINER_PORT#g" -e "s#@OBJECT_PORT@#$OBJECT_PORT#g" \
    -e "s#@MEMCACHE_PORT@#$MEMCACHE_PORT#g" "$1" >"$2"
}
for f in swift proxy-server account-server container-server object-server; do
  render "$HERE/$f.conf.in" "$RUN/etc/$f.conf"
done

# Each server in a session of its own, detached from the caller's terminal and output: a test
# runner waits for the output of what it started, and a signal to its group must not reach them.
# A pid file holds the process id and its start time (../processes.sh).
memcache_user=()
if [[ $(id -u) -eq 0 ]]; then memcache_user=(-u root); fi
setsid /usr/bin/memcached -l 127.0.0.1 -p "$MEMCACHE_PORT" -U 0 "${memcache_user[@]}" \
  </dev/null >"$RUN/log/memcached.log" 2>&1 &
started memcached $!
for s in account container object proxy; do
  setsid $PY "/usr/bin/swift-$s-server" "$RUN/etc/$s-server.conf" -v </dev/null >"$RUN/log/$s.log" 2>&1 &
  started "$s" $!
done

# Ready when an authenticated account HEAD works (proxy, memcached and account server answer).
# Two minutes by the clock, not a count of tries: on a loaded machine each try takes longer too,
# and the servers take long to start.
base="http://127.0.0.1:$PROXY_PORT"
deadline=$((t0 / 1000000000 + 120))
while (($(date +%s) < deadline)); do
  token=$(curl -s -o /dev/null -D - -H 'X-Auth-User: test:tester' -H 'X-Auth-Key: testing' "$base/auth/v1.0" \
    2>/dev/null | tr -d '\r' | awk -F': ' 'tolower($1)=="x-auth-token"{print $2}' || true)
  if [[ -n $token ]] && curl -sf -o /dev/null -I -H "X-Auth-Token: $token" "$base/v1/AUTH_test"; then
    write_whole "$RUN/env" <<EOF
SWIFT_RUN=$RUN
SWIFT_AUTH_URL=$base/auth/v1.0
SWIFT_USER=test:tester
SWIFT_KEY=testing
SWIFT_STORAGE_URL=$base/v1/AUTH_test
S3_ENDPOINT_URL=$base
S3_ACCESS_KEY=test:tester
S3_SECRET_KEY=testing
S3_REGION=us-east-1
ST_AUTH=$base/auth/v1.0
ST_USER=test:tester
ST_KEY=testing
AWS_ACCESS_KEY_ID=test:tester
AWS_SECRET_ACCESS_KEY=testing
AWS_DEFAULT_REGION=us-east-1
no_proxy=127.0.0.1,localhost
NO_PROXY=127.0.0.1,localhost
EOF
    printf 'swift ready at %s (auth %s/auth/v1.0, S3 path-style at /) in %d ms; settings in %s/env\n' \
      "$base" "$base" $((($(date +%s%N) - t0) / 1000000)) "$RUN"
    exit 0
  fi
  for f in "$RUN"/run/*.pid; do
    read -r pid _ <"$f"
    if ! kill -0 "$pid" 2>/dev/null; then
      name=$(basename "$f" .pid)
      echo "the $name server stopped while starting; its log, $RUN/log/$name.log, ends with:" >&2
      tail -n 20 "$RUN/log/$name.log" >&2
      SWIFT_RUN="$RUN" "$HERE/stop.sh" >/dev/null
      exit 1
    fi
  done
  sleep 0.1
done
echo "swift did not become ready within two minutes; logs in $RUN/log" >&2
SWIFT_RUN="$RUN" "$HERE/stop.sh" >/dev/null
exit 1
