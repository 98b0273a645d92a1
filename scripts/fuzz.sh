#!/usr/bin/env bash
# Builds the fuzz targets with clang under AddressSanitizer and UndefinedBehaviorSanitizer and runs
# each for the given number of seconds (20 by default), starting from its seeds in fuzz/corpus/,
# side by side as far as the processors and the memory allow.
# A fuzz target is every program of that build linked with the fuzzing engine's main, so a new one
# is run as soon as it is built. A crash, a failed check, a leak, an input slower than its limit or
# an allocation above the limit fails the run, after every target has had its turn; each finding's
# input is printed and kept under build-fuzz/findings/.
#   scripts/fuzz.sh [seconds]   scripts/fuzz.sh 600 fuzzes each target for ten minutes; 0 skips
#   ZEMBU_FUZZ_TARGETS="url_fuzz tar_fuzz" scripts/fuzz.sh   builds and runs only those
#   scripts/fuzz.sh --build     only builds them
set -euo pipefail
cd "$(dirname "$0")/.."
usage() {
  echo "usage: $0 [seconds | --build]   (seconds: a whole number, 20 by default, 0 skips the fuzzing)" >&2
  exit 2
}
(($# <= 1)) || usage
seconds=${1-20}
if [[ $seconds != --build ]]; then
  [[ $seconds =~ ^[0-9]+$ ]] || usage
  seconds=$((10#$seconds))
  ((seconds > 0)) || exit 0
fi

CXX=clang++-16 cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEMBU_FUZZ=ON -DZEMBU_CCACHE=OFF \
  -DZEMBU_TESTS=OFF >/dev/null
# The programs of the build graph linked with -fsanitize=fuzzer (the program itself is compiled
# with fuzzer-no-link only), by their path in build-fuzz/.
mapfile -t built < <(awk '
  /^build / { output = ""; if ($2 ~ /^[^$]*:$/ && $3 ~ /^CXX_EXECUTABLE_LINKER__/) output = substr($2, 1, length($2) - 1) }
  output != "" && /^ +LINK_FLAGS = / && / -fsanitize=([a-z]+,)*fuzzer(,|$| )/ { print output; output = "" }
' build-fuzz/build.ninja)
((${#built[@]})) || { echo "the fuzz build holds no fuzz target" >&2; exit 1; }
targets=()
if [[ -n "${ZEMBU_FUZZ_TARGETS:-}" ]]; then
  for name in $ZEMBU_FUZZ_TARGETS; do
    found=
    for path in "${built[@]}"; do [[ ${path##*/} == "$name" ]] && found=$path; done
    [[ -n "$found" ]] || { echo "no fuzz target $name; the build has: ${built[*]##*/}" >&2; exit 1; }
    targets+=("$found")
  done
else
  targets=("${built[@]}")
fi
cmake --build build-fuzz --target "${targets[@]}"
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
findings=build-fuzz/findings
mkdir -p "$findings"
# The targets run side by side, one a processor, as many as the memory holds at their limit (2 GiB
# each), and report in their order once all have ended.
available_mb=$(awk '/^MemAvailable:/ { print int($2 / 1024) }' /proc/meminfo)
jobs=$(( available_mb / 2048 ))
(( jobs > $(nproc) )) && jobs=$(nproc)
(( jobs < 1 )) && jobs=1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fuzz_one() {
  local path=$1 name=${1##*/}
  local target=build-fuzz/$path corpus=$work/$name.corpus log=$work/$name.log
  rm -f "$findings/$name"-*
  mkdir -p "$corpus"
  local seeds=()
  [[ -d fuzz/corpus/$name ]] && seeds=("fuzz/corpus/$name")
  # shellcheck disable=SC2086
  if "$target" -max_total_time="$seconds" -timeout=25 -malloc_limit_mb=256 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$findings/$name-" ${options[$name]:-} "$corpus" "${seeds[@]}" \
    >"$log" 2>&1; then
    grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)|cov: .*ft:' "$log" | tail -n 4 >"$work/$name.report"
  else
    {
      tail -n 60 "$log"
      for artifact in "$findings/$name"-*; do
        [[ -f "$artifact" ]] || continue
        echo "reproducer $artifact ($(stat -c %s "$artifact") bytes), base64:"
        head -c 4096 "$artifact" | base64
        echo "replay: $target $artifact"
      done
    } >"$work/$name.report"
    touch "$work/$name.failed"
  fi
  rm -rf "$corpus" "$log"
}
echo "fuzzing ${#targets[@]} targets for ${seconds}s each, $jobs at a time"
running=0
for path in "${targets[@]}"; do
  if (( running == jobs )); then
    wait -n || true
    running=$(( running - 1 ))
  fi
  fuzz_one "$path" &
  running=$(( running + 1 ))
done
wait
failed=()
for path in "${targets[@]}"; do
  name=${path##*/}
  echo "fuzzed $name for ${seconds}s"
  if [[ -e $work/$name.report ]]; then
    cat "$work/$name.report"
  else
    echo "$name ended before it could report"
    touch "$work/$name.failed"
  fi
  [[ -e $work/$name.failed ]] && failed+=("$name")
done
if ((${#failed[@]})); then
  echo "fuzzing found faults in: ${failed[*]}" >&2
  exit 1
fi
