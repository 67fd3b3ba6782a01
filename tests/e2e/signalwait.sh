#!/usr/bin/env bash
# A signal while a change waits on timedated that does not answer (an authentication dialog left
# open): the wait gives up within seconds, the program ends with status 0 within 5 s, and the
# journey record stays, so that the next start finishes the job: with a set that never came, it
# turns time sync back on; with a set that landed after the program had ended, it opens away and
# one press brings the clock home. The program sets the clock through the stand-in timedated.
. "$(dirname "${BASH_SOURCE[0]}")/harness.sh"

e2e_setup
e2e_start_x
. "$(dirname "${BASH_SOURCE[0]}")/timedated-rig.sh"

label11_box=(1680 1200 2295 255)

# Presses Command1 with the picked moment and sends SIGTERM while timedated holds the SetTime;
# checks that the program ends with status 0 within 5 s of the signal.
term_during_change() {
    e2e_write_settings </dev/null
    rig_start
    window="$(e2e_main_window)"
    e2e_move "$window" 80 60
    e2e_pick "$window" 2001 10 13 9 5
    e2e_click "$window" Command1
    rig_wait_call SetTime 1
    sleep 0.3
    [ "$(rig_journey_size)" -gt 0 ] || e2e_fail "no journey record while the change waits"
    local sent
    sent="$(e2e_now_ms)"
    kill -TERM "$E2E_PID"
    e2e_expect_exit "$E2E_PID" 0 5
    e2e_say "  ended with status 0, $(($(e2e_now_ms) - sent)) ms after SIGTERM"
    grep -q '待っても timedated から返事がなかった' "$E2E_TMP/stderr" ||
        e2e_fail "the unanswered change was not written to stderr: $(cat "$E2E_TMP/stderr")"
    e2e_expect_saved_place 1200 900
    # What the next start needs: the record of the change, with time sync as it was.
    [ "$(e2e_setting Journey time_sync_was_on)" = 1 ] ||
        e2e_fail "the journey record did not stay: $(cat "$E2E_INI")"
}

e2e_say "SIGTERM while timedated never answers the change: ends within 5 s, the next start resumes time sync"
rig_start_timedated '{"AuthDelay": {"SetTime#1": 3600}}'
offset_before="$(e2e_offset_usec)"
term_during_change
[ "$(e2e_offset_usec)" = "$offset_before" ] || e2e_fail "the sandbox clock moved"
rig_start
window="$(e2e_main_window)"
dialog="$(e2e_dialog "$window")"
e2e_screenshot signalwait-next-start.png
rig_expect_ntp true
[ "$(rig_journey_size)" = 0 ] || e2e_fail "the record is still there: $(cat "$E2E_INI")"
e2e_dismiss "$dialog"
e2e_expect_place "$window" 80 60
[ "$(e2e_offset_usec)" = "$offset_before" ] || e2e_fail "the sandbox clock moved at the start"
e2e_click "$window" Command2
e2e_expect_exit "$E2E_PID" 0

e2e_say "SIGTERM while the change waits, the set lands after the program ended: the next start opens away"
rig_start_timedated '{"AuthDelay": {"SetTime#1": 7}}'
term_during_change
# The stand-in carries out the set it was holding, as timedated does when polkit answers late.
offset="$(e2e_wait_clock away)"
e2e_say "  the set landed after the end: $(e2e_clock_text)"
rig_start
window="$(e2e_main_window)"
e2e_screenshot signalwait-landed.png
e2e_expect_text_colour signalwait-landed.png "$window" Label11 "${label11_box[@]}" "#FF0000"
[ "$(e2e_windows | wc -l)" = 1 ] || e2e_fail "a message at the start of a journey that went on"
e2e_click "$window" Command1
e2e_expect_home 50000
rig_expect_ntp true
[ "$(rig_journey_size)" = 0 ] || e2e_fail "the record is still there: $(cat "$E2E_INI")"
e2e_click "$window" Command2
e2e_expect_exit "$E2E_PID" 0
e2e_say "PASS"
