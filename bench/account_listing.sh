#!/usr/bin/env bash
# Whole-process time of the paged listings over the REST road (the gRPC road is held to 5 calls a
# second): `zembu token list -o json`, `zembu registry list`, `zembu volume list` and
# `zembu notebook list -o json` reading 50 pages of 100 from the fake platform, beside curl fetching
# the same 50 URLs in one process; and `zembu notebook delete -f` of 200 ids, beside one curl process
# sending the same 200 DELETEs; goal: within 1.3 times curl. Then the peak resident memory of
# `zembu token list`, `zembu volume list` and `zembu notebook list` in table form over 1,000 and
# 10,000 items, which print batch by batch and so should hold the same memory for both; goal: within
# 10 %.
#   bench/account_listing.sh [path to zembu]        (default: build/zembu-cli/zembu)
source "$(dirname "$0")/fake_platform.sh"

# Sends each script read from stdin, one JSON object a line.
post_scripts() {
  while IFS= read -r script; do
    curl -sf -X POST -H 'Content-Type: application/json' --data "$script" "$control/script" >/dev/null
  done
}

# Pages 1 to N of `path`, 100 records each, answered any number of times.
script_pages() {
  local path=$1 pages=$2
  /usr/bin/python3 - "$path" "$pages" <<'PY' | post_scripts
import json, sys
path, pages = sys.argv[1], int(sys.argv[2])
for p in range(1, pages + 1):
    if path == "/token":
        items = [{"id": f"tok-{p}-{i}", "createdAt": "2024-03-05T10:20:30Z", "updatedAt": "2024-03-05T10:20:30Z",
                  "spec": {"name": f"token {i}", "role": "model_forge_read", "labelSelector": "team=ml"},
                  "status": {"value": "tok_value", "version": 1}} for i in range(100)]
    elif path == "/volume":
        items = [{"id": f"uv-{p}-{i}", "createdAt": "2024-03-05T10:20:30Z", "updatedAt": "2024-03-05T10:20:30Z",
                  "cache": i % 2 == 0,
                  "volumeSource": {"dataStore": {"alias": "store1", "container": f"data{i}", "prefix": "p"}}}
                 for i in range(100)]
    elif path == "/notebook":
        items = [{"id": f"nb-{p}-{i}", "createdAt": "2024-03-05T10:20:30Z", "updatedAt": "2024-03-05T10:20:30Z",
                  "user": "ana",
                  "spec": {"name": f"notebook {i}", "labels": {"team": "ml"}, "resources": {}, "volumes": [],
                           "unsecureHttp": False, "env": {"frameworkId": "fw", "editorId": "ed"}, "envVars": [],
                           "timeoutAutoRestart": False},
                  "status": {"info": {}, "state": "RUNNING" if i % 3 else "STOPPED", "duration": 3600,
                             "workspace": {"storageFree": 1000, "storageUsed": 10}, "volumes": []}}
                 for i in range(100)]
    else:
        items = [{"id": f"reg-{p}-{i}", "createdAt": "2024-03-05T10:20:30Z", "updatedAt": "2024-03-05T10:20:30Z",
                  "url": f"registry{i}.example.com", "username": "robot", "password": "pw"} for i in range(100)]
    body = {"items": items, "metadata": {"currentPage": p, "pageCount": pages, "total": 100 * pages, "links": {}}}
    print(json.dumps({"kind": "rest", "match": {"method": "GET", "path": path, "query": {"page": str(p)}},
                      "answer": {"json": body}, "times": 0}))
PY
}

# Notebooks nb-del-1 to nb-del-N, each deleted any number of times.
script_deletes() {
  /usr/bin/python3 - "$1" <<'PY' | post_scripts
import json, sys
for i in range(1, int(sys.argv[1]) + 1):
    print(json.dumps({"kind": "rest", "match": {"method": "DELETE", "path": f"/notebook/nb-del-{i}",
                                                "query": {"force": "true"}}, "answer": {"status": 204}, "times": 0}))
PY
}

home="$work/home"
mkdir -p "$home/.config/zembu" "$home/tmp"
cat >"$home/.config/zembu/config.json" <<JSON
{"current_config_name": "BENCH", "configs": {"BENCH": {
  "cli_url": "$http/cli", "api_http_url": "$http", "api_ws_url": "ws://127.0.0.1:1",
  "shared_registry": "registry.bench.invalid",
  "oauth2": {"client_id": "id", "client_secret": "secret", "scope": "openid", "auth_url": "$http/oauth/authorize",
             "token_url": "$http/oauth/token", "redirect_url": "http://127.0.0.1:8080", "redirect_port": 8080}}}}
