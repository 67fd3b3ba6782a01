#!/usr/bin/env bash
# Runs COMMAND where the machine's system bus would be answered by a stand-in: in a mount
# namespace of its own, the default system bus socket (/run/dbus/system_bus_socket, which
# /var/run/dbus/... also names) is a socket that only notes who connected and hangs up. Any
# connection to it fails the run, whatever COMMAND's own status, so a script or test that
# starts the program without the sandbox's guard (or a private bus of its own) is caught here
# and never reaches the machine's timedated.
#
#   systembus-trap.sh COMMAND [ARGS...]
#
# Exit status: COMMAND's, or 1 when something connected to the default system bus, or 2 when
# the stand-in cannot be set up (then COMMAND does not run).
set -euo pipefail
die() {
    echo "systembus-trap: $*" >&2
    exit 2
}
[ $# -ge 1 ] || die "usage: systembus-trap.sh COMMAND [ARGS...]"

if [ -z "${JIKUVANE_SYSTEMBUS_TRAP_SET:-}" ]; then
    # A mount namespace of its own (inside a user namespace when not root), whose mounts nobody
    # else sees.
    ns=(unshare -m --propagation private)
    [ "$(id -u)" -eq 0 ] || ns=(unshare -Urm --propagation private)
    JIKUVANE_SYSTEMBUS_TRAP_SET=1 exec "${ns[@]}" bash "${BASH_SOURCE[0]}" "$@"
fi
unset JIKUVANE_SYSTEMBUS_TRAP_SET

python=/usr/bin/python3
[ -x "$python" ] || die "$python is missing (package python3)"
[ -d /run/dbus ] || die "/run/dbus is missing (package dbus): no place for the stand-in"
# /var/run is /run on Debian; where it is a folder of its own, its socket is trapped too.
places=(/run/dbus)
[ "$(realpath /var/run/dbus 2>/dev/null || true)" = /run/dbus ] || {
    [ -d /var/run/dbus ] && places+=(/var/run/dbus)
}
work="$(mktemp -d "${TMPDIR:-/tmp}/jikuvane-busstrap.XXXXXX")"
listener=""
cleanup() {
    [ -z "$listener" ] || kill "$listener" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
for place in "${places[@]}"; do
    mount -t tmpfs -o mode=755,size=64k jikuvane-systembus-trap "$place" ||
        die "cannot put a stand-in over $place"
done
: >"$work/connections"
# The stand-in: accepts on every trapped socket, writes the connecting process's command line
# to the log and closes the connection.
"$python" - "$work/connections" "$work/ready" "${places[@]}" <<'EOF_LISTENER' &
import os, select, socket, struct, sys
log, ready, places = sys.argv[1], sys.argv[2], sys.argv[3:]
servers = []
for place in places:
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.bind(os.path.join(place, "system_bus_socket"))
    os.chmod(os.path.join(place, "system_bus_socket"), 0o777)
    s.listen(64)
    servers.append(s)
open(ready, "w").close()
while True:
    for s in select.select(servers, [], [])[0]:
        c, _ = s.accept()
        pid = struct.unpack("3i", c.getsockopt(socket.SOL_SOCKET, socket.SO_PEERCRED, 12))[0]
        try:
            with open("/proc/%d/cmdline" % pid, "rb") as f:
                who = f.read().replace(b"\0", b" ").decode(errors="replace").strip()
        except OSError:
            who = "?"
        with open(log, "a") as f:
            f.write("pid %d: %s\n" % (pid, who))
        c.close()
EOF_LISTENER
listener=$!
for _ in $(seq 250); do
    [ -e "$work/ready" ] && break
    kill -0 "$listener" 2>/dev/null || break
    sleep 0.02
done
[ -e "$work/ready" ] || die "the stand-in for the system bus did not start"
for place in "${places[@]}"; do
    [ -S "$place/system_bus_socket" ] || die "no stand-in socket in $place"
done

status=0
"$@" || status=$?
if [ -s "$work/connections" ]; then
    echo "systembus-trap: FAILED: connected to the machine's default system bus" \
        "(/run/dbus/system_bus_socket), which leads to its timedated; start the program through" \
        "tools/sandbox/run-sandboxed or with DBUS_SYSTEM_BUS_ADDRESS on a private bus:" >&2
    sed 's/^/  /' "$work/connections" >&2
    exit 1
fi
exit "$status"
