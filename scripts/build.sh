#!/usr/bin/env bash
# Builds zembu, its tests and benchmarks into build/ (the program is build/zembu-cli/zembu).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --tests
scripts/configure.sh >/dev/null
cmake --build "${ZEMBU_BUILD_DIR:-build}"
