#!/usr/bin/env bash
# Starts git peers on 127.0.0.1 for the tests: file://, smart HTTP and HTTPS with basic auth
# (lighttpd running git-http-backend) and SSH (a private sshd taking one ed25519 key). Takes under a
# second; scripts/test-services/git/stop.sh stops them. Packages: scripts/install-deps.sh --tests.
#
#   HTTP(S): user tester, password s3cret-pass; HTTPS under the name localhost, signed by a CA of
#            this run (GIT_PEER_CA)
#   SSH:     the user running this script, key GIT_PEER_SSH_KEY; the server's key is in
#            GIT_PEER_SSH_KNOWN_HOSTS. The key GIT_PEER_SSH_ODD_KEY reaches a server that
#            misbehaves instead of git (odd-git-server, which the repository's name steers)
#   A bare repository seed.git with one commit on main; every bare repository made beside it, in
#   $GIT_PEER_RUN/repos, is served by all three transports.
#
# Everything lives in $GIT_PEER_RUN (default ${TMPDIR:-/tmp}/zembu-git): keys, certificates,
# configuration, repositories, logs and process ids, and the addresses and paths both as `env.sh`
# (export lines for a shell) and `env` (KEY=value lines for programs).
#
# Environment:
#   GIT_PEER_RUN                                the state folder
#   GIT_HTTP_PORT, GIT_HTTPS_PORT, GIT_SSH_PORT ports; unset or 0 takes a free one
#   GIT_PEER_FRESH=1                            drops the repositories of an earlier run first
set -euo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
RUN="${GIT_PEER_RUN:-${TMPDIR:-/tmp}/zembu-git}"
USER_NAME="tester"
USER_PASS="s3cret-pass"
export no_proxy=127.0.0.1,localhost NO_PROXY=127.0.0.1,localhost
t0=$(date +%s%N)

for program in /usr/sbin/lighttpd /usr/sbin/sshd /usr/lib/git-core/git-http-backend /usr/bin/curl; do
  if [[ ! -x $program ]]; then
    echo "$program is missing: install the test packages with scripts/install-deps.sh --tests" >&2
    exit 1
  fi
done

. "$HERE/../processes.sh"
if holder=$(held_elsewhere); then
  echo "the git peers in $RUN serve another test run that is still going ($holder); they are left to it" >&2
  exit 1
fi
# A run that was never stopped (a killed test run) would hold its ports.
GIT_PEER_RUN="$RUN" "$HERE/stop.sh" >/dev/null

[[ ${GIT_PEER_FRESH:-0} == 1 ]] && rm -rf "$RUN/repos"
mkdir -p "$RUN"/{etc,run,log,www,repos,tls,ssh}
chmod 700 "$RUN/ssh"
rm -f "$RUN/env" "$RUN/env.sh"
claim_folder

# Free ports, held together while they are chosen so that no two are the same.
read -r HTTP_PORT HTTPS_PORT SSH_PORT < <(
  /usr/bin/python3 - "${GIT_HTTP_PORT:-0}" "${GIT_HTTPS_PORT:-0}" "${GIT_SSH_PORT:-0}" <<'PYEOF'
import socket, sys
held = []
for port in (int(p) for p in sys.argv[1:4]):
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    try:
        s.bind(("127.0.0.1", port))
    except OSError as e:
        sys.exit("port %d on 127.0.0.1 is not free: %s" % (port, e.strerror))
    held.append(s)
print(*(s.getsockname()[1] for s in held))
PYEOF
)
if [[ -z ${SSH_PORT:-} ]]; then
  echo "could not choose the ports; nothing started" >&2
  exit 1
fi

# TLS: a throwaway CA and a server certificate for localhost and 127.0.0.1.
if [[ ! -s $RUN/tls/ca.pem ]]; then
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 3650 -subj "/CN=zembu-test-ca" \
    -keyout "$RUN/tls/ca.key" -out "$RUN/tls/ca.pem" 2>/dev/null
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj "/CN=localhost" \
    -keyout "$RUN/tls/server.key" -out "$RUN/tls/server.csr" 2>/dev/null
  printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\n' >"$RUN/tls/ext.cnf"
  openssl x509 -req -in "$RUN/tls/server.csr" -CA "$RUN/tls/ca.pem" -CAkey "$RUN/tls/ca.key" -CAcreateserial \
    -days 3650 -extfile "$RUN/tls/ext.cnf" -out "$RUN/tls/server.pem" 2>/dev/null
fi
# SSH keys: ed25519, the one kind both this libssh2 and this OpenSSH sign with.
[[ -s $RUN/ssh/host_ed25519 ]] || ssh-keygen -q -t ed25519 -N '' -f "$RUN/ssh/host_ed25519"
[[ -s $RUN/ssh/client_ed25519 ]] || ssh-keygen -q -t ed25519 -N '' -C zembu-test-client -f "$RUN/ssh/client_ed25519"
[[ -s $RUN/ssh/odd_ed25519 ]] || ssh-keygen -q -t ed25519 -N '' -C zembu-test-odd -f "$RUN/ssh/odd_ed25519"
cp "$RUN/ssh/client_ed25519.pub" "$RUN/ssh/authorized_keys"
printf 'command="%s",no-pty,no-port-forwarding,no-agent-forwarding %s\n' "$HERE/odd-git-server" \
  "$(cat "$RUN/ssh/odd_ed25519.pub")" >>"$RUN/ssh/authorized_keys"
