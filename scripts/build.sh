#!/usr/bin/env bash
# Builds zembu into build/ (the program is build/zembu-cli/zembu once the command line exists).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo ${ZEMBU_CMAKE_ARGS:-}
cmake --build build
