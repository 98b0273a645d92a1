#!/usr/bin/env bash
# Whole-process time of our data-store back ends beside the reference clients of the same local
# object store (scripts/test-services/swift, 4 workers per server), which answers both APIs:
#   s3     against Debian's aws, with max_concurrent_requests 1 and its multipart threshold above
#          1 GiB, so that it sends one request as we do
#   swift  against Debian's swift command line (python3-swiftclient), without segments
# Cases: a 1 GiB object up and down at one stream, and the listing of 100,000 objects (aws s3api
# list-objects-v2, swift list). Goals: wall time at most the peer's, client CPU at most half of it,
# peak resident memory under 64 MiB.
#   bench/store.sh [path to store_bench] [s3|swift]...    (default: build/bench/store_bench, both)
# Needs 6 GiB of free disk; filling the listing's container takes a few minutes, once for both.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bench="$root/build/bench/store_bench"
stores=()
for arg in "$@"; do
  case $arg in
    s3 | swift) stores+=("$arg") ;;
    *) bench="$arg" ;;
  esac
done
((${#stores[@]})) || stores=(s3 swift)
bench="$(realpath "$bench")"
work="$(mktemp -d)"
export SWIFT_RUN="$work/swift" SWIFT_WORKERS=4 SWIFT_FRESH=1
cleanup() {
  "$root/scripts/test-services/swift/stop.sh" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
"$root/scripts/test-services/swift/start.sh" >/dev/null
set -a
# shellcheck disable=SC1091
. "$SWIFT_RUN/env"
set +a
export no_proxy=127.0.0.1,localhost NO_PROXY=127.0.0.1,localhost
export AWS_ACCESS_KEY_ID="$S3_ACCESS_KEY" AWS_SECRET_ACCESS_KEY="$S3_SECRET_KEY" AWS_DEFAULT_REGION="$S3_REGION"
export AWS_CONFIG_FILE="$work/aws-config" AWS_SHARED_CREDENTIALS_FILE=/dev/null AWS_EC2_METADATA_DISABLED=true
unset AWS_CA_BUNDLE AWS_PROFILE OS_AUTH_URL OS_USERNAME OS_PASSWORD OS_STORAGE_URL OS_AUTH_TOKEN
printf '[default]\ns3 =\n  max_concurrent_requests = 1\n  multipart_threshold = 2GB\n' >"$AWS_CONFIG_FILE"
aws="/usr/bin/aws --endpoint-url $S3_ENDPOINT_URL"
swift=/usr/bin/swift # reads ST_AUTH, ST_USER and ST_KEY

# The peer's command for one case: up and down move OBJECT of the bench container from or to FILE.
#   peer STORE up|down|list [OBJECT FILE]
peer() {
  case $1/$2 in
    s3/up) echo "$aws s3 cp --no-progress $4 s3://bench/$3" ;;
    s3/down) echo "$aws s3 cp --no-progress s3://bench/$3 $4" ;;
    s3/list) echo "$aws s3api list-objects-v2 --bucket listing --query length(Contents)" ;;
    swift/up) echo "$swift upload --object-name $3 bench $4" ;;
    swift/down) echo "$swift download --output $4 bench $3" ;;
    swift/list) echo "$swift list listing" ;;
  esac
}
peer_name() { if [[ $1 == s3 ]]; then echo aws; else echo swift; fi; }

# The two containers are the same for both APIs: one account behind both.
export ZEMBU_BENCH_STORE="${stores[0]}"
"$bench" make bench
"$bench" make listing
head -c 1G /dev/urandom >"$work/one.bin"
"$bench" fill listing obj/ 100000

# One hyperfine run (3 timed runs, JSON kept) of ours beside the peer, then one run of each under
# /usr/bin/time for the peak resident memory.
#   compare STORE CASE OURS PEER
compare() {
  local store=$1 case=$2 ours=$3 theirs=$4 name
  name=$(peer_name "$store")
  local warmup=1
  [[ $case == list ]] && warmup=0
  hyperfine -N --warmup $warmup --runs 3 --export-json "$work/$store-$case.json" -n ours "$ours" -n "$name" "$theirs"
  # shellcheck disable=SC2086 # the commands are split into their words
  /usr/bin/time -f %M -o "$work/$store-$case-ours.rss" $ours >/dev/null
  # shellcheck disable=SC2086
  /usr/bin/time -f %M -o "$work/$store-$case-$name.rss" $theirs >/dev/null
}

for store in "${stores[@]}"; do
  export ZEMBU_BENCH_STORE=$store
  echo "== $store"
  compare "$store" up "$bench up bench $store-ours.bin $work/one.bin" \
    "$(peer "$store" up "$store-peer.bin" "$work/one.bin")"
  compare "$store" down "$bench down bench $store-ours.bin $work/down-ours.bin" \
    "$(peer "$store" down "$store-peer.bin" "$work/down-peer.bin")"
  cmp "$work/one.bin" "$work/down-ours.bin"
  cmp "$work/one.bin" "$work/down-peer.bin"
  compare "$store" list "$bench list listing" "$(peer "$store" list)"
done

# Means of the timed runs: wall, user and system seconds, CPU (user + system) against the peer's.
/usr/bin/python3 - "$work" "${stores[@]}" <<'EOF'
import json, os, sys

work, stores = sys.argv[1], sys.argv[2:]
print("| store | case | client | wall s | user s | system s | CPU s | CPU / peer's | peak RSS MiB |")
print("|---|---|---|---|---|---|---|---|---|")
for store in stores:
    for case in ("up", "down", "list"):
        results = json.load(open(os.path.join(work, f"{store}-{case}.json")))["results"]
        cpu = [r["user"] + r["system"] for r in results]
        for result, seconds in zip(results, cpu):
            rss = int(open(os.path.join(work, f"{store}-{case}-{result['command']}.rss")).read().split()[-1])
            print(f"| {store} | {case} | {result['command']} | {result['mean']:.2f} | {result['user']:.2f} | "
                  f"{result['system']:.2f} | {seconds:.2f} | {seconds / cpu[1]:.2f} | {rss / 1024:.1f} |")
EOF
