#!/usr/bin/env bash
# The Debian package installed as a user installs it (apt-get install ./FILE.deb, as root): the
# programs on the PATH, vemi-bench serve answers on loopback with its default (the demo) scenario, and
# vemi-bench serve --follow flightgear starts and, with no FlightGear listening on 5401, says so.
# The package is removed again unless it was installed before. Exit 77 (skipped) when not root.
#   installed.sh DEB
set -euo pipefail
deb="$(realpath "$1")"
[ "$(id -u)" = 0 ] || { echo "skipped: installing a package needs root"; exit 77; }
work="$(mktemp -d /tmp/vemi-deb-XXXXXX)"
server=""
was_installed=0
dpkg-query -W -f='${Status}' vemi415 2>/dev/null | grep -q 'install ok installed' && was_installed=1
cleanup() {
    [ -z "$server" ] || kill "$server" 2>/dev/null || true
    [ $was_installed = 1 ] || dpkg --purge vemi415 >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "$deb" >"$work/apt.log" 2>&1 ||
    fail "apt-get install: $(tail -5 "$work/apt.log")"
[ "$(command -v vemi-bench)" = /usr/bin/vemi-bench ] || fail "vemi-bench is not on the PATH"
for page in vemi-bench vemi-data; do
    [ -s "/usr/share/man/man1/$page.1.gz" ] || fail "no manual page $page(1)"
done

# serve ARGS...: starts vemi-bench serve on a free port, sets $server and $port.
serve() {
    (cd "$work" && exec vemi-bench serve --port 0 "$@" 2>"$work/serve.err") &
    server=$!
    port=""
    for _ in $(seq 100); do
        port="$(sed -n 's|.*the cockpit is at http://127.0.0.1:\([0-9]*\)/.*|\1|p' "$work/serve.err")"
        [ -z "$port" ] || return 0
        kill -0 "$server" 2>/dev/null || fail "vemi-bench serve $*: $(cat "$work/serve.err")"
        sleep 0.1
    done
    fail "vemi-bench serve $*: no address printed in 10 s"
}
stop() {
    kill -TERM "$server"
    wait "$server" || fail "vemi-bench serve: exit status $? after SIGTERM: $(cat "$work/serve.err")"
    server=""
}

serve
state="$(curl -sf "http://127.0.0.1:$port/api/state")" || fail "GET /api/state did not answer"
echo "$state" | grep -q '"frame"' || fail "GET /api/state: $state"
page="$(curl -sf "http://127.0.0.1:$port/")" || fail "GET / did not answer"
case "$page" in *"<html"* | *"<HTML"*) ;; *) fail "GET / gave no page" ;; esac
stop
echo "installed vemi-bench serve answered on 127.0.0.1:$port"

serve --follow flightgear
line=""
for _ in $(seq 50); do
    line="$(curl -sf "http://127.0.0.1:$port/api/state" || true)"
    line="$(grep -o '"line":"[^"]*"' <<<"$line" || true)"
    case "$line" in *"no simulator data"*) break ;; esac
    sleep 0.2
done
stop
if (exec 3<>/dev/tcp/127.0.0.1/5401) 2>/dev/null; then
    echo "a FlightGear listens on 5401 here: the simulator line is $line"
else
    case "$line" in *"no simulator data"*) ;; *) fail "serve --follow flightgear: simulator line $line" ;; esac
fi
echo "installed vemi-bench serve --follow flightgear started: $line"
