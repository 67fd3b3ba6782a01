#!/usr/bin/env bash
# One journey at a time between the window and the command line: a travel while the window is
# away (or open at home) is refused and moves nothing; the window started while a travel runs
# is refused with a line that names it, and the travel goes on and comes home.
. "$(dirname "${BASH_SOURCE[0]}")/harness.sh"
e2e_setup
e2e_start_x

travel() {
    CLI_STATUS=0
    env -u DISPLAY "$JIKUVANE_RUN_SANDBOXED" --clock "$E2E_CLOCK" "$JIKUVANE" travel "$@" \
        >"$E2E_TMP/out" 2>"$E2E_TMP/err" </dev/null || CLI_STATUS=$?
}

e2e_say "the window away: travel is refused, nothing moves"
e2e_start
window="$(e2e_main_window)"
e2e_pick "$window" 2001 10 13 9 5
e2e_travel_to "$window" "2001-10-13 09:05:00"
away="$(e2e_offset_usec)"
for state in away home; do
    rm -f "$E2E_TMP/ran"
    travel 2005-01-01T00:00 touch "$E2E_TMP/ran"
    [ "$CLI_STATUS" = 75 ] || e2e_fail "travel with the window $state: status $CLI_STATUS: $(cat "$E2E_TMP/err")"
    grep -q "^jikuvane: uid $(id -ru) の Jikuvane のウィンドウが時計を使っています。" "$E2E_TMP/err" ||
        e2e_fail "travel with the window $state says: $(cat "$E2E_TMP/err")"
    [ ! -e "$E2E_TMP/ran" ] || e2e_fail "COMMAND ran with the window $state"
    drift=$(($(e2e_offset_usec) - away))
    [ "$(e2e_abs "$drift")" -le 1000 ] || e2e_fail "the refused travel moved the clock by $drift us"
    e2e_say "  window $state: status 75, clock untouched"
    if [ "$state" = away ]; then
        e2e_click "$window" Command1
        e2e_expect_home 1000000
        away="$(e2e_offset_usec)"
    fi
done
e2e_click "$window" Command2
e2e_expect_exit "$E2E_PID" 0

e2e_say "a travel runs: the window does not start, the travel comes home"
e2e_start_traveller
traveller=$E2E_TRAVELLER
away="$(e2e_wait_clock away)"
e2e_expect_window_refused 'jikuvane travel'
drift=$(($(e2e_offset_usec) - away))
[ "$(e2e_abs "$drift")" -le 1000 ] || e2e_fail "the refused window moved the clock by $drift us"
[ "$(e2e_section_size Journey)" != 0 ] || e2e_fail "the refused window dropped the travel's record"
touch "$E2E_TMP/go"
e2e_expect_exit "$traveller" 0
e2e_expect_home 1000
[ "$(e2e_section_size Journey)" = 0 ] || e2e_fail "the travel left its record: $(cat "$E2E_INI")"
e2e_say "PASS"
