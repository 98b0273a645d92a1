#!/usr/bin/env bash
# Whole-command time of `zembu bucket object upload|download` beside Debian's rclone on the local
# object store (4 workers per server), through its S3 and its Swift API, the fake platform answering
# the store lookups. Cases, each way and each run onto an empty container or folder: 1,000 files of
# 0.5 to 1.5 KiB in one subfolder at 16 workers (rclone: 16 transfers and 16 checkers), and one
# 1 GiB file at one stream. Goals: wall time at most rclone's, client CPU (user + system) at most
# half of it. Then the peak resident memory of a download and an upload dry run against 100,000
# one-byte objects, goal at most 1.2 times that against 10,000.
#   bench/sync.sh [path to zembu]       (default: build/zembu-cli/zembu; build/bench/store_bench beside)
#   ZEMBU_BENCH_RUNS                    timed runs per small case (default 5; 3 for the 1 GiB cases)
#   ZEMBU_BENCH_SWIFT_RUN=DIR           keeps the store in DIR, so that its 100,000 objects are made
#                                       once (filling them takes about 12 minutes); on tmpfs
#                                       (/dev/shm/…) no write waits on the disk, but the store then
#                                       holds 3.5 GiB of memory until DIR is removed
# Needs 4 GiB of free disk.
source "$(dirname "$0")/store_platform.sh"
runs="${ZEMBU_BENCH_RUNS:-5}"

# The local side: 1,000 small files in sub/, and one 1 GiB file.
mkdir -p "$work/small/sub" "$work/big"
/usr/bin/python3 - "$work/small/sub" <<'PY'
import os, random, sys
rng = random.Random(1)
for i in range(1000):
    with open(os.path.join(sys.argv[1], f"file-{i:04}.bin"), "wb") as f:
        f.write(rng.randbytes(rng.randint(512, 1536)))
PY
head -c 1G /dev/urandom >"$work/big/one.bin"
# What the downloads read, stored once.
$rclone copy "$work/small" s3:src-small --transfers 16 --checkers 16
$rclone copy "$work/big" s3:src-big --transfers 1 --s3-upload-cutoff 5G
down="$work/down"

# sync_case API SET WAY: zembu beside rclone, each run onto an empty container (uploads) or folder
# (downloads); SET is small (16 workers, 16 transfers and checkers) or big (one stream).
sync_case() {
  local api=$1 set=$2 way=$3 name="$2-$3-$1"
  local source=sub workers=16 count=$runs tuning="--transfers 16 --checkers 16"
  if [ "$set" = big ]; then
    source=one.bin workers=1 count=3 tuning="--transfers 1 --s3-upload-cutoff 5G --multi-thread-streams 0"
  fi
  if [ "$way" = up ]; then
    local container="up-$set-$api"
    $rclone mkdir "s3:$container"
    (cd "$work/$set" && versus "$name" "$count" "$empty $container ${container}_segments" \
      "bucket object upload $container@$api $source --workers $workers" "copy $work/$set $api:$container $tuning")
  else
    versus "$name" "$count" "rm -rf $down" "bucket object download src-$set@$api --output $down/ --workers $workers" \
      "copy $api:src-$set $down $tuning"
  fi
}

cases=()
for api in s3 swift; do
  for set in small big; do
    for way in up down; do
      sync_case "$api" "$set" "$way"
      cases+=("$set-$way-$api")
    done
  done
done
# The last download holds what was stored.
cmp "$work/big/one.bin" "$down/one.bin"

# Peak memory of dry runs against the same container, listed at 10,000 and at 100,000 objects, from
# local folders of as many files.
filled listing obj/ 100000
/usr/bin/python3 - "$work" <<'PY'
import os, sys
for count in (10000, 100000):
    folder = os.path.join(sys.argv[1], f"local-{count}", "obj")
    os.makedirs(folder)
    for i in range(count):
        with open(os.path.join(folder, f"{i:06}"), "wb") as f:
            f.write(b"x")
PY
for api in s3 swift; do
  for count in 10000 100000; do
    prefix=obj/
    [ "$count" = 10000 ] && prefix=obj/00
    (cd "$work/local-$count" &&
      $(timed "dry-up-$count-$api") $ours bucket object upload "listing@$api" obj --dry-run >/dev/null &&
      $(timed "dry-down-$count-$api") $ours bucket object download "listing@$api" --prefix "$prefix" \
        --output "$work/dry/" --dry-run >/dev/null)
  done
  echo "dry runs $api: $(load)" >>"$work/loads.txt"
done

echo
echo "== Every run (/usr/bin/time)"
for name in "${cases[@]}"; do figures runs "$name-zembu" "$name-rclone"; done
figures runs dry-{up,down}-{10000,100000}-{s3,swift}
echo "== Load when each case ended"
cat "$work/loads.txt"
echo "== Goals"
for name in "${cases[@]}"; do figures versus "$name" 1 0.5; done
for api in s3 swift; do
  for way in up down; do
    figures memory "dry-run $way, $api, 100k vs 10k" "dry-$way-10000-$api" "dry-$way-100000-$api" 1.2
  done
done
