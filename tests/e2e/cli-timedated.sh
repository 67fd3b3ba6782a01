#!/usr/bin/env bash
# travel without CAP_SYS_TIME goes through timedated (the stand-in on a private bus): time sync
# is off while COMMAND runs and on again after, and the clock comes home; a signal while
# timedated holds a call gives the wait up.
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

# A signal while timedated holds a call (a password prompt nobody answers): the wait ends within
# 3 s. Held on the way there, COMMAND never runs, and the record stays, saying how far the change
# got, since timedated may still carry the call out (status 70). Held on the way back, the clock
# stays away with its record for jikuvane restore (70); held while time sync is turned on again
# after the clock came home, the journey ends (COMMAND's status) and the message says how to turn
# time sync on, without promising a record that is gone.
# held call | its number | signal | COMMAND runs | status | the record's stage then (-: none) | the clock then
while IFS='|' read -r method nth signal runs status stage clock; do
    e2e_say "SIG$signal while timedated holds $method #$nth: given up within 3 s, status $status, record $stage, clock $clock"
    rig_start_timedated "{\"AuthDelay\": {\"$method#$nth\": 3600}}"
    e2e_write_settings </dev/null
    "$JIKUVANE_CLOCK_TOOL" set-offset "$E2E_CLOCK" 0
    rm -f "$E2E_TMP/ran"
    "$JIKUVANE_RUN_SANDBOXED" --clock "$E2E_CLOCK" setpriv --inh-caps=-sys_time \
        --bounding-set=-sys_time -- "$JIKUVANE" travel 2001-10-13T09:05 touch "$E2E_TMP/ran" \
        >"$E2E_TMP/out" 2>"$E2E_TMP/err" </dev/null &
    E2E_PID=$!
    E2E_PIDS+=("$E2E_PID")
    rig_wait_call "$method" "$nth"
    sent="$(e2e_now_ms)"
    kill -"$signal" "$E2E_PID"
    e2e_expect_exit "$E2E_PID" "$status" 5
    waited=$(($(e2e_now_ms) - sent))
    [ "$waited" -le 3500 ] || e2e_fail "the travel ended $waited ms after SIG$signal, not within 3 s"
    # The wait is told with the bound it ended under, not the call's 5 minutes.
    grep -q '3 秒待っても timedated から返事がなかった' "$E2E_TMP/err" &&
        grep -q 'no answer within 3000 ms' "$E2E_TMP/err" ||
        e2e_fail "the message does not name the 3 s waited: $(cat "$E2E_TMP/err")"
    if [ "$runs" = yes ]; then
        [ -e "$E2E_TMP/ran" ] || e2e_fail "COMMAND did not run"
    else
        [ ! -e "$E2E_TMP/ran" ] || e2e_fail "COMMAND ran after a change given up"
    fi
    if [ "$stage" = - ]; then
        cli_expect_no_journey "SIG$signal while timedated holds $method #$nth"
        ! grep -q '旅の記録は残してあります' "$E2E_TMP/err" ||
            e2e_fail "a record gone is said to be kept: $(cat "$E2E_TMP/err")"
    else
        [ "$(e2e_setting Journey change_stage)" = "$stage" ] ||
            e2e_fail "the record says $(e2e_setting Journey change_stage), expected $stage: $(cat "$E2E_INI")"
        grep -q 'jikuvane restore' "$E2E_TMP/err" || e2e_fail "no word of restore: $(cat "$E2E_TMP/err")"
    fi
    if [ "$clock" = home ]; then
        e2e_expect_home 100000
    else
        e2e_wait_clock away >/dev/null
    fi
    e2e_say "  ended $waited ms after SIG$signal with $E2E_STATUS: $(cat "$E2E_TMP/err")"
done <<'TABLE'
SetNTP|1|INT|no|70|begun|home
SetTime|1|TERM|no|70|time_sync_off|home
SetTime|2|INT|yes|70|clock_set|away
SetNTP|2|TERM|yes|0|-|home
TABLE
e2e_say "PASS"
