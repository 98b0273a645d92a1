#!/usr/bin/env bash
# Builds the fuzz targets with clang under AddressSanitizer and UndefinedBehaviorSanitizer and runs
# each for the given number of seconds (20 by default), starting from its seeds in fuzz/corpus/.
# A crash, a failed check, a leak, an input slower than its limit or an allocation above the limit
# fails the run, after every target has had its turn; each finding's input is printed and kept
# under build-fuzz/findings/.
#   scripts/fuzz.sh [seconds]   scripts/fuzz.sh 600 fuzzes each target for ten minutes
#   ZEMBU_FUZZ_TARGETS="url_fuzz tar_fuzz" scripts/fuzz.sh   runs only those
#   scripts/fuzz.sh --build     only builds them
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
[[ $seconds == --build ]] || ((seconds > 0)) || exit 0

CXX=clang++-16 cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEMBU_FUZZ=ON -DZEMBU_CCACHE=OFF \
  -DZEMBU_TESTS=OFF >/dev/null
cmake --build build-fuzz --target fuzz_targets decode_fuzz json_fuzz
[[ $seconds != --build ]] || exit 0
# A finding's stack names its source lines.
export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-16/bin/llvm-symbolizer

# Per-target options: a limit per input where a slow match is the fault looked for, and inputs long
# enough to pass the cap on the browser's request line.
declare -A options=(
  [ignore_fuzz]="-timeout=2"
  [values_fuzz]="-timeout=2"
  [redirect_fuzz]="-max_len=20000"
)
targets=${ZEMBU_FUZZ_TARGETS:-"decode_fuzz json_fuzz url_fuzz websocket_fuzz redirect_fuzz s3_xml_fuzz
  swift_json_fuzz tar_fuzz ignore_fuzz values_fuzz settings_fuzz"}
findings=build-fuzz/findings
mkdir -p "$findings"
failed=()
for name in $targets; do
  target=$(find build-fuzz -type f -name "$name" -perm -u+x | head -n 1)
  [[ -n "$target" ]] || { echo "no fuzz target $name" >&2; exit 1; }
  rm -f "$findings/$name"-*
  corpus=$(mktemp -d)
  seeds=()
  [[ -d fuzz/corpus/$name ]] && seeds=("fuzz/corpus/$name")
  log=$(mktemp)
  echo "fuzzing $name for ${seconds}s"
  # shellcheck disable=SC2086
  if "$target" -max_total_time="$seconds" -timeout=25 -malloc_limit_mb=256 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$findings/$name-" ${options[$name]:-} "$corpus" "${seeds[@]}" \
    >"$log" 2>&1; then
    grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)|cov: .*ft:' "$log" | tail -n 4
  else
    tail -n 60 "$log"
    for artifact in "$findings/$name"-*; do
      [[ -f "$artifact" ]] || continue
      echo "reproducer $artifact ($(stat -c %s "$artifact") bytes), base64:"
      head -c 4096 "$artifact" | base64
      echo "replay: $target $artifact"
    done
    failed+=("$name")
  fi
  rm -rf "$corpus" "$log"
done
if ((${#failed[@]})); then
  echo "fuzzing found faults in: ${failed[*]}" >&2
  exit 1
fi
