#!/usr/bin/env bash
# Installs every Debian package that building zembu and running its tests need.
# Idempotent: packages already present are left alone, and the archive index is
# refreshed only when something is missing.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config clang-16 libclang-rt-16-dev
  # libraries the program links
  libfmt-dev nlohmann-json3-dev libcurl4-openssl-dev libgrpc++-dev libprotobuf-dev protobuf-compiler-grpc
  libcli11-dev libcmark-dev libarchive-dev libgit2-dev libssh2-1-dev zlib1g-dev
  libssl-dev uuid-dev libhowardhinnant-date-dev libpugixml-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev protobuf-compiler python3 python3-protobuf
  python3-grpcio python3-hypercorn python3-websockets openssl tmux bash zsh fish elvish hyperfine rclone
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  sudo=""
  [[ $(id -u) -eq 0 ]] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
