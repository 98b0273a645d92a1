# Sourced by the storage benchmarks, on top of fake_platform.sh: the local object store
# (scripts/test-services/swift, 4 workers per server) started in $work, or in $ZEMBU_BENCH_SWIFT_RUN
# where it keeps its objects from one run to the next, and stopped on exit; and the fake platform
# answering the store lookups of `zembu bucket …` for two data stores on it: "s3" (its S3 API) and
# "swift" (its Swift API, with a token taken at start). Then:
#   $ours        `zembu --token tok` in a scratch home whose config.json points at the fake
#   $rclone      Debian's rclone without AWS_CA_BUNDLE, with the remotes "s3:" and "swift:" on the same
#                store (configured by environment variables only)
#   $fill        store_bench beside the program: `$fill fill BUCKET PREFIX N` stores N one-byte objects
#   $empty       a command for hyperfine's --prepare: `$empty NAME…` removes each container and
#                everything in it (nothing for one that is missing)
#   filled BUCKET PREFIX N  makes BUCKET hold $fill's N objects, filling only what a kept store lacks
#   timed NAME   the words of /usr/bin/time to put before a command: each run appends its wall,
#                user and system seconds and peak KiB to the run set NAME
#   figures …    bench/store_figures.py on the scratch folder: the run sets and hyperfine results
#                against their goals
#   versus NAME RUNS PREPARE OURS RCLONE
#                one hyperfine run of `$ours OURS` beside `$rclone RCLONE`, PREPARE before each,
#                exported as the result NAME and timed as the run sets NAME-zembu and NAME-rclone
#   load         the machine's load averages, noted beside every figure
source "$(dirname "${BASH_SOURCE[0]}")/fake_platform.sh"
build="$(dirname "$(dirname "$zembu")")"
fill="$build/bench/store_bench"
[ -x "$fill" ] || { echo "$fill is missing: build the benchmarks first" >&2; exit 1; }

# A store kept between runs (ZEMBU_BENCH_SWIFT_RUN) keeps its objects, so a large fill is made once.
if [ -n "${ZEMBU_BENCH_SWIFT_RUN:-}" ]; then
  export SWIFT_RUN="$ZEMBU_BENCH_SWIFT_RUN" SWIFT_FRESH=0
else
  export SWIFT_RUN="$work/swift" SWIFT_FRESH=1
fi
export SWIFT_WORKERS=4
stop_store() {
  "$root/scripts/test-services/swift/stop.sh" >/dev/null 2>&1 || true
  cleanup
}
trap stop_store EXIT
"$root/scripts/test-services/swift/start.sh" >/dev/null
set -a
# shellcheck disable=SC1091
. "$SWIFT_RUN/env"
set +a
export ZEMBU_BENCH_STORE=s3 no_proxy='*' NO_PROXY='*'
swift_token="$(curl -sf -o /dev/null -D - -H "X-Auth-User: $SWIFT_USER" -H "X-Auth-Key: $SWIFT_KEY" "$SWIFT_AUTH_URL" |
  tr -d '\r' | awk -F': ' 'tolower($1)=="x-auth-token"{print $2}')"

# Each store's type and credentials, answered any number of times, on the gRPC road.
/usr/bin/python3 - "$S3_ENDPOINT_URL" "$S3_ACCESS_KEY" "$S3_SECRET_KEY" "$S3_REGION" "$SWIFT_STORAGE_URL" \
  "$swift_token" <<'PY' | while IFS= read -r script; do
import json, sys
endpoint, access, secret, region, storage, token = sys.argv[1:7]
stores = {"s3": {"s3_url": endpoint, "access_key": access, "secret_key": secret, "region": region},
          "swift": {"url": storage, "token": token}}