printf '[127.0.0.1]:%s %s\n' "$SSH_PORT" "$(cut -d' ' -f1,2 "$RUN/ssh/host_ed25519.pub")" >"$RUN/ssh/known_hosts"

# The seed repository: one commit on main.
if [[ ! -d $RUN/repos/seed.git ]]; then
  git init -q --bare -b main "$RUN/repos/seed.git"
  git -C "$RUN/repos/seed.git" config http.receivepack true
  tmp=$(mktemp -d)
  git init -q -b main "$tmp"
  echo "seed" >"$tmp/README.md"
  git -C "$tmp" add README.md
  git -C "$tmp" -c user.name=seed -c user.email=seed@example.invalid commit -qm "seed commit"
  git -C "$tmp" push -q "$RUN/repos/seed.git" main
  rm -rf "$tmp"
fi
(
  umask 077
  printf '%s:%s\n' "$USER_NAME" "$USER_PASS" >"$RUN/etc/users"
)

render() {
  sed -e "s#@RUN@#$RUN#g" -e "s#@HTTP_PORT@#$HTTP_PORT#g" -e "s#@HTTPS_PORT@#$HTTPS_PORT#g" \
    -e "s#@SSH_PORT@#$SSH_PORT#g" "$1" >"$2"
}
render "$HERE/lighttpd.conf.in" "$RUN/etc/lighttpd.conf"
render "$HERE/sshd_config.in" "$RUN/etc/sshd_config"
lighttpd -tt -f "$RUN/etc/lighttpd.conf" >/dev/null
mkdir -p /run/sshd 2>/dev/null || true # the privilege-separation folder sshd insists on
/usr/sbin/sshd -t -f "$RUN/etc/sshd_config"

# Each server in a session of its own, detached from the caller's output (a test runner waits for
# the output of what it started).
setsid lighttpd -D -f "$RUN/etc/lighttpd.conf" </dev/null >"$RUN/log/lighttpd.out" 2>&1 &
started lighttpd $!
setsid /usr/sbin/sshd -D -e -f "$RUN/etc/sshd_config" </dev/null >"$RUN/log/sshd.log" 2>&1 &
started sshd $!

# Up to two minutes by the clock: a loaded machine starts servers slowly, and each try takes
# longer there too.
deadline=$((t0 / 1000000000 + 120))
while (($(date +%s) < deadline)); do
  code=$(curl -s -o /dev/null -w '%{http_code}' -u "$USER_NAME:$USER_PASS" \
    "http://127.0.0.1:$HTTP_PORT/git/seed.git/info/refs?service=git-upload-pack" || true)
  if [[ $code == 200 ]] && (exec 3<>"/dev/tcp/127.0.0.1/$SSH_PORT") 2>/dev/null; then
    write_whole "$RUN/env" <<ENV
GIT_PEER_RUN=$RUN
GIT_PEER_REPOS=$RUN/repos
GIT_PEER_FILE_URL=file://$RUN/repos/seed.git
GIT_PEER_HTTP_URL=http://127.0.0.1:$HTTP_PORT/git/seed.git
GIT_PEER_HTTPS_URL=https://localhost:$HTTPS_PORT/git/seed.git
GIT_PEER_HTTP_USER=$USER_NAME
GIT_PEER_HTTP_PASS=$USER_PASS
GIT_PEER_CA=$RUN/tls/ca.pem
GIT_PEER_SSH_URL=ssh://$(id -un)@127.0.0.1:$SSH_PORT$RUN/repos/seed.git
GIT_PEER_SSH_KEY=$RUN/ssh/client_ed25519
GIT_PEER_SSH_ODD_KEY=$RUN/ssh/odd_ed25519
GIT_PEER_SSH_PUB=$RUN/ssh/client_ed25519.pub
GIT_PEER_SSH_KNOWN_HOSTS=$RUN/ssh/known_hosts
ENV
    sed -e 's/^\([A-Z_]*\)=\(.*\)$/export \1="\2"/' "$RUN/env" | write_whole "$RUN/env.sh"
    printf 'git peers ready in %d ms; settings in %s/env and %s/env.sh\n' \
      $((($(date +%s%N) - t0) / 1000000)) "$RUN" "$RUN"
    exit 0
  fi
  if ! all_running; then
    GIT_PEER_RUN="$RUN" "$HERE/stop.sh" >/dev/null
    exit 1
  fi
  sleep 0.1
done
echo "git peers not ready within two minutes; logs in $RUN/log" >&2
GIT_PEER_RUN="$RUN" "$HERE/stop.sh" >/dev/null
exit 1