JSON
export HOME="$home" TMPDIR="$home/tmp" XDG_CONFIG_HOME="$home/.config"
unset XDG_RUNTIME_DIR

curl -sf -X POST "$control/reset" >/dev/null
script_pages /token 50
script_pages /registry 50
script_pages /volume 50
script_pages /notebook 50
script_deletes 200
curl -sf -X POST -H 'Content-Type: application/json' --data \
  '{"kind": "rest", "match": {"method": "GET", "path": "/me"}, "answer": {"json": {"tenant": "67e55044-10b1-426f-9247-bb680e5fe0c8"}}, "times": 0}' \
  "$control/script" >/dev/null

urls() {
  for p in $(seq 50); do printf '%s ' "$http$1?page=$p"; done
}
deleted_ids=$(printf 'nb-del-%s ' $(seq 200))
delete_urls=$(for id in $deleted_ids; do printf '%s ' "$http/notebook/$id?force=true"; done)
# curl -Z would fetch in parallel; zembu asks for one page after the other, so curl does too.
hyperfine -N --warmup 3 --runs "${ZEMBU_BENCH_RUNS:-20}" --export-json "$work/times.json" \
  -n "zembu token list -o json" "$zembu --token tok token list -o json" \
  -n "curl, 50 token pages" "curl -s -o /dev/null -H 'Authorization: Bearer tok' $(urls /token)" \
  -n "zembu registry list" "$zembu --token tok registry list" \
  -n "curl, 50 registry pages" "curl -s -o /dev/null -H 'Authorization: Bearer tok' $(urls /registry)" \
  -n "zembu volume list" "$zembu --token tok volume list" \
  -n "curl, 50 volume pages" "curl -s -o /dev/null -H 'Authorization: Bearer tok' $(urls /volume)" \
  -n "zembu notebook list -o json" "$zembu --token tok notebook list -o json" \
  -n "curl, 50 notebook pages" "curl -s -o /dev/null -H 'Authorization: Bearer tok' $(urls /notebook)" \
  -n "zembu notebook delete -f, 200 ids" "$zembu --token tok notebook delete -f $deleted_ids" \
  -n "curl, 200 DELETEs" "curl -s -X DELETE -H 'Authorization: Bearer tok' $delete_urls"
# Each zembu command is followed by its curl peer.
/usr/bin/python3 - "$work/times.json" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
for ours, theirs in zip(results[::2], results[1::2]):
    r = ours["mean"] / theirs["mean"]
    print(f"{ours['command']}: {ours['mean'] * 1000:.1f} ms, {theirs['command']}: {theirs['mean'] * 1000:.1f} ms, "
          f"ratio {r:.2f} (goal <= 1.3): " + ("met" if r <= 1.3 else "MISSED"))
PY

# The peak resident memory of a run, in KiB, and its exit code.
peak() {
  /usr/bin/python3 - "$@" <<'PY'
import resource, subprocess, sys
proc = subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss, proc.returncode)
PY
}
# Peak memory in table form over 10 pages, then 100 pages, of `path` (the listing stops at the page
# whose metadata says it is the last, so each run has its own scripts).
compare_peaks() {
  local path=$1 name=$2
  shift 2
  curl -sf -X POST "$control/reset" >/dev/null
  script_pages "$path" 10
  small=$(peak "$zembu" --token tok "$@")
  curl -sf -X POST "$control/reset" >/dev/null
  script_pages "$path" 100
  large=$(peak "$zembu" --token tok "$@")
  echo "peak RSS of $* (table): 1,000 $name ${small% *} KiB, 10,000 $name ${large% *} KiB"
  /usr/bin/python3 -c "import sys; s, l = int(sys.argv[1]), int(sys.argv[2]); r = l / s; print(f'ratio {r:.3f} (goal <= 1.10): ' + ('met' if r <= 1.10 else 'MISSED'))" "${small% *}" "${large% *}"
}
compare_peaks /token tokens token list
compare_peaks /volume volumes volume list
compare_peaks /notebook notebooks notebook list
