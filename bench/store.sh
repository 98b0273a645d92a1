#!/usr/bin/env bash
# Whole-process time of one data-store back end beside Debian's aws on the same local object store
# (scripts/test-services/swift, 4 workers per server): a 1 GiB object up and down at one stream
# (aws with max_concurrent_requests 1 and its multipart threshold above 1 GiB, so both send one
# request), and the listing of 100,000 objects against `aws s3api list-objects-v2`. Goals: wall time
# at most aws's, client CPU at most half of it, peak resident memory under 64 MiB.
#   bench/store.sh [path to store_bench]     (default: build/bench/store_bench)
# Needs 3 GiB of free disk; filling the listing's bucket takes a few minutes.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bench="$(realpath "${1:-$root/build/bench/store_bench}")"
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
export ZEMBU_BENCH_STORE=s3 no_proxy=127.0.0.1,localhost NO_PROXY=127.0.0.1,localhost
export AWS_ACCESS_KEY_ID="$S3_ACCESS_KEY" AWS_SECRET_ACCESS_KEY="$S3_SECRET_KEY" AWS_DEFAULT_REGION="$S3_REGION"
export AWS_CONFIG_FILE="$work/aws-config" AWS_SHARED_CREDENTIALS_FILE=/dev/null AWS_EC2_METADATA_DISABLED=true
unset AWS_CA_BUNDLE AWS_PROFILE
printf '[default]\ns3 =\n  max_concurrent_requests = 1\n  multipart_threshold = 2GB\n' >"$AWS_CONFIG_FILE"
aws=(/usr/bin/aws --endpoint-url "$S3_ENDPOINT_URL")

"${aws[@]}" s3 mb s3://bench >/dev/null
"${aws[@]}" s3 mb s3://listing >/dev/null
head -c 1G /dev/urandom >"$work/one.bin"

hyperfine -N --warmup 1 --runs 3 --export-markdown "$work/up.md" \
  -n ours "$bench up bench ours.bin $work/one.bin" \
  -n aws "${aws[*]} s3 cp --no-progress $work/one.bin s3://bench/aws.bin"
hyperfine -N --warmup 1 --runs 3 --export-markdown "$work/down.md" \
  -n ours "$bench down bench ours.bin $work/down-ours.bin" \
  -n aws "${aws[*]} s3 cp --no-progress s3://bench/aws.bin $work/down-aws.bin"
cmp "$work/one.bin" "$work/down-ours.bin"

"$bench" fill listing obj/ 100000
hyperfine -N --runs 3 --export-markdown "$work/list.md" \
  -n ours "$bench list listing" \
  -n aws "${aws[*]} s3api list-objects-v2 --bucket listing --query length(Contents)"

# CPU seconds and peak resident memory of one run each.
for run in "$bench up bench ours.bin $work/one.bin" "$bench down bench ours.bin $work/down-ours.bin" \
  "$bench list listing"; do
  /usr/bin/time -f "%e s wall, %U s user, %S s system, %M KiB peak: $run" $run >/dev/null
done
cat "$work/up.md" "$work/down.md" "$work/list.md"
