#!/usr/bin/env bash
# The X server dies under the window (killed, crashed, or the compositor that ran XWayland
# went): at home the program ends and nothing changes; away, during a change that waits on
# timedated, with the close question or a message open, it ends all the same and the clock
# comes home within 5 s, time sync on again, the record gone. A timedated that never answers
# the way back keeps nothing alive for long, and the record stays for the next start; one that
# never turns time sync back on leaves the clock home and no record, and none is promised. The
# program sets the clock through the stand-in timedated.
. "$(dirname "${BASH_SOURCE[0]}")/harness.sh"

e2e_setup
e2e_need flock
e2e_start_x
# The restore that the window hands over to outlives the window, as it does outside the sandbox.
RIG_LIBRARY_ONLY=1
. "$(dirname "${BASH_SOURCE[0]}")/timedated-rig.sh"
. "$(dirname "${BASH_SOURCE[0]}")/displayloss-harness.sh"

# Kills the X server under the program and checks that it ends within 3 s with a line on
# stderr; starts a new X server for the next case.
kill_display() {
    loss_kill "$E2E_XVFB_PID"
    e2e_start_x
}

e2e_say "the X server dies at home: the program ends, nothing changes"
rig_start_timedated '{}'
e2e_write_settings </dev/null
offset_before="$(e2e_offset_usec)"
rig_start
e2e_main_window >/dev/null
kill_display
loss_wait_helper
loss_expect_nothing_started
[ "$(e2e_offset_usec)" = "$offset_before" ] || e2e_fail "the sandbox clock moved"
[ "$(rig_journey_size)" = 0 ] || e2e_fail "a journey record appeared: $(cat "$E2E_INI")"
[ -z "$(rig_calls)" ] || e2e_fail "timedated was asked to change something: $(rig_calls)"
rig_expect_ntp true

# Starts the program on the stand-in timedated with parameters $1 and presses 変更 with a
# picked moment; with $2 "wait" it returns once the change's SetTime reached timedated,
# otherwise once the clock is away.
start_journey() {
    rig_start_timedated "$1"
    # Whatever the case before left behind: its record, the mark of a clock left away beside
    # the journey lock (run-sandboxed keeps that lock beside the clock file), the clock away.
    e2e_write_settings </dev/null
    rm -f "$(dirname "$E2E_CLOCK")"/lock/jikuvane-away-*
    "$JIKUVANE_CLOCK_TOOL" set-offset "$E2E_CLOCK" 0 || e2e_fail "cannot reset the sandbox clock"
    rig_start
    window="$(e2e_main_window)"
    e2e_pick "$window" 2001 10 13 9 5
    e2e_click "$window" Command1
    if [ "${2:-}" = wait ]; then
        rig_wait_call SetTime 1
        sleep 0.3
        [ "$(rig_journey_size)" -gt 0 ] || e2e_fail "no journey record while the change waits"
    else
        e2e_wait_clock away >/dev/null
        rig_expect_ntp false
    fi
}

# After the display went: the clock home within 5 s of it, time sync on, the record gone, and
# stderr saying so ($1, default: that the clock was brought home).
expect_journey_ended() {
    loss_expect_home
    loss_wait_helper
    rig_expect_ntp true
    [ "$(rig_journey_size)" = 0 ] || e2e_fail "the record is still there: $(cat "$E2E_INI")"
    grep -q "${1:-時計を元に戻しました}" "$E2E_TMP/stderr" ||
        e2e_fail "no word of the clock coming home on stderr: $(cat "$E2E_TMP/stderr")"
}

e2e_say "the X server dies while away: the clock comes home"
start_journey '{}'
# Only the window's own lock is taken over: another descriptor is no lock, and the restore is
# refused as any restore is while the window runs.
offset_away="$(e2e_offset_usec)"
status=0
env -u DISPLAY "$JIKUVANE_RUN_SANDBOXED" --clock "$E2E_CLOCK" "$JIKUVANE" restore --handed-over=0,0,0 \
    --set-under-way >"$E2E_TMP/out" 2>&1 </dev/null || status=$?
[ "$status" = 75 ] || e2e_fail "a restore with a handover of no lock: status $status: $(cat "$E2E_TMP/out")"
[ "$(e2e_offset_usec)" = "$offset_away" ] || e2e_fail "the refused restore moved the clock"
e2e_say "  a handover of no lock: refused with status 75, the clock untouched"
kill_display
expect_journey_ended

e2e_say "the X server dies while the change waits on timedated: the change lands, then the clock comes home"
start_journey '{"AuthDelay": {"SetTime#1": 2}}' wait
kill_display
expect_journey_ended
# The stand-in carried out the change it was holding, as timedated does when polkit answers, and
# the clock came home after it.
[[ "$(rig_calls | tr '\n' ';')" == *"SetTime 1 1 -;"*"SetTime 2 1 -;"* ]] ||
    e2e_fail "no change and restore through timedated: $(rig_calls)"

