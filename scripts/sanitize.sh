#!/usr/bin/env bash
# Builds the program and its tests with clang under AddressSanitizer and UndefinedBehaviorSanitizer
# (the flags of the fuzz build) into build-sanitize/, and runs the unit tests once with the leak
# check on: a memory fault, undefined behaviour or a leak anywhere they reach fails.
set -euo pipefail
cd "$(dirname "$0")/.."
# The C++ runtime stays a shared library: the sanitizer's runtime replaces its allocation functions.
CXX=clang++-16 cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEMBU_SANITIZE=ON -DZEMBU_CCACHE=OFF \
  -DZEMBU_TESTS=ON -DZEMBU_BENCH=OFF -DZEMBU_STATIC_CXX_RUNTIME=OFF >/dev/null
cmake --build build-sanitize
export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-16/bin/llvm-symbolizer
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Leaks inside the libraries we link are listed, with their reasons, and not counted.
export LSAN_OPTIONS=suppressions=$PWD/scripts/leak-suppressions.txt:print_suppressions=0
ctest --test-dir build-sanitize -L unit --no-tests=error --output-on-failure --timeout 600 -j "$(nproc)" ||
  { status=$?; scripts/failed-tests.sh build-sanitize; exit "$status"; }
