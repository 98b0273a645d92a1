#!/usr/bin/env bash
# Whole-command time of the `zembu bucket object` commands that walk a container, beside Debian's
# rclone, on the local object store through its S3 API (the fake platform answering the store
# lookups): `list` of 100,000 objects as a table and as JSON against `rclone lsf`, goal at most
# rclone's wall time; `delete --all -y -w 8` of 1,000 objects against `rclone delete --checkers 8`,
# and `copy -p -y -w 8` of 1,000 objects into another container against rclone's server-side
# `copy --transfers 8`, goal at most 1.5 times rclone's (a deletion asks for the object first); and
# the peak resident memory of the table listing at 100,000 objects, goal at most 1.2 times that at
# 10,000.
#   bench/storage_cli.sh [path to zembu]  (default: build/zembu-cli/zembu; build/bench/store_bench beside)
#   ZEMBU_BENCH_RUNS                      timed runs per case (default 5)
#   ZEMBU_BENCH_SWIFT_RUN=DIR             keeps the store in DIR, so that its 100,000 objects are made
#                                         once (filling them takes minutes)
source "$(dirname "$0")/store_platform.sh"
runs="${ZEMBU_BENCH_RUNS:-5}"

filled listing obj/ 100000
versus list-table "$runs" true "bucket object list listing@s3" "lsf -R s3:listing"
versus list-json "$runs" true "bucket object list listing@s3 -o json" "lsf -R s3:listing"
# The first 10,000 names of the same container, for the memory of a shorter listing.
for run in 1 2 3; do
  $(timed list-memory-10k) $ours bucket object list listing@s3 -p obj/00 >/dev/null
  $(timed list-memory-100k) $ours bucket object list listing@s3 >/dev/null
done

# Every run starts from 1,000 objects to delete, or from an empty container to copy into.
$rclone mkdir s3:deleted
versus delete "$runs" "$fill fill deleted obj/ 1000" "bucket object delete deleted@s3 --all -y -w 8" \
  "delete s3:deleted --checkers 8"
filled copied obj/ 1000
versus copy "$runs" "$empty copies" "bucket object copy -p -y -w 8 copied@s3 obj/ --container copies" \
  "copy s3:copied s3:copies --transfers 8"

echo
echo "== Every run (/usr/bin/time)"
for name in list-table list-json delete copy; do figures runs "$name-zembu" "$name-rclone"; done
figures runs list-memory-10k list-memory-100k
echo "== Load when each case ended"
cat "$work/loads.txt"
echo "== Goals"
figures versus list-table 1
figures versus list-json 1
figures versus delete 1.5
figures versus copy 1.5
figures memory "table listing, 100k vs 10k" list-memory-10k list-memory-100k 1.2
