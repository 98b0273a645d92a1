#!/usr/bin/env bash
# Installs the Debian packages that building and running zembu need; with --tests, also those of
# its tests, benchmarks and fuzzing (the clang stack among them, about a gigabyte more).
# Idempotent: packages already present are left alone, and the archive index is
# refreshed only when something is missing. Installing needs root, or sudo.
#   scripts/install-deps.sh [--tests]
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config
  # libraries the program links
  libfmt-dev nlohmann-json3-dev libcurl4-openssl-dev libgrpc++-dev libprotobuf-dev protobuf-compiler-grpc
  libcli11-dev libcmark-dev libarchive-dev libgit2-dev libssh2-1-dev zlib1g-dev
  libssl-dev uuid-dev libhowardhinnant-date-dev libpugixml-dev
)
test_packages=(
  # fuzzing and the sanitized tests (llvm-16: the symbolizer that names source lines in their reports)
  clang-16 libclang-rt-16-dev llvm-16
  # the layout check of the sources (scripts/check-format.sh names this version)
  clang-format-14
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev protobuf-compiler python3 python3-protobuf
  python3-grpcio python3-hypercorn python3-websockets python3-yaml python3-ruamel.yaml openssl tmux bash zsh
  fish elvish hyperfine rclone bsdextrautils
  # the object-store service of the data-store tests (scripts/test-services/swift) and its clients
  swift swift-proxy swift-account swift-container swift-object python3-swift memcached curl
  python3-swiftclient awscli
  # the git servers of the git data-store tests (scripts/test-services/git)
  git lighttpd lighttpd-mod-openssl openssh-server
)

case "${1:-}" in
  --tests) packages+=("${test_packages[@]}") ;;
  "") ;;
  *)
    echo "usage: $0 [--tests]" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  sudo=()
  if [[ $(id -u) -ne 0 ]]; then
    if ! command -v sudo >/dev/null; then
      echo "Installing ${#missing[@]} missing packages needs root: run this as root, or install sudo." >&2
      echo "Missing: ${missing[*]}" >&2
      exit 1
    fi
    sudo=(sudo)
  fi
  echo "Installing ${#missing[@]} packages with apt-get: ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  if ! "${sudo[@]}" apt-get update -qq || ! "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"; then
    echo "Installing the packages failed: run this as root or as a user that sudo allows to run apt-get." >&2
    exit 1
  fi
fi
