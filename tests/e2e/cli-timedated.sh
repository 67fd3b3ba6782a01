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

# A signal while timedated holds a call of the change (a password prompt nobody answers): the
# wait ends within 3 s, COMMAND never runs, and the record stays, saying how far the change got,
# since timedated may still carry the call out (status 70).
# held call | the record's stage then
while IFS='|' read -r method stage; do
    e2e_say "SIGINT while timedated holds $method: given up within 3 s, the record says $stage"
    rig_start_timedated "{\"AuthDelay\": {\"$method#1\": 3600}}"
    e2e_write_settings </dev/null
    rm -f "$E2E_TMP/ran"
    "$JIKUVANE_RUN_SANDBOXED" --clock "$E2E_CLOCK" setpriv --inh-caps=-sys_time \
        --bounding-set=-sys_time -- "$JIKUVANE" travel 2001-10-13T09:05 touch "$E2E_TMP/ran" \
        >"$E2E_TMP/out" 2>"$E2E_TMP/err" </dev/null &
    E2E_PID=$!
    E2E_PIDS+=("$E2E_PID")
    rig_wait_call "$method" 1
    sent="$(e2e_now_ms)"
    kill -INT "$E2E_PID"
    e2e_expect_exit "$E2E_PID" 70 5
    waited=$(($(e2e_now_ms) - sent))
    [ "$waited" -le 3500 ] || e2e_fail "the travel ended $waited ms after SIGINT, not within 3 s"
    [ ! -e "$E2E_TMP/ran" ] || e2e_fail "COMMAND ran after a change given up"
    [ "$(e2e_setting Journey change_stage)" = "$stage" ] ||
        e2e_fail "the record says $(e2e_setting Journey change_stage), expected $stage: $(cat "$E2E_INI")"
    grep -q 'jikuvane restore' "$E2E_TMP/err" || e2e_fail "no word of restore: $(cat "$E2E_TMP/err")"
    e2e_say "  ended $waited ms after SIGINT with 70: $(cat "$E2E_TMP/err")"
done <<'TABLE'
SetNTP|begun
SetTime|time_sync_off
TABLE
e2e_say "PASS"
