#!/usr/bin/env bash
# Installs the Debian packages that building and running zembu need; with --tests, also those of
# its tests, benchmarks and fuzzing (the clang stack among them, about a gigabyte more).
# Idempotent: packages already present are left alone, and the archive index is
# refreshed only when something is missing. Installing needs root, or sudo.
# The test packages hold servers (a web server, an SSH server, memcached, the object store's
# servers) that Debian would enable and start on install; the tests start their own copies on
# loopback, so no service of what this script installs is started or left enabled (see below).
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
  # (git brings the git daemon the git:// tests start themselves)
  git lighttpd lighttpd-mod-openssl openssh-server
  # the SSH server whose git server misbehaves (tests/services/odd_ssh_server.py)
  python3-paramiko
)

# The maintainer scripts start a service through invoke-rc.d or deb-systemd-invoke, which both ask
# this policy first; exit code 101 refuses. A policy the machine has is kept aside meanwhile.
policy_rc_d=/usr/sbin/policy-rc.d
policy_mark="zembu scripts/install-deps.sh: no service starts while it installs"
sudo=()
units_before=

# The unit files systemd has enabled, one a line, sorted; nothing without systemctl.
enabled_units() {
  command -v systemctl >/dev/null || return 0
  systemctl list-unit-files --state=enabled --no-legend --no-pager 2>/dev/null | awk '{ print $1 }' | sort -u
}

# Whether the policy in place is the one this script writes (one left by a run that was stopped).
policy_is_ours() {
  grep -qsF "$policy_mark" "$policy_rc_d"
}

# Until settle_services: no service starts, and the units enabled now are remembered.
refuse_service_starts() {
  units_before=$(enabled_units)
  if [[ -e $policy_rc_d ]] && ! policy_is_ours; then
    if [[ -e $policy_rc_d.zembu-kept ]]; then
      echo "$policy_rc_d.zembu-kept is left from an earlier run: put it back or remove it." >&2
      exit 1
    fi
    "${sudo[@]}" mv "$policy_rc_d" "$policy_rc_d.zembu-kept"
  fi
  trap settle_services EXIT
  printf '#!/bin/sh\n# %s\nexit 101\n' "$policy_mark" | "${sudo[@]}" tee "$policy_rc_d" >/dev/null
  "${sudo[@]}" chmod 755 "$policy_rc_d"
}

# Disables the units that the install enabled (those enabled before stay as they were), and puts
# the machine's policy back.
settle_services() {
  trap - EXIT
  local added=()
  mapfile -t added < <(comm -13 <(printf '%s\n' "$units_before") <(enabled_units) | grep -v '^$' || true)
  if ((${#added[@]})); then
    echo "Disabling the services that the packages enabled (the tests start their own): ${added[*]}" >&2
    "${sudo[@]}" systemctl disable --quiet "${added[@]}" ||
      echo "Disabling them failed: disable them with systemctl disable." >&2
  fi
  if policy_is_ours; then "${sudo[@]}" rm -f "$policy_rc_d"; fi
  if [[ -e $policy_rc_d.zembu-kept && ! -e $policy_rc_d ]]; then
    "${sudo[@]}" mv "$policy_rc_d.zembu-kept" "$policy_rc_d"
  fi
}

main() {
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
    refuse_service_starts
    if ! "${sudo[@]}" apt-get update -qq || ! "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"; then
      echo "Installing the packages failed: run this as root or as a user that sudo allows to run apt-get." >&2
      exit 1
    fi
    settle_services
  fi
}

# Run, not sourced (a check of the functions above sources the script).
if [[ ${BASH_SOURCE[0]} == "$0" ]]; then main "$@"; fi
