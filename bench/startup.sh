#!/usr/bin/env bash
# Whole-process time of zembu's start-up, side by side with another command-line program of the
# same kind (rclone, from Debian), in one hyperfine run:
#   bench/startup.sh [path to zembu]        (default: build/zembu-cli/zembu)
# `zembu --version` ends in the parser; `zembu config list` goes the whole way: context store,
# log file, configuration file, table. Both run in a throwaway home folder that holds one
# configuration, after one run that has created the context store.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
zembu="$(realpath "${1:-$root/build/zembu-cli/zembu}")"
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/.config/zembu" "$home/tmp"
cat >"$home/.config/zembu/config.json" <<'JSON'
{
  "current_config_name": "KTA",
  "configs": {
    "KTA": {
      "cli_url": "https://cli.kta.invalid",
      "api_http_url": "https://api.kta.invalid",
      "grpc_url": "https://grpc.kta.invalid",
      "api_ws_url": "wss://ws.kta.invalid",
      "shared_registry": "registry.kta.invalid",
      "oauth2": {"client_id": "id", "client_secret": "secret", "scope": "openid",
                 "auth_url": "https://auth.kta.invalid/auth", "token_url": "https://auth.kta.invalid/token",
                 "redirect_url": "http://127.0.0.1:8080", "redirect_port": 8080}
    }
  }
}
JSON
export HOME="$home" TMPDIR="$home/tmp" XDG_CONFIG_HOME="$home/.config"
unset XDG_RUNTIME_DIR
"$zembu" config list >/dev/null

hyperfine -N --warmup 10 --runs "${ZEMBU_BENCH_RUNS:-200}" \
  "$zembu --version" "$zembu config list" "rclone version"
