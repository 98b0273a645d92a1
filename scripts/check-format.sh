#!/usr/bin/env bash
# Checks that every tracked C++ source is laid out as the repository's .clang-format says, with the
# formatter version the install script names (another version lays some constructs out otherwise).
# Prints each file that differs and fails; `clang-format-14 -i FILE` mends one.
#   scripts/check-format.sh
set -euo pipefail
cd "$(dirname "$0")/.."
formatter=clang-format-14
command -v "$formatter" >/dev/null || { echo "$formatter is not installed (scripts/install-deps.sh --tests)" >&2; exit 1; }
git ls-files -z '*.cpp' '*.hpp' | xargs -0 "$formatter" --dry-run --Werror
