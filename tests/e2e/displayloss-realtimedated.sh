#!/usr/bin/env bash
# The X server dies while away, the clock set through the distribution's systemd-timedated
# (on a private bus, preloaded with the sandbox clock, the time sync unit played by the stand-in
# service manager): the clock comes home within 5 s, time sync is on again, the record is gone.
. "$(dirname "${BASH_SOURCE[0]}")/harness.sh"

e2e_setup
e2e_need flock
e2e_start_x
RIG_REAL_TIMEDATED=1
# The restore that the window hands over to outlives the window, as it does outside the sandbox.
RIG_LIBRARY_ONLY=1
. "$(dirname "${BASH_SOURCE[0]}")/timedated-rig.sh"
. "$(dirname "${BASH_SOURCE[0]}")/displayloss-harness.sh"

e2e_say "the X server dies while away on the distribution's timedated: the clock comes home"
rig_expect_ntp true
e2e_write_settings </dev/null
rig_start
window="$(e2e_main_window)"
e2e_pick "$window" 2001 10 13 9 5
e2e_click "$window" Command1
e2e_wait_clock away >/dev/null
rig_expect_ntp false
[ "$(e2e_setting Journey time_sync_was_on)" = 1 ] || e2e_fail "no record of time sync on: $(cat "$E2E_INI")"
loss_kill "$E2E_XVFB_PID"
loss_expect_home
loss_wait_helper
rig_expect_ntp true
[ "$(rig_journey_size)" = 0 ] || e2e_fail "the record is still there: $(cat "$E2E_INI")"
# timedated itself switched the unit off for the journey and on again (its start job ends soon
# after SetNTP has answered).
manager() {
    dbus-send --system --print-reply=literal --reply-timeout=2000 --dest=org.freedesktop.systemd1 \
        /org/jikuvane/Test "org.jikuvane.Test.ServiceManager.$1" ${2:+"$2"}
}
deadline=$(($(e2e_now_ms) + 5000))
until [[ "$(manager Unit string:"$RIG_NTP_UNIT")" == *'"ActiveState": "active"'*'"UnitFileState": "enabled"'* ]]; do
    [ "$(e2e_now_ms)" -lt "$deadline" ] ||
        e2e_fail "the time sync unit is not active and enabled again: $(manager Unit string:"$RIG_NTP_UNIT")"
    sleep 0.05
done
[[ "$(manager Journal)" == *StopUnit*StartUnit* ]] ||
    e2e_fail "timedated did not stop and start the unit: $(manager Journal)"
e2e_say "  time sync unit: stopped for the journey, active and enabled again"
grep -q '時計を元に戻しました' "$E2E_TMP/stderr" ||
    e2e_fail "no word of the clock coming home on stderr: $(cat "$E2E_TMP/stderr")"
e2e_say "PASS"
