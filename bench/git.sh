#!/usr/bin/env bash
# The git data store against the git command line, over SSH and HTTP, in one hyperfine run each:
#   bench/git.sh [build folder]        (default: build)
# On a repository of 1,000 files / 100 MiB served by the git peers of scripts/test-services/git:
#   first download   git_store_bench download (clone)    vs  git clone
#   upload           1,000 changed files committed and pushed, vs git add -A && git commit && git push
# Peak resident memory of one run of each is printed after the timings.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bench="$(realpath "${1:-$root/build}")/bench/git_store_bench"
work="$(mktemp -d)"
export GIT_PEER_RUN="$work/peers"
trap '"$root/scripts/test-services/git/stop.sh" >/dev/null; rm -rf "$work"' EXIT
"$root/scripts/test-services/git/start.sh"
set -a
# shellcheck disable=SC1091
. "$GIT_PEER_RUN/env"
set +a
export HOME="$work/home" XDG_CACHE_HOME="$work/cache" SSL_CERT_FILE="$GIT_PEER_CA" GIT_SSL_CAINFO="$GIT_PEER_CA"
mkdir -p "$HOME/.ssh"
cp "$GIT_PEER_SSH_KNOWN_HOSTS" "$HOME/.ssh/known_hosts"
export GIT_SSH_COMMAND="ssh -i $GIT_PEER_SSH_KEY -o UserKnownHostsFile=$HOME/.ssh/known_hosts -o BatchMode=yes"
git config --global user.name bench
git config --global user.email bench@example.invalid

# The repository: 1,000 files of 100 KiB of random bytes.
git clone -q "$GIT_PEER_REPOS/seed.git" "$work/fill"
mkdir -p "$work/fill/data"
for i in $(seq 1 1000); do head -c 102400 /dev/urandom >"$work/fill/data/f$i"; done
git -C "$work/fill" add -A && git -C "$work/fill" commit -qm fill && git -C "$work/fill" push -q
# One copy for each side, so that neither pulls the other's uploads.
for side in big big-cli; do
  git clone -q --bare "$work/fill" "$GIT_PEER_REPOS/$side.git"
  git -C "$GIT_PEER_REPOS/$side.git" config http.receivepack true
done

# Every file of the working copies given changed in place (their first 16 bytes): a script of its
# own, since hyperfine's shell (sh) passes no exported shell function on.
change_all="$work/change_all"
cat >"$change_all" <<'SCRIPT'
#!/usr/bin/env bash
for copy in "$@"; do
  for f in "$copy"/data/f*; do head -c 16 /dev/urandom | dd of="$f" conv=notrunc status=none; done
done
SCRIPT
chmod +x "$change_all"

for transport in ssh http; do
  if [[ $transport == ssh ]]; then
    url="${GIT_PEER_SSH_URL%seed.git}big.git"
    git_url="${url%big.git}big-cli.git"
    creds=(GIT_BENCH_SSH_KEY="$GIT_PEER_SSH_KEY")
  else
    url="${GIT_PEER_HTTP_URL%seed.git}big.git"
    git_url="${url/http:\/\//http://$GIT_PEER_HTTP_USER:$GIT_PEER_HTTP_PASS@}"
    git_url="${git_url%big.git}big-cli.git"
    creds=(GIT_BENCH_USER="$GIT_PEER_HTTP_USER" GIT_BENCH_PASS="$GIT_PEER_HTTP_PASS")
  fi
  ours="env ${creds[*]} $bench"
  echo "== first download over $transport"
  # Each run starts without a working copy; the copies of the last run are the upload's.
  hyperfine --runs "${ZEMBU_BENCH_RUNS:-5}" --prepare "rm -rf $work/a $work/b" \
    -n zembu "$ours download $url $work/a main" -n git "git clone -q $git_url $work/b"
  echo "== upload of 1,000 changed files over $transport"
  hyperfine --runs "${ZEMBU_BENCH_RUNS:-5}" --prepare "$change_all $work/a $work/b" \
    -n zembu "$ours upload $url $work/a main" \
    -n git "bash -c 'cd $work/b && git add -A && git commit -q -m x && git push -q'"
  echo "== peak resident memory (KiB) over $transport"
  rm -rf "$work/a" "$work/b"
  # shellcheck disable=SC2086 # $ours is split into its words
  printf 'zembu download %s\n' "$(/usr/bin/time -f %M $ours download "$url" "$work/a" main 2>&1 >/dev/null | tail -1)"
  printf 'git clone      %s\n' "$(/usr/bin/time -f %M git clone -q "$git_url" "$work/b" 2>&1 | tail -1)"
  "$change_all" "$work/a" "$work/b"
  # shellcheck disable=SC2086
  printf 'zembu upload   %s\n' "$(/usr/bin/time -f %M $ours upload "$url" "$work/a" main 2>&1 >/dev/null | tail -1)"
  printf 'git push       %s\n' "$(cd "$work/b" && git add -A && git commit -qm x && /usr/bin/time -f %M git push -q 2>&1 | tail -1)"
  rm -rf "$work/a" "$work/b"
done
