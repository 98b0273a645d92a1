#!/usr/bin/env bash
# Whole-process time of `zembu partner-admin image list -o json` reading one page of 100 images from
# the fake platform: on the REST road (no gRPC URL configured) beside curl fetching the same page,
# goal within 2 times curl; and on the gRPC road, goal within 10 ms of the REST road.
#   bench/partner_admin.sh [path to zembu]        (default: build/zembu-cli/zembu)
source "$(dirname "$0")/fake_platform.sh"
grpc="http://127.0.0.1:$(port grpc)"

# The same 100 images as a REST page and as a gRPC list, each answered any number of times.
/usr/bin/python3 - <<'PY' | while IFS= read -r script; do
import json
images = [{"id": f"img-{i}", "name": f"Image {i}", "source": f"partner/image-{i}", "product": "notebook",
           "description": "A partner image", "licensing": "per-replica", "createdAt": "2024-03-05T10:20:30Z",
           "updatedAt": "2024-03-05T10:20:30Z"} for i in range(100)]
page = {"items": images, "metadata": {"currentPage": 1, "pageCount": 1, "total": 100, "links": {}}}
print(json.dumps({"kind": "rest", "match": {"method": "GET", "path": "/image"}, "answer": {"json": page}, "times": 0}))
print(json.dumps({"kind": "grpc", "match": {"method": "/ai.v1.ImageService/ImageList"},
                  "answer": {"message": {"items": images}}, "times": 0}))
PY
  curl -sf -X POST -H 'Content-Type: application/json' --data "$script" "$control/script" >/dev/null
done

# One home per road; they differ only in the gRPC URL.
make_home() {
  local home=$1 grpc_line=$2
  mkdir -p "$home/.config/zembu" "$home/tmp"
  cat >"$home/.config/zembu/config.json" <<JSON
{"current_config_name": "BENCH", "configs": {"BENCH": {$grpc_line
  "cli_url": "$http/cli", "api_http_url": "$http", "api_ws_url": "ws://127.0.0.1:1",
  "shared_registry": "registry.bench.invalid",
  "oauth2": {"client_id": "id", "client_secret": "secret", "scope": "openid", "auth_url": "$http/oauth/authorize",
             "token_url": "$http/oauth/token", "redirect_url": "http://127.0.0.1:8080", "redirect_port": 8080}}}}
JSON
}
make_home "$work/rest" ""
make_home "$work/grpc" "\"grpc_url\": \"$grpc\","
unset XDG_RUNTIME_DIR
run() { echo "env HOME=$work/$1 TMPDIR=$work/$1/tmp XDG_CONFIG_HOME=$work/$1/.config $zembu --token tok partner-admin image list -o json"; }

hyperfine -N --warmup 3 --runs "${ZEMBU_BENCH_RUNS:-30}" --export-json "$work/times.json" \
  -n "zembu, REST road" "$(run rest)" \
  -n "curl, the same page" "curl -s -o /dev/null -H 'Authorization: Bearer tok' $http/image" \
  -n "zembu, gRPC road" "$(run grpc)"
/usr/bin/python3 - "$work/times.json" <<'PY'
import json, sys
# Judged on medians: on a shared machine a few runs stall for tens of milliseconds, and the mean of
# each command then says more about when its turn came than about the command. Means are shown too.
results = json.load(open(sys.argv[1]))["results"]
(rest, curl, grpc), means = ([r[key] * 1000 for r in results] for key in ("median", "mean"))
ratio = rest / curl
print(f"REST road {rest:.1f} ms, curl {curl:.1f} ms (medians; means {means[0]:.1f} and {means[1]:.1f}), "
      f"ratio {ratio:.2f} (goal <= 2): " + ("met" if ratio <= 2 else "MISSED"))
gap = grpc - rest
print(f"gRPC road {grpc:.1f} ms (median; mean {means[2]:.1f}), {gap:+.1f} ms beside the REST road "
      f"(goal <= 10 ms): " + ("met" if gap <= 10 else "MISSED"))
PY
