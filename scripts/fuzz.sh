#!/usr/bin/env bash
# Builds the fuzz targets with clang under AddressSanitizer and UndefinedBehaviorSanitizer and runs
# each for the given number of seconds (20 by default), starting from its seeds in fuzz/corpus/.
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
failed=()
for path in "${targets[@]}"; do
  name=${path##*/}
  target=build-fuzz/$path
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
