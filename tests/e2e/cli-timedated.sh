#!/usr/bin/env bash
# travel without CAP_SYS_TIME goes through timedated (the stand-in on a private bus): time sync
# is off while COMMAND runs and on again after, and the clock comes home.
. "$(dirname "${BASH_SOURCE[0]}")/harness.sh"
e2e_setup
. "$(dirname "${BASH_SOURCE[0]}")/timedated-rig.sh"
. "$(dirname "${BASH_SOURCE[0]}")/cli-harness.sh"

rig_start_timedated '{}'
rig_expect_ntp true
CLI_STATUS=0
"$JIKUVANE_RUN_SANDBOXED" --clock "$E2E_CLOCK" setpriv --inh-caps=-sys_time --bounding-set=-sys_time -- \
    "$JIKUVANE" travel 2001-10-13T09:05 -- sh -c "
        date +%Y-%m-%dT%H:%M
        dbus-send --system --print-reply=literal --reply-timeout=2000 --dest=org.freedesktop.timedate1 \
            /org/freedesktop/timedate1 org.freedesktop.DBus.Properties.Get \
            string:org.freedesktop.timedate1 string:NTP | awk '{print \$NF}'
        exit 3" >"$E2E_TMP/out" 2>"$E2E_TMP/err" </dev/null || CLI_STATUS=$?
cli_expect 3 "travel through timedated"
[ "$(tr '\n' ' ' <"$E2E_TMP/out")" = "2001-10-13T09:05 false " ] ||
    e2e_fail "COMMAND saw $(tr '\n' ' ' <"$E2E_TMP/out"), expected the moment and time sync off"
rig_calls | grep -q '^SetTime ' || e2e_fail "timedated set no clock: $(rig_calls)"
rig_expect_ntp true
e2e_expect_home 100000
cli_expect_no_journey "travel through timedated"
e2e_say "  COMMAND saw: $(tr '\n' ' ' <"$E2E_TMP/out")"
e2e_say "PASS"