e2e_say "the X server dies while the way back waits on timedated: it lands, and the clock is stepped once"
start_journey '{"AuthDelay": {"SetTime#2": 2}}'
e2e_click "$window" Command1
rig_wait_call SetTime 2
sleep 0.3
kill_display
# The way back landed after the window's end: the restore finds the clock home and only winds
# the journey up.
expect_journey_ended '時計はすでに戻っていました'
[[ "$(rig_calls | tr '\n' ';')" != *"SetTime 3 "* ]] || e2e_fail "a second way back: $(rig_calls)"
# Once more away would be as far again the other way; wait out a late step all the same.
sleep 0.5
loss_expect_home

e2e_say "the X server dies while the change waits for time sync to stop: time sync on again, the clock untouched"
rig_start_timedated '{"NTPLag": 2}'
e2e_write_settings </dev/null
offset_before="$(e2e_offset_usec)"
rig_start
window="$(e2e_main_window)"
e2e_pick "$window" 2001 10 13 9 5
e2e_click "$window" Command1
rig_wait_call SetNTP 1
sleep 0.3
[ "$(e2e_setting Journey time_sync_was_on)" = 1 ] || e2e_fail "no record while the change waits"
kill_display
loss_wait_helper
# Past the lag, time sync reads as it is.
sleep 2
rig_expect_ntp true
rig_calls | grep -q '^SetNTP 2 1 ' || e2e_fail "time sync was not turned on again: $(rig_calls)"
[ "$(rig_journey_size)" = 0 ] || e2e_fail "the record is still there: $(cat "$E2E_INI")"
[ "$(e2e_offset_usec)" = "$offset_before" ] || e2e_fail "the sandbox clock moved"
[[ "$(rig_calls | tr '\n' ';')" != *SetTime* ]] || e2e_fail "the clock was set: $(rig_calls)"

for open in question message; do
    e2e_say "the X server dies while the $open of a refused restore is open: the clock comes home"
    start_journey '{"Fail": {"SetTime#2": "org.freedesktop.DBus.Error.AccessDenied"}}'
    if [ "$open" = question ]; then e2e_click "$window" Command2; else e2e_click "$window" Command1; fi
    e2e_dialog "$window" >/dev/null
    e2e_screenshot "displayloss-$open.png"
    kill_display
    expect_journey_ended
done

e2e_say "the X server dies while away and timedated never answers the way back: the record stays"
start_journey '{"AuthDelay": {"SetTime#2": 3600}}'
offset_away="$(e2e_offset_usec)"
kill_display
loss_wait_helper 10
rig_wait_call SetTime 2
[ "$(e2e_setting Journey time_sync_was_on)" = 1 ] ||
    e2e_fail "the journey record did not stay: $(cat "$E2E_INI")"
[ "$(e2e_abs $(($(e2e_offset_usec) - offset_away)))" -lt 1000000 ] ||
    e2e_fail "the sandbox clock moved: $(e2e_offset_usec) us, was $offset_away us"
grep -q '旅の記録は残してあります' "$E2E_TMP/stderr" ||
    e2e_fail "no word of the record left for later on stderr: $(cat "$E2E_TMP/stderr")"
e2e_say "the X server dies while away and timedated never turns time sync back on: the clock home, no record left or promised"
start_journey '{"AuthDelay": {"SetNTP#2": 3600}}'
kill_display
loss_expect_home
loss_wait_helper 10
rig_wait_call SetNTP 2
[ "$(rig_journey_size)" = 0 ] || e2e_fail "the record stayed: $(cat "$E2E_INI")"
grep -q '自動時刻合わせを再開できませんでした' "$E2E_TMP/stderr" ||
    e2e_fail "no word of time sync left off on stderr: $(cat "$E2E_TMP/stderr")"
! grep -q '旅の記録は残してあります' "$E2E_TMP/stderr" ||
    e2e_fail "a record gone is said to be kept: $(cat "$E2E_TMP/stderr")"
e2e_say "the X server dies while the change waits on a timedated that never answers: the record stays"
start_journey '{"AuthDelay": {"SetTime#1": 3600}}' wait
offset_before="$(e2e_offset_usec)"
kill_display
loss_wait_helper 10
# The change may land yet: the restore left the clock alone, and the record for the next start.
[ "$(e2e_offset_usec)" = "$offset_before" ] || e2e_fail "the sandbox clock moved"
[ "$(e2e_setting Journey change_stage)" = time_sync_off ] ||
    e2e_fail "the record of the change did not stay: $(cat "$E2E_INI")"
[[ "$(rig_calls | tr '\n' ';')" != *"SetTime 2 "* ]] || e2e_fail "the restore set the clock: $(rig_calls)"
grep -q '待っても終わりませんでした。 旅の記録は残してあります' "$E2E_TMP/stderr" ||
    e2e_fail "no word of the change left waiting on stderr: $(cat "$E2E_TMP/stderr")"
e2e_say "PASS"
