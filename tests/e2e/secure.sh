#!/usr/bin/env bash
# The right to set the clock and what the program does with it. Given by a file capability, as
# the README's `setcap cap_sys_time+ep` gives it, the program runs in secure-execution mode: it
# loads no platform plugin that the caller planted (QT_PLUGIN_PATH, QT_QPA_PLATFORM_PLUGIN_PATH),
# and a travel's COMMAND runs without the right. As root, COMMAND runs without it too, and where
# the right cannot be taken from COMMAND (root without CAP_SETPCAP) COMMAND does not run.
#
# The capability exists only inside user and mount namespaces of this test's own: the copy of
# the program that carries it lies on a tmpfs mounted in that mount namespace, which nothing
# outside sees, and the kernel honours a file capability on such a mount only for processes of
# the user namespace that mounted it, where CAP_SYS_TIME does not reach the machine's clock. The
# machine's system bus is hidden there as well. The user who runs the copy is a uid of a nested
# user namespace, not root.
if [ -z "${E2E_SECURE_INSIDE:-}" ]; then
    E2E_SECURE_INSIDE=1 exec unshare -Urm --propagation private bash "${BASH_SOURCE[0]}" "$@"
fi
. "$(dirname "${BASH_SOURCE[0]}")/harness.sh"
e2e_setup
. "$(dirname "${BASH_SOURCE[0]}")/cli-harness.sh"
e2e_need setcap getcap unshare setpriv
[ -n "${E2E_PLANTED:-}" ] || e2e_fail "E2E_PLANTED is not set (run the test through ctest)"

secure="$E2E_TMP/secure"
mkdir "$secure"
mount -t tmpfs -o mode=755 tmpfs "$secure" || e2e_fail "cannot mount a tmpfs of this test's own"
trap 'status=$?; umount "$secure" 2>/dev/null; (exit $status); e2e_cleanup' EXIT
if [ -d /run/dbus ]; then mount -t tmpfs tmpfs /run/dbus || e2e_fail "cannot hide /run/dbus"; fi

# Two copies of the program with the private clock's library beside it: one plain, one with
# the capability.
for copy in plain capable; do
    mkdir "$secure/$copy"
    cp "$JIKUVANE" "$JIKUVANE_CLOCKSHIM" "$secure/$copy/"
done
setcap cap_sys_time+ep "$secure/capable/jikuvane" || e2e_fail "setcap failed"
getcap "$secure/capable/jikuvane" | grep -q cap_sys_time || e2e_fail "the copy has no capability"

# Runs a command as an ordinary user (uid 1000 of a nested user namespace).
as_user() { unshare --map-user=1000 --map-group=1000 -- "$@"; }

# Whether CAP_SYS_TIME (bit 25) is in a set of /proc/PID/status, as hex.
has_clock_right() { (((0x$1 >> 25) & 1)); }

e2e_say "setcap: COMMAND runs without the right, which the program itself has"
as_user "$secure/capable/jikuvane" travel 2001-10-13T09:05 --only sh -c \
    'grep ^Cap /proc/self/status; grep ^CapEff /proc/$PPID/status | sed s/^CapEff/Program/' \
    >"$E2E_TMP/out" 2>"$E2E_TMP/err" </dev/null || e2e_fail "travel --only: $(cat "$E2E_TMP/err")"
has_clock_right "$(awk '/^Program:/ {print $2}' "$E2E_TMP/out")" ||
    e2e_fail "the copy did not run with the capability: $(cat "$E2E_TMP/out")"
for set in CapInh CapPrm CapEff CapAmb; do
    ! has_clock_right "$(awk -v set="$set:" '$1 == set {print $2}' "$E2E_TMP/out")" ||
        e2e_fail "COMMAND has CAP_SYS_TIME in $set: $(cat "$E2E_TMP/out")"
done
e2e_say "  $(tr '\n\t' '  ' <"$E2E_TMP/out")"

e2e_say "setcap: a platform plugin that the caller planted is not loaded"
plugins="$(dirname "$(dirname "$E2E_PLANTED")")"
# variable | its value
while IFS='|' read -r variable value; do
    for copy in plain capable; do
        rm -f "$E2E_TMP/loaded"
        status=0
        env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=planted "$variable=$value" \
            PLANTED_MARKER="$E2E_TMP/loaded" timeout 20 unshare --map-user=1000 --map-group=1000 -- \
            "$secure/$copy/jikuvane" \
            >"$E2E_TMP/out" 2>&1 </dev/null || status=$?
        [ "$status" = 1 ] || e2e_fail "$copy with $variable ended with $status: $(cat "$E2E_TMP/out")"
        case "$copy" in
        # The plain copy shows that the plugin would be loaded: the test can see it.
        plain) [ -e "$E2E_TMP/loaded" ] || e2e_fail "the plain copy did not load the plugin of $variable" ;;
        capable) [ ! -e "$E2E_TMP/loaded" ] || e2e_fail "the capable copy loaded the plugin of $variable" ;;
        esac
    done
    e2e_say "  $variable: loaded by the plain copy, not by the capable one"
done <<TABLE
QT_PLUGIN_PATH|$plugins
QT_QPA_PLATFORM_PLUGIN_PATH|$plugins/platforms
TABLE

e2e_say "root: COMMAND runs without the right, in every set, for travel and travel --only"
for only in "" --only; do
    cli travel 2001-10-13T09:05 $only grep ^Cap /proc/self/status
    cli_expect 0 "root travel $only"
    for set in CapInh CapPrm CapEff CapBnd CapAmb; do
        ! has_clock_right "$(awk -v set="$set:" '$1 == set {print $2}' "$E2E_TMP/out")" ||
            e2e_fail "a root travel $only: COMMAND has CAP_SYS_TIME in $set: $(cat "$E2E_TMP/out")"
    done
    e2e_wait_clock home >/dev/null
done

e2e_say "root without CAP_SETPCAP: the right cannot be taken from COMMAND, which does not run (126)"
"$JIKUVANE_CLOCK_TOOL" set-offset "$E2E_CLOCK" 0
rm -f "$E2E_TMP/ran"
CLI_STATUS=0
"$JIKUVANE_RUN_SANDBOXED" --clock "$E2E_CLOCK" setpriv --bounding-set=-setpcap -- \
    "$JIKUVANE" travel 2001-10-13T09:05 touch "$E2E_TMP/ran" \
    >"$E2E_TMP/out" 2>"$E2E_TMP/err" </dev/null || CLI_STATUS=$?
cli_expect 126 "root without CAP_SETPCAP"
cli_expect_error_line "root without CAP_SETPCAP"
[ ! -e "$E2E_TMP/ran" ] || e2e_fail "COMMAND ran with the right"
[ "$(e2e_offset_usec)" = 0 ] || e2e_fail "the refused travel moved the clock"
cli_expect_no_journey "root without CAP_SETPCAP"
e2e_say "  $(cat "$E2E_TMP/err")"
e2e_say "PASS"