for alias, auth in stores.items():
    service = "/ai.v1.DataStoreService/"
    print(json.dumps({"kind": "grpc", "match": {"method": service + "DataStoreGet", "request": {"alias": alias}},
                      "answer": {"message": {"alias": alias, "type": alias}}, "times": 0}))
    print(json.dumps({"kind": "grpc", "match": {"method": service + "DataStoreGetAuth", "request": {"alias": alias}},
                      "answer": {"message": {"auth_info": auth}}, "times": 0}))
PY
  curl -sf -X POST -H 'Content-Type: application/json' --data "$script" "$control/script" >/dev/null
done

home="$work/home"
mkdir -p "$home/.config/zembu" "$home/tmp"
cat >"$home/.config/zembu/config.json" <<JSON
{"current_config_name": "BENCH", "configs": {"BENCH": {"grpc_url": "http://127.0.0.1:$(port grpc)",
  "cli_url": "$http/cli", "api_http_url": "$http", "api_ws_url": "ws://127.0.0.1:1",
  "shared_registry": "registry.bench.invalid",
  "oauth2": {"client_id": "id", "client_secret": "secret", "scope": "openid", "auth_url": "$http/oauth/authorize",
             "token_url": "$http/oauth/token", "redirect_url": "http://127.0.0.1:8080", "redirect_port": 8080}}}}
JSON
# A fresh answer of the upgrade check: no run asks for the latest release.
echo "0.0.1" >"$home/.config/zembu/VERSION"
unset XDG_RUNTIME_DIR
ours="env HOME=$home TMPDIR=$home/tmp XDG_CONFIG_HOME=$home/.config $zembu --token tok"

# rclone reads no configuration file: its remotes come from these variables alone.
export RCLONE_CONFIG=/dev/null
export RCLONE_CONFIG_S3_TYPE=s3 RCLONE_CONFIG_S3_PROVIDER=Other RCLONE_CONFIG_S3_ENDPOINT="$S3_ENDPOINT_URL" \
  RCLONE_CONFIG_S3_ACCESS_KEY_ID="$S3_ACCESS_KEY" RCLONE_CONFIG_S3_SECRET_ACCESS_KEY="$S3_SECRET_KEY" \
  RCLONE_CONFIG_S3_REGION="$S3_REGION" RCLONE_CONFIG_S3_FORCE_PATH_STYLE=true
export RCLONE_CONFIG_SWIFT_TYPE=swift RCLONE_CONFIG_SWIFT_AUTH="$SWIFT_AUTH_URL" \
  RCLONE_CONFIG_SWIFT_USER="$SWIFT_USER" RCLONE_CONFIG_SWIFT_KEY="$SWIFT_KEY"
rclone="env -u AWS_CA_BUNDLE /usr/bin/rclone"

empty="$work/empty-containers"
cat >"$empty" <<SH
#!/bin/sh
for container; do $rclone purge "s3:\$container" >/dev/null 2>&1; done
exit 0
SH
chmod +x "$empty"
filled() {
  local bucket=$1 prefix=$2 count=$3 held
  $rclone mkdir "s3:$bucket"
  held=$("$fill" list "$bucket")
  if [ "$held" -lt "$count" ]; then
    echo "filling $bucket with $count objects ($held there; $(load))" >&2
    "$fill" fill "$bucket" "$prefix" "$count"
  fi
}

timed() { echo "/usr/bin/time -a -o $work/cpu-$1.txt -f %e_%U_%S_%M"; }
figures() { /usr/bin/python3 "$root/bench/store_figures.py" "$work" "$@"; }
load() { uptime | sed 's/.*load average/load average/'; }
versus() {
  local name=$1 count=$2 prepare=$3 ours_args=$4 rclone_args=$5
  echo "== $name ($(load))"
  hyperfine -N --warmup 1 --runs "$count" --prepare "$prepare" --export-json "$work/$name.json" \
    -n "zembu $name" "$(timed "$name-zembu") $ours $ours_args" \
    -n "rclone $name" "$(timed "$name-rclone") $rclone $rclone_args"
  echo "$name: $(load)" >>"$work/loads.txt"
}
