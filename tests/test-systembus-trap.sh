#!/usr/bin/env bash
# The trap of tests/systembus-trap.sh: a client that reaches the default system bus fails the
# run even when it ends well itself; a run that keeps off it keeps its own status.
set -uo pipefail
trap_="$(dirname "${BASH_SOURCE[0]}")/systembus-trap.sh"
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
ping=(dbus-send --system --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.Peer.Ping)

bash "$trap_" sh -c '"$@" >/dev/null 2>&1; exit 0' sh "${ping[@]}" 2>"${TMPDIR:-/tmp}/trap.$$"
status=$?
grep -q 'dbus-send --system' "${TMPDIR:-/tmp}/trap.$$" ||
    fail "the trap did not name the client: $(cat "${TMPDIR:-/tmp}/trap.$$")"
rm -f "${TMPDIR:-/tmp}/trap.$$"
[ "$status" -eq 1 ] || fail "a client of the default system bus ended the run with $status, not 1"

bash "$trap_" true || fail "a run that keeps off the bus failed"
bash "$trap_" sh -c 'exit 3'
[ $? -eq 3 ] || fail "the trap lost the command's own status"
bash "$trap_" env DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/bus sh -c '"$@" 2>/dev/null; exit 0' \
    sh "${ping[@]}" || fail "a client pointed at another bus was taken for one of the system bus"
echo "PASS"
